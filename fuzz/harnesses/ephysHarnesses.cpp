// A/D packet files and their codec, EDF/BDF and the Nihon Kohden recordings.

#include "qvFuzz.h"

#include "AdConv.h"
#include "EDFReader.h"
#include "IgorWave.h"
#include "NewFormatCodec.h"
#include "NihonKodenEEGfile.h"
#include "NihonKodenEEGfile_m00.h"
#include "fileT.h"

#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

// A few samples of the first channels: what a viewer asks first, without costing the run its speed.
void readSomeSamples(const EEGReaderSource& source)
{
    heapT<double> buf;
    const int64_t channels = std::min<int64_t>(source.channelCount(), 8);
    for (int64_t c = 0; c < channels; ++c) {
        const EEGChannelProtocol* ch = source.channelAt(c);
        const int64_t n = std::min<int64_t>(ch->sampleN(), 64);
        if (n > 0) {
            ch->readDataAt(0, n, buf);
            ch->readDataAt(ch->sampleN() - n, n, buf);
        }
    }
}

// Opens the recording and, when it opens, reads from it.
int openAndRead(EEGReaderSource& reader, const QUrl& url)
{
    const statusT st = reader.openFile(url);
    if (st == 0)
        readSomeSamples(reader);
    return st;
}

} // namespace

int qvFuzzAdConv(const uint8_t* data, size_t size)
{
    const QUrl url = qvfuzz::temporaryUrl("fuzz.dta", data, size);
    {
        listT<ElOp::ElopPacketInfo> list;
        AdConv lister;
        lister.setFile(fileT(url));
        lister.listPackets(&list, nullptr);
    }
    AdConv rec;
    rec.setFile(fileT(url));
    statusT st = rec.readFromFile(0, 0, false);
    const statusT first = st;
    for (int k = 0; st == 0 && k < 8; ++k)
        st = rec.readFromFile(1, 1, false);
    return first;
}

int qvFuzzAdCodec(const uint8_t* data, size_t size)
{
    // The first two bytes say how many values the block holds, as the packet header does.
    if (size < 2)
        return 0;
    const int64_t values = int64_t(data[0]) | (int64_t(data[1]) << 8);
    std::vector<uint16_t> coded((size - 2) / 2);
    if (!coded.empty())
        std::memcpy(coded.data(), data + 2, coded.size() * 2);
    std::vector<int16_t> out(size_t(values) + 1);
    // One state per process, as the reader keeps one per packet: its tables are large to set
    // up, and every decode builds the tree and tables it uses from the words alone.
    static NewFormatCodec codec;
    return decodeNewFormatBlock(&codec, coded.data(), int64_t(coded.size() * 2), values * 2, out.data());
}

int qvFuzzIgor(const uint8_t* data, size_t size)
{
    // The reader takes the file from memory, as it does for the waves Igor Pro saves back.
    IgorWave wave;
    heapT<unsigned char> buffer;
    return igorReadBinaryWaveBytes(data, int64_t(size), &wave, &buffer);
}

int qvFuzzEdf(const uint8_t* data, size_t size)
{
    // The reader tells EDF from BDF by the first byte, not by the name.
    EDFReader reader;
    return openAndRead(reader, qvfuzz::temporaryUrl("fuzz.edf", data, size));
}

// The recording's four files in one input: three little-endian 32-bit lengths (waveform, log,
// patient file), those files, and the electrode-name file as the rest.
int qvFuzzNihonKohden(const uint8_t* data, size_t size)
{
    static const char* const names[4] = {"fuzz.EEG", "fuzz.LOG", "fuzz.PNT", "fuzz.21E"};
    size_t lengths[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int i = 0; i < 3 && at + 4 <= size; ++i, at += 4)
        lengths[i] = size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16 |
                     size_t(data[at + 3]) << 24;
    for (int i = 0; i < 4; ++i) {
        const size_t n = i == 3 ? size - at : std::min(lengths[i], size - at);
        qvfuzz::writeTemporary(names[i], data + at, n);
        at += n;
    }
    NihonKodenEEGfile reader;
    return openAndRead(reader, QUrl::fromLocalFile(QString::fromStdString(qvfuzz::temporaryPath(names[0]))));
}

int qvFuzzNihonKohdenM00(const uint8_t* data, size_t size)
{
    NihonKodenEEGfile_m00 reader;
    return openAndRead(reader, qvfuzz::temporaryUrl("fuzz.m00", data, size));
}
