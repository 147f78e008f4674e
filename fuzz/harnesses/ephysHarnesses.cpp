// A/D packet files and their codec, EDF/BDF and the Nihon Kohden recordings.

#include "fuzz/harnesses/qvFuzz.h"

#include "ephys/data/AdConv.h"
#include "ephys/formats/EDFReader.h"
#include "ephys/formats/IgorWave.h"
#include "ephys/data/NewFormatCodec.h"
#include "ephys/formats/NihonKodenEEGfile.h"
#include "ephys/formats/NihonKodenEEGfile_m00.h"
#include "ephys/online/OnlineRecords.h"
#include "ephys/online/StimParam.h"
#include "core/fileT.h"
#include "ephys/online/stimWaveform.h"

#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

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
            // Short runs and long ones take different reads in some readers; one of each, and
            // one that runs past the end.
            ch->readDataAt(ch->sampleN() / 2, std::min<int64_t>(ch->sampleN(), 5000), buf);
        }
    }
    // The viewer's read of many channels' short runs at once: inside, at the end and past it.
    std::vector<EEGSampleRun> runs;
    std::vector<double> values(size_t(channels) * 3 * 64);
    for (int64_t c = 0; c < channels; ++c) {
        const int64_t n = source.channelAt(c)->sampleN();
        for (const int64_t start : {n / 3, n - 64, n - 10})
            runs.push_back({c, start, 64, values.data() + runs.size() * 64, false});
    }
    source.readRuns(runs);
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

// A stimulator output's command or its value file. The first byte picks: even, the rest is the
// text of a pulse-interval file; odd, it is a command (at most 255 characters, as stored).
int qvFuzzStimValues(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<int16_t> out(4096);
    if ((data[0] & 1) == 0) {
        std::FILE* in = size > 1 ? fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "rb") : nullptr;
        if (!in)
            return 0;
        const statusT st = stimPulsesFromStream(in, out.data(), int32_t(out.size()), 10000, 1000.0);
        std::fclose(in);
        return st;
    }
    char command[256] = {};
    std::memcpy(command, data + 1, std::min<size_t>(size - 1, 255));
    // Value files named by a command are not opened here: a fuzzed path could name anything.
    if (command[0] == '"')
        command[0] = ' ';
    return makeStimWaveform(command, out.data(), int32_t(out.size()), 10000, 3, "1 2 3", "0.5", "-1", 1000.0);
}

// The on-line window's stored blocks as the preference file hands them over: the first byte
// picks the protocol list (resource 'qvsP' 1000, even) or the second settings block (record
// 2099, odd).
int qvFuzzOnlineParam(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        StimParam list;
        list.deflatten(data + 1, int64_t(size - 1));
        // Written back as the program would store it again.
        taggedBlockT again;
        return list.flatten(&again);
    }
    AdOnlineParam2 param2;
    param2.deflatten(data + 1, int64_t(size - 1));
    taggedBlockT again;
    return param2.flatten(&again);
}
