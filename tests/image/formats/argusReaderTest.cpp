// Argus image files built byte by byte: header checks, the channel layouts and how stored
// records become frames, time stamps, event marks and labels in the comment, the colour
// table, truncated and refused files, and both byte orders of the header fields.

#include "image/formats/SeqImageArgus.h"

#include "ephys/data/PacketLocation.h"
#include "image/formats/BioImageOutsideApps.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "tests/support/timeZone.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Date {
    int year = 2020, month = 3, day = 14, hour = 10, minute = 0, second = 0, ms = 0;
};

struct Mark {
    Date date{0, 0, 0, 0, 0, 0, 0};   // all zero: no mark
    std::string label;
};

// The description of a file; build() lays it out as the reader expects.
struct ArgusFile {
    bool littleEndian = true;                 // "II" mark, else "MM"
    std::string signature = std::string("HPK\0", 4);
    int records = 4;
    int width = 3, height = 2, bits = 8;
    int32_t directoryCount = -1;              // -1: as many as the blocks below
    bool withAcquisition = false;
    int channelMode = 1, leadingWord = 0, closingWord = 0;
    Mark marks[10];
    bool withSettings = false;
    std::string comment;                      // a type-1 block when not empty
    int32_t commentLength = -1;               // -1: the comment's length
    std::string kind = "Intensity";
    int compression = 0;
    std::vector<Date> times;                  // one per record (default: one second apart)

    std::vector<uint8_t> out;
    void put16(size_t at, int v)
    {
        const uint16_t u = uint16_t(v);
        out[at] = littleEndian ? uint8_t(u) : uint8_t(u >> 8);
        out[at + 1] = littleEndian ? uint8_t(u >> 8) : uint8_t(u);
    }
    void put32(size_t at, int64_t v)
    {
        const uint32_t u = uint32_t(v);
        for (int k = 0; k < 4; ++k)
            out[at + size_t(k)] = uint8_t(u >> (littleEndian ? 8 * k : 8 * (3 - k)));
    }
    void putDate(size_t at, const Date& d)
    {
        const int f[7] = {d.year, d.month, d.day, d.hour, d.minute, d.second, d.ms};
        for (int k = 0; k < 7; ++k)
            put16(at + size_t(2 * k), f[k]);
    }
    size_t grow(size_t n)
    {
        const size_t at = out.size();
        out.resize(at + n, 0);
        return at;
    }
    // The pixel value of record r (every pixel of a record holds it).
    static int pixel(int r) { return 10 + r; }

    std::vector<uint8_t> build()
    {
        out.assign(32 + 1024, 0);
        out[0] = littleEndian ? 'I' : 'M';
        out[1] = littleEndian ? 'I' : 'M';
        std::memcpy(out.data() + 2, signature.data(), std::min<size_t>(4, signature.size()));
        put16(6, 0x1234);
        put16(32, records);
        put16(34, width);
        put16(36, height);
        put16(32 + 24, bits);
        // Directory at 1056.
        std::vector<std::pair<int, std::pair<size_t, int32_t>>> blocks;   // type, (position, length)
        const int count = (comment.empty() ? 0 : 1) + (withAcquisition ? 1 : 0) + (withSettings ? 1 : 0);
        const size_t dir = grow(10);
        put32(dir + 2, directoryCount >= 0 || directoryCount < -1 ? directoryCount : count);
        const size_t descriptors = grow(size_t(10 * count));
        if (!comment.empty()) {
            const size_t at = grow(comment.size());
            std::memcpy(out.data() + at, comment.data(), comment.size());
            blocks.push_back({1, {at, commentLength >= 0 ? commentLength : int32_t(comment.size())}});
        }
        if (withAcquisition) {
            const size_t at = grow(644);
            put16(at, channelMode);
            put16(at + 2, leadingWord);
            put16(at + 4, closingWord);
            for (int k = 0; k < 10; ++k) {
                putDate(at + 6 + size_t(14 * k), marks[k].date);
                std::memcpy(out.data() + at + 146 + 14 * k, marks[k].label.data(), std::min<size_t>(14, marks[k].label.size()));
            }
            blocks.push_back({2, {at, 644}});
        }
        if (withSettings) {
            const size_t at = grow(256);
            out[at + 22] = 'x';
            blocks.push_back({3, {at, 256}});
        }
        for (size_t k = 0; k < blocks.size(); ++k) {
            put16(descriptors + 10 * k, blocks[k].first);
            put32(descriptors + 10 * k + 2, int64_t(blocks[k].second.first));
            put32(descriptors + 10 * k + 6, blocks[k].second.second);
        }
        // Data kind, colour table, time records, pixels, then the frame records.
        const size_t kindAt = grow(58);
        std::memcpy(out.data() + kindAt, kind.c_str(), std::min<size_t>(kind.size() + 1, 10));
        put16(kindAt + 42, compression);
        const size_t lutAt = grow(1536);
        for (int k = 0; k < 256; ++k) {
            const uint16_t r = uint16_t(k * 256), g = uint16_t(65535 - k), b = uint16_t(k);
            std::memcpy(out.data() + lutAt + 2 * k, &r, 2);   // entries as the machine stores them
            std::memcpy(out.data() + lutAt + 512 + 2 * k, &g, 2);
            std::memcpy(out.data() + lutAt + 1024 + 2 * k, &b, 2);
        }
        const size_t bytesPerPixel = bits == 16 ? 2 : 1;
        std::vector<size_t> timeAt, pixelAt;
        for (int r = 0; r < records; ++r) {
            Date d;
            if (size_t(r) < times.size())
                d = times[size_t(r)];
            else
                d.second = r;
            timeAt.push_back(grow(14));
            putDate(timeAt.back(), d);
            pixelAt.push_back(grow(size_t(width * height) * bytesPerPixel));
            for (int p = 0; p < width * height; ++p) {
                const uint16_t v = uint16_t(pixel(r));
                std::memcpy(out.data() + pixelAt.back() + size_t(p) * bytesPerPixel, &v, bytesPerPixel);
            }
        }
        const size_t first = grow(size_t(64 * std::max(records, 1)));
        put32(8, int64_t(first));
        for (int r = 0; r < std::max(records, 1); ++r) {
            const size_t at = first + size_t(64 * r);
            put32(at, int64_t(kindAt));
            put32(at + 4, int64_t(r < records ? timeAt[size_t(r)] : timeAt.empty() ? 0 : timeAt[0]));
            put32(at + 8, int64_t(r < records ? pixelAt[size_t(r)] : 0));
            put32(at + 20, int64_t(lutAt));
        }
        return out;
    }
};

class ArgusReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Times of the file are local times; the tests read them in UTC.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    QString write(const std::vector<uint8_t>& bytes, const QString& name = "run.img")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        return path;
    }
    statusT open(SeqImageArgus& img, ArgusFile& file, bool show = false)
    {
        fileT f(QUrl::fromLocalFile(write(file.build())));
        return img.open(f, nullptr, show);
    }
    // The value of every pixel of frame f, channel c (-1 when they differ or there is none).
    static int frameValue(SeqImageArgus& img, int64_t f, int64_t c)
    {
        const size_t n = size_t(img.pixelsPerFrame());
        const void* p = img.rawDataPtr(f, c, 0);
        if (!p)
            return -1;
        auto at = [&](size_t i) -> int {
            return img.pixelType == 1 ? static_cast<const uint8_t*>(p)[i] : static_cast<const uint16_t*>(p)[i];
        };
        for (size_t i = 1; i < n; ++i)
            if (at(i) != at(0))
                return -1;
        return at(0);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ArgusReader, plainFileOpensAsOneChannelSequenceWithItsTimes)
{
    ArgusFile file;
    file.records = 3;
    file.times = {{2020, 3, 14, 10, 0, 0, 100}, {2020, 3, 14, 10, 0, 1, 50}, {2020, 3, 14, 10, 0, 2, 600}};
    SeqImageArgus img;
    ASSERT_EQ(open(img, file), 0);
    EXPECT_EQ(img.formatCode, 9u);
    BioImage* asImage = &img;
    EXPECT_EQ(asImage->formatName(), "Argus format");
    EXPECT_EQ(img.chanN, 1);
    EXPECT_EQ(img.frameCount, 3);
    EXPECT_EQ(img.pixelType, 1);
    EXPECT_EQ(img.fullRect.s.x, 3);
    EXPECT_EQ(img.fullRect.s.y, 2);
    EXPECT_TRUE(img.dataLoaded);
    EXPECT_EQ(img.dataIDString(), "run");
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(frameValue(img, f, 0), ArgusFile::pixel(f)) << f;
    ASSERT_NE(img.frameTimeStamp(2), nullptr);
    EXPECT_EQ(*img.frameTimeStamp(0), 0u);
    EXPECT_EQ(*img.frameTimeStamp(1), 950u);
    EXPECT_EQ(*img.frameTimeStamp(2), 2500u);
    EXPECT_EQ(img.recordTimeSec, uint32_t(utcSeconds(2020, 3, 14, 10, 0, 0)));
    EXPECT_FALSE(img.windowOpen);   // not shown, loaded all the same
    EXPECT_FALSE(img.acquisition.valid);
    EXPECT_FALSE(img.settings.valid);
    EXPECT_EQ(img.commentText(), "");
}

TEST_F(ArgusReader, bothByteOrdersOfTheHeaderFieldsReadAlike)
{
    for (bool little : {true, false}) {
        SCOPED_TRACE(little ? "II" : "MM");
        ArgusFile file;
        file.littleEndian = little;
        file.bits = 16;
        file.records = 2;
        file.width = 300;   // more than one byte
        file.height = 2;
        file.withAcquisition = true;
        file.channelMode = 0;
        file.withSettings = true;
        file.comment = "cells in HEPES";
        SeqImageArgus img;
        ASSERT_EQ(open(img, file), 0);
        EXPECT_EQ(img.headerWord, 0x1234);
        EXPECT_EQ(img.recordCount, 2);
        EXPECT_EQ(img.fullRect.s.x, 300);
        EXPECT_EQ(img.pixelType, 2);
        EXPECT_EQ(img.frameCount, 2);
        EXPECT_TRUE(img.acquisition.valid);
        EXPECT_TRUE(img.acquisition.oneWavelength);
        EXPECT_TRUE(img.settings.valid);
        EXPECT_EQ(img.settings.bytes[22], 'x');
        EXPECT_EQ(img.commentText(), "cells in HEPES");
        EXPECT_EQ(frameValue(img, 1, 0), ArgusFile::pixel(1));
        EXPECT_EQ(*img.frameTimeStamp(1), 1000u);
    }
}

TEST_F(ArgusReader, twoWavelengthRecordsFillFramesByTheLayout)
{
    // Leading and closing extra frames, ten records: six frames, L = 2, Z = 5, X = 1.
    ArgusFile file;
    file.records = 10;
    file.withAcquisition = true;
    file.channelMode = 1;
    file.leadingWord = 1;
    file.closingWord = 1;
    for (int r = 0; r < 10; ++r)
        file.times.push_back({2020, 3, 14, 10, 0, r, 0});
    SeqImageArgus img;
    ASSERT_EQ(open(img, file), 0);
    ASSERT_EQ(img.chanN, 2);
    ASSERT_EQ(img.frameCount, 6);
    EXPECT_EQ(Fura2Exp::extraFrameN(img.frameLayout), 2);
    struct Slot {
        int frame, channel, record;
    };
    const Slot placement[] = {{0, 0, 0}, {2, 0, 1}, {2, 1, 2}, {3, 0, 3}, {3, 1, 4},
                          {4, 0, 5}, {4, 1, 6}, {5, 0, 7}, {5, 1, 8}, {1, 0, 9}};
    for (const Slot& s : placement)
        EXPECT_EQ(frameValue(img, s.frame, s.channel), ArgusFile::pixel(s.record)) << s.frame << "/" << s.channel;
    // Stamps of channel-0 records; the closing extra frame copies the leading one's stamp.
    const uint32_t expected[] = {0, 0, 1000, 3000, 5000, 7000};
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(*img.frameTimeStamp(f), expected[f]) << f;
}

TEST_F(ArgusReader, closingExtraWithoutLeadingExtraGoesToFrameZero)
{
    ArgusFile file;
    file.records = 5;
    file.withAcquisition = true;
    file.channelMode = 1;
    file.closingWord = 1;
    SeqImageArgus img;
    ASSERT_EQ(open(img, file), 0);
    ASSERT_EQ(img.frameCount, 3);   // (5 - 1) / 2 + 1
    EXPECT_EQ(frameValue(img, 1, 0), ArgusFile::pixel(0));
    EXPECT_EQ(frameValue(img, 1, 1), ArgusFile::pixel(1));
    EXPECT_EQ(frameValue(img, 2, 0), ArgusFile::pixel(2));
    EXPECT_EQ(frameValue(img, 2, 1), ArgusFile::pixel(3));
    EXPECT_EQ(frameValue(img, 0, 0), ArgusFile::pixel(4));
    // Frame 0's stamp is copied from frame L = 1 (record 0).
    EXPECT_EQ(*img.frameTimeStamp(0), *img.frameTimeStamp(1));
    EXPECT_EQ(*img.frameTimeStamp(2), 2000u);
}

TEST_F(ArgusReader, oneWavelengthRecordingHasF2FramesInItsLayout)
{
    ArgusFile file;
    file.records = 20;
    file.withAcquisition = true;
    file.channelMode = 0;
    SeqImageArgus img;
    ASSERT_EQ(open(img, file), 0);
    EXPECT_EQ(img.chanN, 1);
    EXPECT_EQ(img.frameCount, 20);
    EXPECT_TRUE(img.frameLayout.leadingF2);
    EXPECT_TRUE(img.frameLayout.trailingF2);
    EXPECT_EQ(img.frameLayout.chanN, 1);
    EXPECT_EQ(Fura2Exp::extraFrameN(img.frameLayout), 1);
    for (int f = 0; f < 20; ++f)
        EXPECT_EQ(frameValue(img, f, 0), ArgusFile::pixel(f)) << f;
}

TEST_F(ArgusReader, frameLayoutIsTheImagesOwn)
{
    // The rest of the program tells data frames from extra and F2 frames by the image's own
    // layout: the span of data frames follows from the file's layout words alone.
    struct Case {
        const char* name;
        bool acquisition;
        int channelMode, leadingWord, closingWord, records;
        int leadingExtra;     // extra frames in front (layout bits 2 and 3)
        bool firstF2, lastF2;
        long first, last;     // data frames
    };
    const Case cases[] = {
        {"no acquisition block", false, 1, 0, 0, 6, 0, false, false, 0, 5},
        {"one wavelength", true, 0, 0, 0, 20, 0, true, true, 1, 18},
        {"two wavelengths, leading and closing extra", true, 1, 1, 1, 10, 2, false, false, 2, 5},
        {"two wavelengths, closing extra only", true, 1, 0, 1, 5, 1, false, false, 1, 2},
        {"two wavelengths, leading extra only", true, 1, 1, 0, 7, 1, false, false, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArgusFile file;
        file.records = c.records;
        file.withAcquisition = c.acquisition;
        file.channelMode = c.channelMode;
        file.leadingWord = c.leadingWord;
        file.closingWord = c.closingWord;
        SeqImageArgus img;
        ASSERT_EQ(open(img, file), 0);
        EXPECT_EQ(img.leadingExtraFrames(), c.leadingExtra);
        EXPECT_EQ(img.stored.firstF2, c.firstF2);
        EXPECT_EQ(img.stored.lastF2 != 0, c.lastF2);
        EXPECT_EQ(img.hasTrailingFrame(), c.lastF2);
        const std::pair<long, long> span = BioImageOutsideApps::dataFrameSpan(img);
        EXPECT_EQ(span.first, c.first);
        EXPECT_EQ(span.second, c.last);
    }
}

TEST_F(ArgusReader, directoryCountOfZeroOrBelowReadsNoBlock)
{
    for (int32_t count : {0, -5}) {
        SCOPED_TRACE(count);
        ArgusFile file;
        file.records = 4;
        file.withAcquisition = true;   // present in the file, but not listed
        file.channelMode = 1;
        file.directoryCount = count;
        file.marks[0] = {{2020, 3, 14, 10, 0, 1, 0}, "stim"};
        SeqImageArgus img;
        ASSERT_EQ(open(img, file), 0);
        EXPECT_FALSE(img.acquisition.valid);
        EXPECT_EQ(img.chanN, 1);
        EXPECT_EQ(img.frameCount, 4);
        EXPECT_EQ(img.commentText(), "");
    }
}

TEST_F(ArgusReader, commentBlockIsCutAt127Characters)
{
    struct Case {
        std::string text;
        int32_t length;
        std::string expected;
    };
    const std::string long300(300, 'c');
    const Case cases[] = {
        {"note", -1, "note"},
        {"ignored", 0, ""},                              // length 0: comment unchanged
        {long300, -1, long300.substr(0, 127)},
        {std::string("stop\0here", 9), -1, "stop"},       // the text ends at its first zero byte
    };
    for (const Case& c : cases) {
        ArgusFile file;
        file.comment = c.text;
        file.commentLength = c.length;
        SeqImageArgus img;
        ASSERT_EQ(open(img, file), 0);
        EXPECT_EQ(img.commentText().toStdString(), c.expected);
    }
}

TEST_F(ArgusReader, eventMarksAndLabelsGoIntoTheComment)
{
    ArgusFile file;
    file.records = 2;
    file.withAcquisition = true;
    file.channelMode = 0;
    file.comment = "KCl";
    file.times = {{2020, 3, 14, 10, 0, 0, 0}, {2020, 3, 14, 10, 0, 1, 0}};
    file.marks[0] = {{2020, 3, 14, 10, 0, 1, 500}, "stim"};     // 1.5 s
    file.marks[1] = {{2020, 3, 14, 10, 2, 30, 0}, ""};          // 150 s, no label
    file.marks[3] = {{2020, 3, 14, 10, 0, 12, 340}, "wash out"}; // 12.34 s
    file.marks[5] = {{0, 0, 0, 0, 0, 0, 0}, "never"};            // no time: nothing
    SeqImageArgus img;
    ASSERT_EQ(open(img, file), 0);
    EXPECT_EQ(img.commentText().toStdString(), "KCl mark1.50sec mark150sec mark12.3sec mk1(stim) mk4(wash out)");
}

TEST_F(ArgusReader, marksThatDoNotFitAreLeftOutAndLabelsCut)
{
    ArgusFile file;
    file.records = 1;
    file.withAcquisition = true;
    file.channelMode = 0;
    file.comment = std::string(120, 'n');
    file.times = {{2020, 3, 14, 10, 0, 0, 0}};
    file.marks[0] = {{2020, 3, 14, 10, 0, 1, 500}, "first label"};
    file.marks[1] = {{2020, 3, 14, 10, 0, 2, 0}, "second"};
    SeqImageArgus img;
    ASSERT_EQ(open(img, file), 0);
    const std::string expected = (std::string(120, 'n') + " mk1(first label) mk2(second)").substr(0, 127);
    EXPECT_EQ(img.commentText().toStdString(), expected);
}

TEST_F(ArgusReader, colourTableIsTheImagesOwn)
{
    ArgusFile file;
    SeqImageArgus img;
    ASSERT_EQ(open(img, file), 0);
    ASSERT_EQ(img.ownColorTables.size(), 1u);
    const ImageOwnColorTable& t = img.ownColorTables[0];
    EXPECT_EQ(t.name, "argus");
    EXPECT_EQ(t.red[3], 3 * 256);
    EXPECT_EQ(t.green[3], 65535 - 3);
    EXPECT_EQ(t.blue[255], 255);
    EXPECT_EQ(img.selectedLut, t.index);
    EXPECT_EQ(img.stored.views[BioImage::kViewF1].lutID, t.index);
}

TEST_F(ArgusReader, refusedFilesGiveTheirStatus)
{
    struct Case {
        const char* what;
        void (*change)(ArgusFile&);
        statusT status;
        const char* message;
    };
    const Case cases[] = {
        {"12 bits per pixel", [](ArgusFile& f) { f.bits = 12; }, kErrGeneral, nullptr},
        {"wrong signature", [](ArgusFile& f) { f.signature = "HPQ"; }, kErrGeneral, nullptr},
        {"no width", [](ArgusFile& f) { f.width = 0; }, kErrGeneral, nullptr},
        {"other data kind", [](ArgusFile& f) { f.kind = "Ratio"; }, kErrMessage,
         "'Ratio' format is not supported by the current version."},
        {"compressed", [](ArgusFile& f) { f.compression = 1; }, kErrMessage,
         "Data is compressed, which is not supported by the current version."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ArgusFile file;
        c.change(file);
        SeqImageArgus img;
        errorMessageText(QString());
        EXPECT_EQ(open(img, file), c.status);
        if (c.message) {
            EXPECT_EQ(errorMessageStore(), c.message);
        }
        EXPECT_FALSE(img.dataLoaded);
        EXPECT_EQ(img.file.refnum, 0);   // the data fork is closed again
    }
}

TEST_F(ArgusReader, truncatedFilesAreShortReads)
{
    ArgusFile file;
    file.records = 4;
    file.withAcquisition = true;
    file.channelMode = 1;
    const std::vector<uint8_t> whole = file.build();
    // The frame records lie at the end; cut into them, into the acquisition block and into
    // the image header.
    for (size_t keep : {whole.size() - 10, size_t(1056 + 10 + 10 + 100), size_t(40), size_t(0)}) {
        SCOPED_TRACE(keep);
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(keep));
        SeqImageArgus img;
        fileT f(QUrl::fromLocalFile(write(cut, "cut.img")));
        EXPECT_EQ(img.open(f, nullptr, false), kErrFileIO);
        EXPECT_FALSE(img.dataLoaded);
        EXPECT_EQ(img.file.refnum, 0);
    }
}

TEST_F(ArgusReader, recordCountBeyondTheFileIsRefusedBeforeAllocating)
{
    ArgusFile file;
    file.records = 2;
    file.width = 30000;
    file.height = 30000;
    file.bits = 16;
    std::vector<uint8_t> bytes;
    {
        // Build with a small image, then claim the large one in the header.
        ArgusFile small = file;
        small.width = 2;
        small.height = 2;
        bytes = small.build();
        small.out = bytes;
        small.put16(34, 30000);
        small.put16(36, 30000);
        small.put16(32, 32000);
        bytes = small.out;
    }
    SeqImageArgus img;
    fileT f(QUrl::fromLocalFile(write(bytes, "huge.img")));
    EXPECT_EQ(img.open(f, nullptr, false), kErrFileIO);
    EXPECT_EQ(img.data.count(), 0);
}

TEST_F(ArgusReader, missingFileAndEmptyReference)
{
    SeqImageArgus img;
    fileT none;
    EXPECT_EQ(img.open(none, nullptr, false), kErrGeneral);
    SeqImageArgus img2;
    fileT missing(QUrl::fromLocalFile(dir.filePath("nothing.img")));
    EXPECT_NE(img2.open(missing, nullptr, false), 0);
    EXPECT_EQ(img2.file.refnum, 0);
}

TEST_F(ArgusReader, shownFileOpensItsWindowThroughTheOpenerForm)
{
    ArgusFile file;
    PacketLocation request(QUrl::fromLocalFile(write(file.build(), "shown.img")), 0);
    SeqImageArgus img;
    ASSERT_EQ(img.openArgus(&request, nullptr, true), 0);
    EXPECT_TRUE(img.windowOpen);
    EXPECT_EQ(img.windowTitle, "shown.img");
}

// The ROI of a run's parameter file comes with the run and is measured: the parameter file beside
// the run, or one the user opened (File › Open of a ".qvprm" that names the run) wherever it lies
// and whatever it is called, which was passed over for the one beside the run.
TEST_F(ArgusReader, RegressionAParameterFileOpenedByTheUserWasPassedOver)
{
    ArgusFile file;
    file.records = 3;
    const QString path = write(file.build(), "measured.img");
    const auto savedLoader = SeqImageOnDisk::externalParamLoader();
    const auto savedMeasure = SeqImage::hooks().computeTimeCourses;
    installImageParamFiles();
    fileT beside;
    const fileT chosen(QUrl::fromLocalFile(dir.filePath("chosen elsewhere.qvprm")));
    {
        SeqImageArgus first;
        ASSERT_EQ(first.open(fileT(QUrl::fromLocalFile(path)), nullptr, false), 0);
        first.roiList.add(Roi(rectT<double>(0, 0, 2, 2)));
        ASSERT_EQ(writeImageParamFile(first, chosen), 0);
        // Where the program keeps an image's own settings: beside the file it was read from.
        NativeImagePacket packet(&first);
        packet.setFile(first.file);
        std::memcpy(packet.data_id, first.dataID, sizeof packet.data_id);
        ASSERT_EQ(packet.externalPrefFileName(&beside, true), 0);
    }
    for (const bool explicitFile : {false, true}) {
        SCOPED_TRACE(explicitFile ? "a parameter file opened by the user" : "the parameter file beside the run");
        beside.setupURL();
        QFile::remove(beside.url.toLocalFile());
        if (!explicitFile) {
            ASSERT_TRUE(QFile::copy(chosen.url.toLocalFile(), beside.url.toLocalFile()));
        }
        std::vector<int64_t> measuredRois;
        SeqImage::hooks().computeTimeCourses = [&measuredRois](SeqImage* s) { measuredRois.push_back(s->roiList.count()); };
        SeqImageArgus img;
        const statusT st = img.open(fileT(QUrl::fromLocalFile(path)), explicitFile ? &chosen : nullptr, true);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(img.roiList.count(), 1);
        EXPECT_EQ(measuredRois, std::vector<int64_t>{1});   // measured once, with its ROI
        EXPECT_FALSE(img.timeCoursesStale);
    }
    SeqImage::hooks().computeTimeCourses = savedMeasure;
    SeqImageOnDisk::externalParamLoader() = savedLoader;
}

// The date fields are the wall clock of the recording: noon on a summer day in Berlin is 10:00 UTC
// (taken as standard time it was 11:00 and showed an hour late), noon in winter 11:00 UTC.
TEST(ArgusRecordTime, regressionSummerDateFieldsAreTheirWallClock)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    struct Case {
        int16_t fields[7];
        std::time_t utc;
    } cases[] = {{{2021, 7, 1, 12, 0, 0, 0}, utcSeconds(2021, 7, 1, 10, 0, 0)},
                 {{2021, 1, 15, 12, 0, 0, 0}, utcSeconds(2021, 1, 15, 11, 0, 0)}};
    for (const Case& c : cases) {
        uint8_t fields[14];
        std::memcpy(fields, c.fields, sizeof fields);   // this machine's order: no swap
        EXPECT_EQ(SeqImageArgus::recordTime(false, fields), int64_t(c.utc)) << c.fields[1];
    }
}

TEST(ArgusRecordTime, dateFieldsConvertInTheLocalZone)
{
    setenv("TZ", "UTC", 1);
    tzset();
    uint8_t fields[14] = {};
    const int16_t f[7] = {2021, 12, 31, 23, 59, 58, 999};
    std::memcpy(fields, f, sizeof fields);   // this machine's order: no swap
    EXPECT_EQ(SeqImageArgus::recordTime(false, fields), utcSeconds(2021, 12, 31, 23, 59, 58));
    uint8_t swapped[14];
    for (int k = 0; k < 7; ++k) {
        swapped[2 * k] = fields[2 * k + 1];
        swapped[2 * k + 1] = fields[2 * k];
    }
    EXPECT_EQ(SeqImageArgus::recordTime(true, swapped), utcSeconds(2021, 12, 31, 23, 59, 58));
    const uint8_t zero[14] = {};
    EXPECT_LE(SeqImageArgus::recordTime(false, zero), 0);
}
