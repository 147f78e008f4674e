// "Detected Events (binary)" files: the block round trip through a file, the size the block
// format gives, the empty-file message, and a failed export that keeps the previous file.
#include <gtest/gtest.h>

#include "events/eventDetectFile.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectResult.h"
#include "tests/support/fileSizeCap.h"

#include <cstring>
#include <memory>
#include <vector>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>


namespace {

void addEvents(EventDetectSet& set, std::initializer_list<int32_t> peaks)
{
    for (int32_t p : peaks) {
        const int64_t n = set.events.count();
        ASSERT_EQ(0, set.events.resize(n + 1));
        EventDetectUnit u;
        u.isDetected = 1;
        u.peakPos = p;
        u.startPos = p - 3;
        u.endPos = p + 5;
        u.peakAmp = float(p) * 0.25f;
        *set.events.elementAt(n) = u;
    }
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(bytes.size(), f.write(bytes));
}

} // namespace

TEST(EventDetectFile, ExportedEventsReadBackIntoAFreshDetector)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("s1 event detect");
    EventDetect d;
    d.sets[0].usesw = true;
    d.sets[0].detectThresReal = -12.5f;
    d.sets[3].usesw = true;
    addEvents(d.sets[0], {10, 40});
    addEvents(d.sets[3], {7, 70, 700});   // the last record ends the file
    d.modified = true;
    ASSERT_EQ(0, eventDetectWriteFile(d, path));
    EXPECT_FALSE(d.modified);
    // The block format: 282 settings bytes, four counts, 68 bytes per event.
    EXPECT_EQ(298 + 68 * 5, QFileInfo(path).size());

    EventDetect back;
    back.modified = true;
    ASSERT_EQ(0, eventDetectReadFile(&back, path));
    EXPECT_FALSE(back.modified);
    EXPECT_TRUE(back.resultsValid);
    EXPECT_FLOAT_EQ(-12.5f, back.sets[0].detectThresReal);
    const int64_t counts[4] = {2, 0, 0, 3};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(counts[s], back.sets[s].events.count()) << s;
    EXPECT_EQ(700, back.sets[3].events.elementAt(2)->peakPos);
    EXPECT_FLOAT_EQ(175.0f, back.sets[3].events.elementAt(2)->peakAmp);
    EXPECT_EQ(37, back.sets[0].events.elementAt(1)->startPos);
}

TEST(EventDetectFile, ADetectorWithoutEventsWritesFourZeroCounts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("none");
    EventDetect d;
    ASSERT_EQ(0, eventDetectWriteFile(d, path));
    const QByteArray bytes = readAll(path);
    ASSERT_EQ(298, bytes.size());
    EXPECT_EQ(QByteArray(16, '\0'), bytes.right(16));
    EventDetect back;
    addEvents(back.sets[1], {5});
    ASSERT_EQ(0, eventDetectReadFile(&back, path));
    for (const EventDetectSet& s : back.sets)
        EXPECT_EQ(0, s.events.count());
}

TEST(EventDetectFile, MissingOrEmptyFilesAreReportedByNameAndChangeNothing)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.bin");
    writeBytes(empty, QByteArray());
    for (const QString& path : {empty, dir.filePath("missing.bin")}) {
        EventDetect d;
        addEvents(d.sets[0], {9});
        d.sets[0].detectThresReal = 3.0f;
        d.modified = true;
        EXPECT_EQ(266, eventDetectReadFile(&d, path)) << path.toStdString();
        EXPECT_EQ(QStringLiteral("File (%1) is empty!").arg(QFileInfo(path).fileName()), currentErrorText());
        EXPECT_FALSE(d.modified);    // cleared once the file was chosen
        EXPECT_EQ(1, d.sets[0].events.count());
        EXPECT_FLOAT_EQ(3.0f, d.sets[0].detectThresReal);
    }
}

TEST(EventDetectFile, AFileCutInsideItsEventsIsAReadError)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cut");
    EventDetect d;
    addEvents(d.sets[0], {1, 2, 3});
    ASSERT_EQ(0, eventDetectWriteFile(d, path));
    const QByteArray whole = readAll(path);
    const struct {
        int keep;
        statusT want;
    } cases[] = {{100, 256}, {281, 256}, {282 + 4 + 68 + 10, 256}, {int(whole.size()) - 1, 256}};
    for (const auto& c : cases) {
        writeBytes(path, whole.left(c.keep));
        EventDetect back;
        EXPECT_EQ(c.want, eventDetectReadFile(&back, path)) << c.keep;
        EXPECT_FALSE(back.resultsValid) << c.keep;
    }
}

TEST(EventDetectFile, AnExportThatCannotBeWrittenSaysSoAndKeepsWhatIsThere)
{
    QTemporaryDir dir;
    // A folder stands where the file would go (a read-only folder would not stop root).
    const QString path = dir.filePath("taken");
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    ASSERT_TRUE(QDir(path).mkdir("inside"));
    EventDetect d;
    d.modified = true;
    EXPECT_EQ(256, eventDetectWriteFile(d, path));
    EXPECT_TRUE(d.modified);
    EXPECT_TRUE(QFileInfo(path + "/inside").isDir());
    EXPECT_EQ(QStringList{"taken"}, QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// A save whose bytes could not all reach the disk was reported as done, and the previous file
// was replaced by an empty one: the bytes still buffered when the file was committed were lost
// without a word. The cap stands in for a disk that fills up during the save.
TEST(EventDetectFile, ASaveCutShortByAFullDiskFailsAndKeepsThePreviousFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("s1 event detect");
    const QByteArray previous(100, 'p');
    writeBytes(path, previous);
    EventDetect d;
    addEvents(d.sets[0], {10, 40});
    d.modified = true;
    statusT st = 0;
    {
        FileSizeCap cap(previous.size());   // the new file (298 + 2 * 68 bytes) cannot be written
        ASSERT_TRUE(cap.ok());
        st = eventDetectWriteFile(d, path);
    }
    EXPECT_NE(0, st);
    EXPECT_TRUE(d.modified);
    EXPECT_EQ(previous, readAll(path));
    EXPECT_EQ(QStringList{"s1 event detect"}, QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

TEST(EventDetectFile, TheSuggestedNameKeepsItsBlankForAnEmptyDataName)
{
    EXPECT_EQ(QStringLiteral("c1s001 event detect"), eventDetectFileSuggestedName(QStringLiteral("c1s001")));
    EXPECT_EQ(QStringLiteral(" event detect"), eventDetectFileSuggestedName(QString()));
}

TEST(EventDetectInfo, ADetectorThatGoesAwayIsNoLongerShown)
{
    auto a = std::make_unique<EventDetect>();
    EventDetectInfoDialog::setEventDetect(a.get());
    EXPECT_EQ(a.get(), EventDetectInfoDialog::shownDetector());
    std::make_unique<EventDetect>().reset();   // another detector going away changes nothing
    EXPECT_EQ(a.get(), EventDetectInfoDialog::shownDetector());
    a.reset();
    EXPECT_EQ(nullptr, EventDetectInfoDialog::shownDetector());
}

namespace {

// A detector over 50 points.
class FiftyPointDetector : public EventDetect {
public:
    bool hasData() const override { return true; }
    int64_t pointCount() const override { return 50; }
};

std::vector<uint8_t> blockWithPeaks(std::initializer_list<int32_t> peaks)
{
    EventDetect d;
    addEvents(d.sets[1], peaks);
    std::vector<uint8_t> b;
    eventDetectWriteResult(d, &b);
    return b;
}

} // namespace

// Regression: positions were taken as stored, and the measures read the trace at them.
TEST(EventDetectResultBlock, RegressionPositionsAreBroughtIntoTheTrace)
{
    std::vector<uint8_t> b = blockWithPeaks({10, 2000000000, -7});
    // a user position past the end too
    EventDetectUnit u;
    std::memcpy(&u, b.data() + 282 + 4 + 4 + 68, sizeof u);
    u.userEndPos = 900;
    std::memcpy(b.data() + 282 + 4 + 4 + 68, &u, sizeof u);
    FiftyPointDetector d;
    ASSERT_EQ(eventDetectReadResult(&d, b.data(), int64_t(b.size())), 0);
    ASSERT_EQ(d.sets[1].events.count(), 3);
    const EventDetectUnit* e = d.sets[1].events.data();
    EXPECT_EQ(e[0].peakPos, 10);
    EXPECT_EQ(e[0].startPos, 7);
    EXPECT_EQ(e[0].userPeakPos, -1);
    EXPECT_EQ(e[1].peakPos, 49);
    EXPECT_EQ(e[1].startPos, 49);
    EXPECT_EQ(e[1].userEndPos, 49);
    EXPECT_EQ(e[2].peakPos, 0);
    EXPECT_EQ(e[2].startPos, 0);
    // a detector without data keeps them as stored
    EventDetect plain;
    ASSERT_EQ(eventDetectReadResult(&plain, b.data(), int64_t(b.size())), 0);
    EXPECT_EQ(plain.sets[1].events.data()[1].peakPos, 2000000000);
}

TEST(EventDetectResultBlock, AShortBlockChangesNothing)
{
    const std::vector<uint8_t> b = blockWithPeaks({5});
    FiftyPointDetector d;
    addEvents(d.sets[0], {20});
    d.sets[0].detectThresReal = 42;
    d.resultsValid = true;
    EXPECT_EQ(eventDetectReadResult(&d, b.data(), 281), 256);
    EXPECT_EQ(d.sets[0].events.count(), 1);
    EXPECT_EQ(d.sets[0].detectThresReal, 42);
    EXPECT_TRUE(d.resultsValid);
}

namespace {

// The block of a detector whose sets 0 to 3 hold the given peaks, with `setNum` as the record's
// number of sets.
std::vector<uint8_t> blockOfSets(std::initializer_list<std::initializer_list<int32_t>> perSet, int16_t setNum = 4)
{
    EventDetect d;
    int k = 0;
    for (auto peaks : perSet)
        addEvents(d.sets[k++], peaks);
    std::vector<uint8_t> b;
    eventDetectWriteResult(d, &b);
    std::memcpy(b.data(), &setNum, sizeof setNum);  // detectSetNum leads the record
    return b;
}

void putCount(std::vector<uint8_t>& b, size_t at, int32_t count)
{
    std::memcpy(b.data() + at, &count, sizeof count);
}

std::vector<int32_t> peaksIn(const EventDetectSet& set)
{
    std::vector<int32_t> out;
    for (int64_t i = 0; i < set.events.count(); ++i)
        out.push_back(set.events.elementAt(i)->peakPos);
    return out;
}

} // namespace

// Regression: a cut-off block left the events read so far in the detector (and dropped the ones
// it had), read counts unsigned so a stored -1 swallowed the rest, ignored detectSetNum and
// answered 260.
TEST(EventDetectResultBlock, RegressionACutOffBlockKeepsTheDetectorAsItWas)
{
    const std::vector<uint8_t> whole = blockOfSets({{1, 2, 3}, {4}});
    const struct {
        const char* what;
        int64_t length;
    } cut[] = {
        {"inside set 0's second record", 282 + 4 + 68 + 30},
        {"before set 1's count", 282 + 4 + 3 * 68 + 2},
        {"one byte short", int64_t(whole.size()) - 1},
    };
    for (const auto& c : cut) {
        EventDetect d;
        addEvents(d.sets[2], {77, 88});
        d.sets[0].detectThresReal = 42;
        d.resultsValid = true;
        EXPECT_EQ(eventDetectReadResult(&d, whole.data(), c.length), 256) << c.what;
        EXPECT_EQ(peaksIn(d.sets[2]), (std::vector<int32_t>{77, 88})) << c.what;
        EXPECT_TRUE(peaksIn(d.sets[0]).empty()) << c.what;
        EXPECT_EQ(d.sets[0].detectThresReal, 42) << c.what;
        EXPECT_TRUE(d.resultsValid) << c.what;
    }
}

TEST(EventDetectResultBlock, CountsAndSetNumbersAsStored)
{
    {  // a negative count leaves its set empty; the next count is read 4 bytes on
        std::vector<uint8_t> b = blockOfSets({{}, {5, 6}});
        putCount(b, 282, -1);
        EventDetect d;
        ASSERT_EQ(eventDetectReadResult(&d, b.data(), int64_t(b.size())), 0);
        EXPECT_TRUE(peaksIn(d.sets[0]).empty());
        EXPECT_EQ(peaksIn(d.sets[1]), (std::vector<int32_t>{5, 6}));
        EXPECT_TRUE(d.resultsValid);
    }
    {  // a count larger than the records that follow: 256, nothing allocated for it
        std::vector<uint8_t> b = blockOfSets({{5}});
        putCount(b, 282, 0x7fffffff);
        EventDetect d;
        EXPECT_EQ(eventDetectReadResult(&d, b.data(), int64_t(b.size())), 256);
    }
    {  // detectSetNum 2 fills sets 0 and 1 only, though the block holds more
        const std::vector<uint8_t> b = blockOfSets({{1}, {2}, {3}, {4}}, 2);
        EventDetect d;
        ASSERT_EQ(eventDetectReadResult(&d, b.data(), int64_t(b.size())), 0);
        EXPECT_EQ(peaksIn(d.sets[1]), (std::vector<int32_t>{2}));
        EXPECT_TRUE(peaksIn(d.sets[2]).empty());
        EXPECT_TRUE(peaksIn(d.sets[3]).empty());
    }
    {  // detectSetNum 7 reads four sets
        const std::vector<uint8_t> b = blockOfSets({{1}, {2}, {3}, {4}}, 7);
        EventDetect d;
        ASSERT_EQ(eventDetectReadResult(&d, b.data(), int64_t(b.size())), 0);
        EXPECT_EQ(peaksIn(d.sets[3]), (std::vector<int32_t>{4}));
    }
    {  // a 282-byte block with detectSetNum 0 reads as a block without sets
        const std::vector<uint8_t> b = blockOfSets({}, 0);
        EventDetect d;
        addEvents(d.sets[0], {9});
        ASSERT_EQ(eventDetectReadResult(&d, b.data(), 282), 0);
        EXPECT_TRUE(peaksIn(d.sets[0]).empty());
        EXPECT_TRUE(d.resultsValid);
    }
}
