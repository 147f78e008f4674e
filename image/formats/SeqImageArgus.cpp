#include "image/formats/SeqImageArgus.h"

#include "ephys/data/PacketLocation.h"
#include "core/byteOrder.h"
#include "core/forkIO.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int kFileHeaderSize = 32;
constexpr int kImageHeaderSize = 1024;
constexpr int kDirectoryHeadSize = 10;
constexpr int kDescriptorSize = 10;
constexpr int kFrameRecordSize = 64;
constexpr int kDataKindSize = 58;
constexpr int kTimeRecordSize = 14;
constexpr int kColorTableSize = 1536;

// Numbers of the file, read through the byte-order rule of the file.
struct Fields {
    bool swap;
    uint16_t u16(const uint8_t* p) const { return loadField<uint16_t>(p, swap); }
    int16_t s16(const uint8_t* p) const { return int16_t(u16(p)); }
    uint32_t u32(const uint8_t* p) const { return loadField<uint32_t>(p, swap); }
    int32_t s32(const uint8_t* p) const { return int32_t(u32(p)); }
};

statusT seekTo(FSIORefNum fork, int64_t position) { return FSSetForkPosition(fork, fsFromStart, position); }

statusT readAt(FSIORefNum fork, int64_t position, void* buffer, int64_t count)
{
    if (const statusT st = seekTo(fork, position); st != 0)
        return st;
    return readForkPieces(fork, buffer, count);
}

statusT currentPosition(FSIORefNum fork, int64_t* position) { return FSGetForkPosition(fork, position); }

// One event-mark token appended to a comment: a blank first when the comment is not empty,
// "mark", the time with fewer decimals the larger it is, and the unit "sec". Nothing is
// appended when the comment would pass 127 bytes (256).
statusT appendMarkToken(std::string& comment, double seconds)
{
    const int decimals = seconds >= 100 ? 0 : seconds >= 10 ? 1 : seconds >= 1 ? 2 : seconds >= 0.1 ? 3 : 4;
    char number[64];
    // Never localised: a decimal-comma desktop must not change stored comments.
    const auto r = std::to_chars(number, number + sizeof number, seconds, std::chars_format::fixed, decimals);
    if (r.ec != std::errc())
        return kErrGeneral;
    std::string token = comment.empty() ? "mark" : " mark";
    token.append(number, r.ptr);
    token += "sec";
    if (comment.size() + token.size() > 127)
        return kErrGeneral;
    comment += token;
    return 0;
}

} // namespace

SeqImageArgus::SeqImageArgus() = default;
SeqImageArgus::~SeqImageArgus() = default;

int64_t SeqImageArgus::recordTime(bool swap, const uint8_t* fields)
{
    const Fields f{swap};
    std::tm t{};
    t.tm_year = f.s16(fields) - 1900;
    t.tm_mon = f.s16(fields + 2) - 1;
    t.tm_mday = f.s16(fields + 4);
    t.tm_hour = f.s16(fields + 6);
    t.tm_min = f.s16(fields + 8);
    t.tm_sec = f.s16(fields + 10);
    // The fields are the wall clock of the recording; whether summer time held is the date's.
    t.tm_isdst = -1;
    return int64_t(std::mktime(&t));
}

statusT SeqImageArgus::readAcquisitionBlock(ArgusAcquisition* a, FSIORefNum fork, bool swap)
{
    uint8_t b[ArgusAcquisition::kSize];
    if (const statusT st = readForkPieces(fork, b, sizeof b); st != 0)
        return st;
    const Fields f{swap};
    a->oneWavelength = f.u16(b) == 0;
    a->leadingExtra = f.u16(b + 2) == 1;
    a->closingExtra = f.u16(b + 4) == 1;
    for (int k = 0; k < 10; ++k) {
        ArgusMark& m = a->marks[k];
        const uint8_t* date = b + 6 + 14 * k;
        m.time = recordTime(swap, date);
        m.milliseconds = f.s16(date + 12);
        std::memcpy(m.label, b + 146 + 14 * k, 13);
        m.label[13] = 0;
    }
    std::memcpy(a->further.data(), b + 286, a->further.size());
    a->valid = true;
    return 0;
}

statusT SeqImageArgus::readSettingsBlock(ArgusSettings* s, FSIORefNum fork, bool)
{
    if (const statusT st = readForkPieces(fork, s->bytes.data(), ArgusSettings::kSize); st != 0)
        return st;
    s->valid = true;
    return 0;
}

statusT SeqImageArgus::openArgus(PacketLocation* request, const fileT* paramFile, bool show)
{
    if (!request)
        return kErrGeneral;
    return open(request->file, paramFile, show);
}

statusT SeqImageArgus::open(const fileT& source, const fileT* paramFile, bool show)
{
    setFile(source);
    setDataID(file.nameWOext().toUtf8().constData(), true);
    formatCode = 9;

    if (const statusT st = file.open(); st != 0)
        return st;
    const FSIORefNum fork = file.refnum;
    int64_t fileSize = 0;

    statusT status = [&]() -> statusT {
        if (const OSStatus err = FSGetForkSize(fork, &fileSize); err != noErr)
            return err;
        // ---- file header ----
        uint8_t head[kFileHeaderSize];
        if (const statusT st = readAt(fork, 0, head, sizeof head); st != 0)
            return st;
        const bool littleEndianFields = head[0] == 'I' && head[1] == 'I';
        swapBytes = littleEndianFields != (std::endian::native == std::endian::little);
        const Fields f{swapBytes};
        static const uint8_t kSignature[4] = {0x48, 0x50, 0x4B, 0x00};
        if (std::memcmp(head + 2, kSignature, 4) != 0)
            return kErrGeneral;
        headerWord = f.u16(head + 6);
        firstFrameRecordPos = f.u32(head + 8);

        // ---- image header ----
        uint8_t image[kImageHeaderSize];
        if (const statusT st = readForkPieces(fork, image, sizeof image); st != 0)
            return st;
        recordCount = f.s16(image);
        const int width = f.s16(image + 2);
        const int height = f.s16(image + 4);
        const uint16_t bits = f.u16(image + 24);
        headerWord26 = f.s16(image + 26);
        for (int k = 0; k < 7; ++k)
            headerWords28[k] = f.u16(image + 28 + 2 * k);
        // A size of 0 or below describes no image; it is refused like any other header the
        // reader does not understand.
        if (width < 1 || height < 1)
            return kErrGeneral;
        resetImageArea(rectT<int>(0, 0, width, height), rectT<int>(0, 0, width, height), vec2<int>(1, 1));
        if (bits == 8)
            setDtype(kPixelU8, true);
        else if (bits == 16)
            setDtype(kPixelU16, true);
        else
            return kErrGeneral;

        // ---- directory ----
        uint8_t dirHead[kDirectoryHeadSize];
        if (const statusT st = readForkPieces(fork, dirHead, sizeof dirHead); st != 0)
            return st;
        const int32_t descriptors = f.s32(dirHead + 2);
        for (int32_t d = 0; d < descriptors; ++d) {
            uint8_t desc[kDescriptorSize];
            if (const statusT st = readForkPieces(fork, desc, sizeof desc); st != 0)
                return st;
            int64_t after = 0;
            if (const statusT st = currentPosition(fork, &after); st != 0)
                return st;
            const uint16_t type = f.u16(desc);
            const uint32_t position = f.u32(desc + 2);
            const int32_t length = f.s32(desc + 6);
            if (const statusT st = seekTo(fork, position); st != 0)
                return st;
            statusT st = 0;
            if (type == 1 && length >= 1) {
                // The length comes from the file: a text that would run past its end is a
                // truncated file, found before any buffer is made for it.
                if (int64_t(position) + length > fileSize)
                    return kErrFileIO;
                std::string text(size_t(length) + 1, '\0');
                st = readForkPieces(fork, text.data(), length);
                if (st == 0)
                    setComment(text.c_str());   // up to its first zero byte, cut to 127 bytes
            } else if (type == 2) {
                st = readAcquisitionBlock(&acquisition, fork, swapBytes);
            } else if (type == 3) {
                st = readSettingsBlock(&settings, fork, swapBytes);
            }
            if (st != 0)
                return st;
            if (const statusT back = seekTo(fork, after); back != 0)
                return back;
        }

        // ---- first frame record, data kind ----
        uint8_t record[kFrameRecordSize];
        if (const statusT st = readAt(fork, firstFrameRecordPos, record, sizeof record); st != 0)
            return st;
        uint8_t kind[kDataKindSize];
        if (const statusT st = readAt(fork, f.u32(record), kind, sizeof kind); st != 0)
            return st;
        static const char kIntensity[10] = "Intensity";
        if (std::memcmp(kind, kIntensity, 10) != 0) {
            const std::string kindText(reinterpret_cast<const char*>(kind), strnlen(reinterpret_cast<const char*>(kind), 32));
            return errorMessage("'%s' format is not supported by the current version.", kindText.c_str());
        }
        if (f.u16(kind + 42) != 0)
            return errorMessage("Data is compressed, which is not supported by the current version.");

        // ---- colour table (entries as stored) ----
        uint8_t lut[kColorTableSize];
        if (const statusT st = readAt(fork, f.u32(record + 20), lut, sizeof lut); st != 0)
            return st;
        ImageOwnColorTable table;
        table.name = QStringLiteral("argus");
        table.index = -1;
        std::memcpy(table.red.data(), lut, 512);
        std::memcpy(table.green.data(), lut + 512, 512);
        std::memcpy(table.blue.data(), lut + 1024, 512);
        ownColorTables.assign(1, table);
        keepOwnColorTable(table.name, table.index, table.red.data(), table.green.data(), table.blue.data());
        stored.views[kViewF1].lutID = table.index;
        stored.views[kViewF2].lutID = table.index;
        selectLut(table.index, -1);

        // ---- channel layout ----
        const int64_t R = recordCount;
        int64_t F = R;
        if (acquisition.valid) {
            frameLayout.setFlag(2, acquisition.leadingExtra);
            frameLayout.setFlag(3, acquisition.closingExtra);
            setChanN(acquisition.oneWavelength ? 1 : 2);
            if (acquisition.oneWavelength) {
                frameLayout.chanN = 1;
                frameLayout.leadingF2 = true;
                frameLayout.trailingF2 = true;
            } else {
                const int64_t e = int64_t(acquisition.leadingExtra) + int64_t(acquisition.closingExtra);
                F = (R - e) / 2 + e;
            }
        } else {
            frameLayout.setFlag(2, false);
            frameLayout.setFlag(3, false);
            setChanN(1);
        }
        // The layout is the image's own: the time courses, the ratio display and the exports
        // read it to tell extra and F2 frames from data frames.
        stored.frameLayoutFlags = uint16_t((stored.frameLayoutFlags & ~0x0Cu) | (frameLayout.layoutFlags & 0x0Cu));
        if (frameLayout.chanN == 1) {
            stored.firstF2 = frameLayout.leadingF2;
            stored.lastF2 = frameLayout.trailingF2 ? 1 : 0;
        }
        for (int64_t c = 0; c < std::min<int64_t>(2, int64_t(channelLut.size())); ++c)
            channelLut[size_t(c)] = table.index;
        setFrameCount(F);

        // Every stored record holds one plane of pixels in the file: a record count the file
        // cannot hold is a truncated file, refused before the frames are allocated.
        if (R > 0 && int64_t(planeBytes()) > 0 && R > fileSize / int64_t(planeBytes()))
            return kErrFileIO;

        // ---- frames ----
        if (const statusT st = clearData(); st != 0)
            return st;
        if (paramFile) {
            explicitParamFile = *paramFile;
            hasExplicitParamFile = true;
        }
        loadExternalPrefFile(-1);   // its status is never reported
        hasExplicitParamFile = false;
        // Every frame gets its time from the file, also when the regular stamps were not made.
        if (timeStamps.size() < size_t(frameCount))
            timeStamps.resize(size_t(frameCount), 0);
        return readFrames(fork, frameCount);
    }();

    FSCloseFork(fork);
    file.refnum = 0;
    if (status != 0)
        return status;
    setDataLoaded(true);

    // ---- event marks and their labels ----
    if (acquisition.valid) {
        std::string comment(this->comment, strnlen(this->comment, 127));
        std::string labels;
        for (int k = 1; k <= 10; ++k) {
            const ArgusMark& m = acquisition.marks[k - 1];
            if (m.time <= 0)
                continue;
            const double seconds = double(m.time - int64_t(int32_t(recordTimeSec))) + m.milliseconds / 1000.0;
            appendMarkToken(comment, seconds);
            if (m.label[0] != 0 && labels.size() < 255) {
                labels += " mk" + std::to_string(k) + "(" + m.label + ")";
                if (labels.size() > 255)
                    labels.resize(255);
            }
        }
        if (!labels.empty())
            comment += labels;
        setComment(comment.c_str());
    }

    if (!show)
        return 0;
    if (const statusT st = openWindow(1, file.fileName(), nullptr, 1, -1, 0); st != 0)
        return st;
    setNeedsRedisplay();
    return 0;
}

statusT SeqImageArgus::readFrames(FSIORefNum fork, int64_t frames)
{
    const Fields f{swapBytes};
    if (const statusT st = seekTo(fork, firstFrameRecordPos); st != 0)
        return st;
    const int64_t R = recordCount;
    const int64_t L = Fura2Exp::extraFrameN(frameLayout);
    int64_t Z = frames - 1;
    if (frameLayout.trailingF2 && frameLayout.chanN == 1)
        --Z;
    const bool haveX = frameLayout.flag(3);
    const int64_t X = int64_t(frameLayout.flag(0)) + int64_t(frameLayout.flag(2));
    const int64_t copySource = frameLayout.flag(2) ? int64_t(frameLayout.flag(0)) : L;
    const bool closing = acquisition.valid && acquisition.closingExtra;
    const size_t bytes = planeBytes();

    int64_t T0 = 0, m0 = 0;
    int64_t i = 0, frame = 0;
    while (i < R) {
        if (closing) {
            const int64_t advanceAt = acquisition.leadingExtra ? 1 : 0;
            if (i == advanceAt)
                ++frame;
            if (i == R - 1 && i != advanceAt && haveX)
                frame = X;
        }
        if (frame >= frames)
            return 0;
        const int records = (frame >= L && frame <= Z && chanN >= 2) ? 2 : 1;
        // A frame of two records at the end of the file takes only the records there are.
        for (int c = 0; c < records && i < R; ++c) {
            uint8_t record[kFrameRecordSize];
            if (const statusT st = readForkPieces(fork, record, sizeof record); st != 0)
                return st;
            int64_t after = 0;
            if (const statusT st = currentPosition(fork, &after); st != 0)
                return st;
            void* target = channelData(frame, c, 0, false);
            if (!target)
                return kErrGeneral;
            if (bytes > 0)
                if (const statusT st = readAt(fork, f.u32(record + 8), target, int64_t(bytes)); st != 0)
                    return st;
            if (c == 0) {
                uint8_t time[kTimeRecordSize];
                if (const statusT st = readAt(fork, f.u32(record + 4), time, sizeof time); st != 0)
                    return st;
                const int64_t T = recordTime(swapBytes, time);
                const int64_t m = f.s16(time + 12);
                if (i == 0) {
                    T0 = T;
                    m0 = m;
                    recordTimeSec = uint32_t(int32_t(T0));
                    recordTimeFraction = 0;
                }
                uint32_t* stamp = frameTimeStamp(frame);
                if (stamp) {
                    if (haveX && frame == X) {
                        const uint32_t* source = frameTimeStamp(copySource);
                        *stamp = source ? *source : 0;
                    } else {
                        *stamp = uint32_t((T - T0) * 1000 + m - m0);
                    }
                }
            }
            if (const statusT st = seekTo(fork, after); st != 0)
                return st;
            ++i;
        }
        ++frame;
    }
    return 0;
}
