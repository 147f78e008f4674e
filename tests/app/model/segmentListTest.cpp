#include "app/model/segmentList.h"

#include "core/cstring.h"
#include "core/fileT.h"
#include "core/forkIO.h"
#include "tests/app/model/openerTestFiles.h"
#include "app/model/openerTable.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

// A document whose file holds `segments` packets, each with the text "<kind> <file> #<n>";
// packet `failAt` (when not -1) refuses its information text.
struct ReaderLog {
    QStringList made;
    int failAt = -1;
    int readerOfKind(const char* kind) const { return int(made.count(QString(kind))); }
};

class FakeReader : public SegmentReader {
public:
    FakeReader(const char* kind, int segments, ReaderLog* log) : kind_(kind), segments_(segments), log_(log)
    {
        log_->made << kind;
    }
    void setFile(const fileT& f) override
    {
        fileT c(f);
        name_ = c.fileName();
    }
    statusT readPacket(bool next) override
    {
        packet_ = next ? packet_ + 1 : 0;
        return packet_ < segments_ ? 0 : 256;
    }
    statusT informationText(cstring* text) override
    {
        if (packet_ == log_->failAt)
            return 256;
        // The second packet of every file has an empty text, which is not listed.
        const QString t = packet_ == 1 ? QString() : QString("%1 %2 #%3\n").arg(kind_, name_).arg(packet_);
        *text = cstring(t);
        return 0;
    }

private:
    QString kind_, name_;
    int segments_;
    int packet_ = -1;
    ReaderLog* log_;
};

class SegmentList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        segmentListHooks() = SegmentListHooks();
        segmentListHooks().makeAdReader = [this] { return std::make_unique<FakeReader>("ad", 4, &log); };
        segmentListHooks().makeImageReader = [this] { return std::make_unique<FakeReader>("image", 3, &log); };
        segmentListHooks().autoGotoNextPacket = [this] { return autoNext; };
        segmentListHooks().setAutoGotoNextPacket = [this](bool on) {
            autoNext = on;
            optionSeen << on;
        };
    }
    void TearDown() override { segmentListHooks() = SegmentListHooks(); }

    fileT file(const char* name)
    {
        const QString p = dir.filePath(name);
        EXPECT_TRUE(writeFile(p, "x"));
        return fileT(QUrl::fromLocalFile(p));
    }
    QStringList run(const std::vector<fileT>& files)
    {
        QStringList out;
        listSegments(files, [&](const QString& t) { out << t; });
        return out;
    }

    QTemporaryDir dir;
    ReaderLog log;
    bool autoNext = true;
    QList<bool> optionSeen;
};

} // namespace

TEST(SegmentFileKinds, ByTypeThenByName)
{
    struct Case {
        uint32_t type;
        const char* name;
        SegmentFileKind kind;
    } const cases[] = {
        {opener::kTypeAdData, "anything.xyz", SegmentFileKind::AdData},
        {opener::kTypeImage, "anything.dta", SegmentFileKind::Image},   // the type decides first
        {0, "run.dta", SegmentFileKind::AdData},
        {0, "RUN.DTA", SegmentFileKind::AdData},
        {0, "run.Dta", SegmentFileKind::AdData},
        {0, "cell.dts", SegmentFileKind::Image},
        {0, "cell.dtf", SegmentFileKind::Image},
        {0, "CELL.DTS", SegmentFileKind::None},   // image names only as written
        {0, "cell.Dtf", SegmentFileKind::None},
        {0, "run.dat", SegmentFileKind::None},
        {0, "notes.txt", SegmentFileKind::None},
        {opener::kTypeText, "run.dts", SegmentFileKind::Image},
    };
    for (const Case& c : cases)
        EXPECT_EQ(segmentFileKind(c.type, QString(c.name)), c.kind) << c.name;
}

TEST_F(SegmentList, oneTextPerSegmentInFileOrder)
{
    const QStringList out = run({file("a.dta"), file("CELL.DTS"), file("b.DTA"), file("c.dts")});
    EXPECT_EQ(out, (QStringList{"ad a.dta #0\n", "ad a.dta #2\n", "ad a.dta #3\n", "ad b.DTA #0\n", "ad b.DTA #2\n",
                                "ad b.DTA #3\n", "image c.dts #0\n", "image c.dts #2\n"}));
    // both temporary documents are made for every file, the skipped one included
    EXPECT_EQ(log.readerOfKind("ad"), 4);
    EXPECT_EQ(log.readerOfKind("image"), 4);
}

TEST_F(SegmentList, theTypeChoosesTheDocument)
{
    fileT typed = file("recording");
    typed.setupFSRef();
    ASSERT_EQ(FSChangeCreatorType(&typed.fref, 0, opener::kTypeImage), 0);
    EXPECT_EQ(run({typed}), (QStringList{"image recording #0\n", "image recording #2\n"}));
}

TEST_F(SegmentList, aFailingTextEndsOnlyItsFile)
{
    log.failAt = 2;
    const QStringList out = run({file("a.dta"), file("c.dts")});
    EXPECT_EQ(out, (QStringList{"ad a.dta #0\n", "image c.dts #0\n"}));
}

TEST_F(SegmentList, autoGotoNextPacketIsOffWhileListingAndRestored)
{
    for (bool before : {true, false}) {
        optionSeen.clear();
        autoNext = before;
        bool duringRead = true;
        segmentListHooks().makeAdReader = [&] {
            duringRead = autoNext;
            return std::make_unique<FakeReader>("ad", 1, &log);
        };
        run({file("a.dta")});
        EXPECT_FALSE(duringRead) << before;
        EXPECT_EQ(autoNext, before);
        EXPECT_EQ(optionSeen, (QList<bool>{false, before}));
    }
}

TEST_F(SegmentList, withoutTheDocumentKindsNothingIsListed)
{
    segmentListHooks() = SegmentListHooks();
    EXPECT_TRUE(run({file("a.dta"), file("c.dts")}).isEmpty());
}
