#include "ephys/formats/EDFReader.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

EDFReader::EDFReader() : hdr_(new edf_hdr_struct{})
{
    hdr_->handle = -1;
}

// The handle, not the ready switch, says whether the file is open: a reader marked not ready
// still holds one of the module's few slots until it closes it.
void EDFReader::closeFile()
{
    if (hdr_->handle >= 0)
        edf_close(hdr_->handle);
    hdr_->handle = -1;
    ready_ = false;
}

EDFReader::~EDFReader() { closeFile(); }

double EDFReader::totalDurationSec() const { return double(hdr_->file_duration) / 10000000.0; }

int64_t EDFReader::chanN() const { return ready_ ? hdr_->edfsignals : 0; }

void EDFReader::readIdentity(const QByteArray& path)
{
    identity = Identity{};
    identity.year = hdr_->startdate_year;
    identity.month = hdr_->startdate_month;
    identity.day = hdr_->startdate_day;
    identity.hour = hdr_->starttime_hour;
    identity.minute = hdr_->starttime_minute;
    identity.second = hdr_->starttime_second;
    const int type = hdr_->filetype;
    identity.plusFields = type == EDF_FILETYPE_EDFPLUS || type == EDF_FILETYPE_BDFPLUS;
    // The module hands out EDF+'s subfields already taken apart; the fields as stored are read
    // from the header, which the module has just checked.
    QFile f(QString::fromUtf8(path));
    if (!f.open(QIODevice::ReadOnly) || !f.seek(8))
        return;
    const QByteArray fields = f.read(160);
    if (fields.size() != 160)
        return;
    auto trimmed = [](QByteArray b) {
        while (!b.isEmpty() && b.back() == ' ')
            b.chop(1);
        return b;
    };
    identity.patient = trimmed(fields.left(80));
    identity.recording = trimmed(fields.mid(80));
}

statusT EDFReader::openFile(const QUrl& url)
{
    closeFile();
    edfURL_ = url;
    channels.clear();
    annotations.clear();
    const QByteArray path = url.toLocalFile().toUtf8();
    departures.clear();
    if (edf_open_read(path.constData(), hdr_.get()) != 0) {
        // Every refusal names the file and what is wrong with it.
        const QString name = QFileInfo(url.toLocalFile()).fileName();
        QString why;
        switch (hdr_->filetype) {
        case EDF_ERR_DISCONTINUOUS:
            why = QStringLiteral("it is a discontinuous recording (EDF+D or BDF+D), which is not supported");
            break;
        case EDF_ERR_ALREADY_OPEN:
            why = QStringLiteral("it is open already");
            break;
        case EDF_ERR_READ:
            why = QStringLiteral("its header could not be read whole");
            break;
        case EDF_ERR_TOO_MANY_FILES:
            why = QStringLiteral("%1 EDF and BDF files are open already").arg(EDF_MAXFILES);
            break;
        case EDF_ERR_FORMAT:
            why = QStringLiteral("the file is not EDF(+) or BDF(+) compliant: ") + QString::fromUtf8(hdr_->format_rule);
            break;
        case EDF_ERR_NO_SUCH_FILE:
            why = QStringLiteral("there is no such file, or it cannot be read");
            break;
        case EDF_ERR_MALLOC:
            why = QStringLiteral("there is not enough memory to read its header");
            break;
        default:
            why = QStringLiteral("unknown error");
            break;
        }
        return errorMessageText(QStringLiteral("\"%1\" can not be opened: %2.").arg(name, why));
    }
    departures = QString::fromUtf8(hdr_->departures);
    for (int32_t i = 0; i < hdr_->edfsignals; ++i)
        channels.push_back(std::make_unique<EDFChannel>(this, i));
    readIdentity(path);
    for (int64_t i = 0; i < hdr_->annotations_in_file; ++i) {
        edf_annotation_entry e;
        if (edf_get_annotations(hdr_->handle, int(i), &e) != 0) {
            closeFile();
            channels.clear();
            annotations.clear();
            return errorMessageText(QStringLiteral("\"%1\" can not be opened: its annotation %2 could not be read.")
                                        .arg(QFileInfo(url.toLocalFile()).fileName())
                                        .arg(i + 1));
        }
        EEGAnnotation a;
        a.onsetSec = double(e.onset) / 10000000.0;
        // The module marks an annotation without a duration with a negative one.
        a.durationSec = e.duration > 0 ? double(e.duration) / 10000000.0 : 0.0;
        a.text = eegUtf8OrEmpty(e.annotation, int64_t(std::strlen(e.annotation)));
        annotations.push_back(a);
    }
    ready_ = true;
    return 0;
}

int EDFReader::readDigital(int chan, int64_t start, int n, int32_t* out) const
{
    std::lock_guard<std::mutex> guard(readLock_);
    if (edf_seek_sample(hdr_->handle, chan, start) < 0)
        return -1;
    return edf_read_digital(hdr_->handle, chan, n, out);
}

void EDFReader::readRuns(std::vector<EEGSampleRun>& runs) const
{
    if (!ready_) {
        for (EEGSampleRun& r : runs)
            r.ok = false;
        return;
    }
    std::vector<edf_digital_run> batch;
    std::vector<size_t> which;   // index into runs of each batch entry
    std::vector<int32_t> values;
    std::vector<EEGSampleRun> rest;
    std::vector<size_t> restWhich;
    try {
        int64_t total = 0;
        for (size_t i = 0; i < runs.size(); ++i) {
            const EEGSampleRun& r = runs[i];
            const auto* c = dynamic_cast<const EDFChannel*>(channelAt(r.channel));
            const bool inside = c && r.out && r.n > 0 && r.n <= EDFChannel::kEdfShortRead && r.start >= 0 &&
                                r.start <= c->sampleN() - r.n;
            if (inside) {
                batch.push_back({c->chan(), r.start, int(r.n), nullptr});
                which.push_back(i);
                total += r.n;
            } else {
                rest.push_back(r);
                restWhich.push_back(i);
            }
        }
        values.resize(size_t(total));
        int64_t at = 0;
        for (edf_digital_run& b : batch) {
            b.buffer = values.data() + at;
            at += b.n;
        }
        if (!batch.empty() && edf_read_digital_runs(hdr_->handle, batch.data(), int(batch.size())) == int(batch.size())) {
            for (size_t j = 0; j < batch.size(); ++j) {
                EEGSampleRun& r = runs[which[j]];
                for (int k = 0; k < batch[j].n; ++k)
                    r.out[k] = double(batch[j].buffer[k]);
                r.ok = true;
            }
        } else {
            // A damaged file: each run takes the channel's own read, which pads what it cannot read.
            for (size_t j = 0; j < batch.size(); ++j) {
                rest.push_back(runs[which[j]]);
                restWhich.push_back(which[j]);
            }
        }
    } catch (const std::bad_alloc&) {
        for (EEGSampleRun& r : runs)
            r.ok = false;
        return;
    }
    if (rest.empty())
        return;
    EEGReaderSource::readRuns(rest);
    for (size_t j = 0; j < rest.size(); ++j)
        runs[restWhich[j]].ok = rest[j].ok;
}

EDFChannel::EDFChannel(EDFReader* reader, int32_t channel)
    : chan_(channel), edfReader_(reader), hdr_(reader->hdr()), prm_(&reader->hdr()->signalparam[channel])
{
    const double n = double(prm_->smp_in_file);
    sampleSec_ = n > 0 ? double(hdr_->file_duration) / (n * 10000000.0) : 0.0;
}

int64_t EDFChannel::sec2idx(double sec) const
{
    // A recording of no duration has no time scale; every time is its first sample.
    if (!(sampleSec_ > 0))
        return 0;
    const double v = std::trunc(sec / sampleSec_);
    if (!std::isfinite(v))
        return 0;
    if (v > double(std::numeric_limits<int64_t>::max() / 2))
        return std::numeric_limits<int64_t>::max() / 2;
    if (v < double(std::numeric_limits<int64_t>::min() / 2))
        return std::numeric_limits<int64_t>::min() / 2;
    return int64_t(v);
}

QString EDFChannel::label() const { return eegUtf8OrEmpty(prm_->label, int64_t(std::strlen(prm_->label))); }

EEGChannelProtocol::ViewScale EDFChannel::viewScale() const
{
    // The digital range mapped onto -32768 .. 32767, the range a 16-bit recording of the same
    // physical range spans: the physical factor of the two cancels.
    const double span = double(prm_->dig_max) - double(prm_->dig_min);
    if (!(span > 0))
        return {};
    const double factor = 65535.0 / span;
    return {factor, -32768.0 - double(prm_->dig_min) * factor};
}

QString EDFChannel::unit() const
{
    return eegUtf8OrEmpty(prm_->physdimension, int64_t(std::strlen(prm_->physdimension)));
}

bool EDFChannel::blockExtents(int64_t factor, std::vector<double>* lo, std::vector<double>* hi) const
{
    if (factor != edf_block_samples || !edfReader_->ready())
        return false;
    const int32_t *l = nullptr, *h = nullptr;
    const int64_t blocks = edf_block_extents(hdr_->handle, chan_, &l, &h);
    if (blocks < 0 || blocks != (sampleN() + factor - 1) / factor)
        return false;
    try {
        lo->assign(l, l + blocks);
        hi->assign(h, h + blocks);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void EDFChannel::readDataAt(int64_t start, int64_t n, heapT<double>& buf) const
{
    if (!edfReader_->ready()) {
        buf.resize(0);
        return;
    }
    if (n < 0)
        n = 0;
    if (n > std::numeric_limits<int>::max())
        n = std::numeric_limits<int>::max();
    // A short run (the viewer's edge blocks, single samples) is read positionally: only its bytes,
    // no lock, no stream state, no buffers but the caller's.
    if (n > 0 && n <= kEdfShortRead) {
        int32_t run[kEdfShortRead];
        if (edf_read_digital_at(hdr_->handle, chan_, start, int(n), run) == int(n)) {
            if (buf.resize(n, false) != 0)
                return;
            double* d = buf.data();
            for (int64_t i = 0; i < n; ++i)
                d[i] = double(run[i]);
            return;
        }
        // Past the end or a damaged file: the stream read below pads with 0.
    }
    std::vector<int32_t> tmp;
    try {
        tmp.assign(size_t(n), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (n > 0)
        edfReader_->readDigital(chan_, start, int(n), tmp.data());
    if (buf.resize(n, false) != 0)
        return;
    double* d = buf.data();
    for (int64_t i = 0; i < n; ++i)
        d[i] = double(tmp[size_t(i)]);
}
