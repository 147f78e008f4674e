#include "ephys/formats/EEGReaderSource.h"

#include <QStringDecoder>

#include <algorithm>

EEGReaderSource::~EEGReaderSource() = default;

EEGChannelProtocol* EEGReaderSource::channelAt(int64_t index) const
{
    if (index < 0 || index >= channelCount())
        return nullptr;
    return channels[size_t(index)].get();
}

void EEGReaderSource::readRuns(std::vector<EEGSampleRun>& runs) const
{
    heapT<double> buf;
    for (EEGSampleRun& r : runs) {
        r.ok = false;
        const EEGChannelProtocol* c = channelAt(r.channel);
        if (!c || r.n < 0 || (r.n > 0 && !r.out))
            continue;
        c->readDataAt(r.start, r.n, buf);
        if (buf.count() != r.n)
            continue;
        std::copy(buf.data(), buf.data() + r.n, r.out);
        r.ok = true;
    }
}

double CN3Info::diffSec(const CN3Info& other) const
{
    std::tm a = datetime, b = other.datetime;
    const time_t ta = std::mktime(&a);
    const time_t tb = std::mktime(&b);
    return std::difftime(ta, tb) + double(usec - other.usec) * 1e-7;
}

QString eegUtf8OrEmpty(const char* bytes, int64_t length)
{
    if (!bytes || length <= 0)
        return QString("");
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = dec.decode(QByteArrayView(bytes, qsizetype(length)));
    if (dec.hasError())
        return QString("");
    return s;
}
