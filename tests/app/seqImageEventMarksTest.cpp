// The event marks of an image's data record in the running program: the marks a native packet's
// parameter file holds reach the image's time-course plots (their owner marks and the plot
// window's hover), a step to another packet shows that packet's marks only, and a save writes
// the record's marks into the new packet's parameter file.
#include "image/tools/BioImageUtilDlg.h"
#include "ephys/data/ElOp.h"
#include "ephys/data/EventMarkOps.h"
#include "ephys/data/ExternalPrefFile.h"
#include "image/formats/ImageParamFile.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/ImageOptionMenu.h"
#include "core/fileT.h"
#include "app/model/imageDocuments.h"
#include "tests/app/nativeImageWindow.h"
#include "tests/app/seqPlotChecks.h"
#include "app/seqPlotGlue.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTest>
#include <QTextEdit>
#include <QUrl>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

struct StoredMark {
    double time, value;
    uint64_t kind;
    bool skip;
    double depth;
};

void putLe(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

uint64_t getLe(const uint8_t* p, int bytes)
{
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// The marks block of a parameter file laid out by hand, little-endian: the block frame (payload
// length, id 10000), then the marks record (id, used length, version 2, count) and 36 bytes per
// mark (time, value, kind, skip word, depth).
QByteArray marksBlock(const std::vector<StoredMark>& marks)
{
    std::vector<uint8_t> payload;
    putLe(payload, 10000, 4);
    putLe(payload, 8 + 36 * marks.size(), 4);
    putLe(payload, 2, 4);
    putLe(payload, marks.size(), 4);
    for (const StoredMark& m : marks) {
        putLe(payload, std::bit_cast<uint64_t>(m.time), 8);
        putLe(payload, std::bit_cast<uint64_t>(m.value), 8);
        putLe(payload, m.kind, 8);
        putLe(payload, m.skip ? 1 : 0, 4);
        putLe(payload, std::bit_cast<uint64_t>(m.depth), 8);
    }
    std::vector<uint8_t> block;
    putLe(block, payload.size(), 4);
    putLe(block, 10000, 4);
    block.insert(block.end(), payload.begin(), payload.end());
    return QByteArray(reinterpret_cast<const char*>(block.data()), qsizetype(block.size()));
}

// The marks of the block 10000 of the parameter file at `path`, decoded by hand.
std::vector<StoredMark> marksInParamFile(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray all = f.readAll();
    const auto* p = reinterpret_cast<const uint8_t*>(all.constData());
    std::vector<StoredMark> out;
    for (qsizetype at = 0; at + 8 <= all.size();) {
        const uint64_t length = getLe(p + at, 4), id = getLe(p + at + 4, 4);
        if (at + 8 + qsizetype(length) > all.size())
            break;
        if (id == 10000 && length >= 16) {
            const uint8_t* q = p + at + 8;
            EXPECT_EQ(getLe(q, 4), 10000u);
            EXPECT_EQ(getLe(q + 8, 4), 2u);
            const uint64_t n = getLe(q + 12, 4);
            EXPECT_EQ(getLe(q + 4, 4), 8 + 36 * n);
            for (uint64_t i = 0; i < n && 16 + 36 * (i + 1) <= length; ++i) {
                const uint8_t* m = q + 16 + 36 * i;
                out.push_back({std::bit_cast<double>(getLe(m, 8)), std::bit_cast<double>(getLe(m + 8, 8)),
                               getLe(m + 16, 8), getLe(m + 24, 4) != 0, std::bit_cast<double>(getLe(m + 28, 8))});
            }
        }
        at += 8 + qsizetype(length);
    }
    return out;
}

void expectMarks(const ElOp::EventMarks* marks, const std::vector<StoredMark>& want)
{
    ASSERT_NE(marks, nullptr);
    ASSERT_EQ(marks->count(), int64_t(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        const ElOp::EventMark* m = marks->at(int64_t(i));
        EXPECT_EQ(m->time, want[i].time) << i;
        EXPECT_EQ(m->value, want[i].value) << i;
        EXPECT_EQ(m->kind, want[i].kind) << i;
        EXPECT_EQ(m->skip, want[i].skip) << i;
        EXPECT_EQ(m->depth, want[i].depth) << i;
    }
}

void expectSameMarks(const std::vector<StoredMark>& got, const std::vector<StoredMark>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].time, want[i].time) << i;
        EXPECT_EQ(got[i].value, want[i].value) << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].skip, want[i].skip) << i;
        EXPECT_EQ(got[i].depth, want[i].depth) << i;
    }
}

Roi marksTestRoi() { return Roi(rectT<double>(1, 1, 4, 3)); }

const std::vector<StoredMark> kStoredMarks = {{0.25, 7.5, 3, false, 1.0}, {0.75, -2.0, 0, true, -1.0}};

struct SeqImageEventMarksTest : SeqPlotWindowsFixture {
    void SetUp() override
    {
        SeqPlotWindowsFixture::SetUp();
        installSeqPlotGlue();
        savedShape = loadEventMarkShapePrefs();
        savedSettings = imageWindowSettings();
    }
    void TearDown() override
    {
        BioImageUtilDlg::shared().attach(nullptr);
        SeqPlotWindowsFixture::TearDown();
        storeEventMarkShapePrefs(savedShape);
        imageWindowSettings() = savedSettings;
    }
    EventMarkShapePrefs savedShape;
    ImageWindowSettings savedSettings;

    // The parameter file of packet `id` in the file `name`: a ROI (so the plots open), the
    // comment block when `comment` is given and, unless empty, the marks block.
    void writeParams(const QString& name, const char* id, const std::vector<StoredMark>& marks,
                     const char* comment = nullptr)
    {
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        seq.setDataID(id, false);
        if (comment)
            seq.setComment(comment);
        seq.roiList.add(marksTestRoi());
        const QString params = dir.filePath(ElOp::paramFileNameFor(name, id, true));
        ASSERT_EQ(writeImageParamFile(seq, fileT{QUrl::fromLocalFile(params)}), 0);
        if (marks.empty())
            return;
        QFile f(params);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_EQ(f.write(marksBlock(marks)), marksBlock(marks).size());
    }

    // The packet is written first: its save removes a parameter file it has nothing for.
    void writePacket(const QString& name, const char* id, const char* comment = nullptr)
    {
        SeqImageOffline seq(1);
        makeThreeFrameImage(seq);
        seq.setDataID(id, false);
        if (comment)
            seq.setComment(comment);
        ASSERT_EQ(appendNativeImagePacket(&seq, fileT(QUrl::fromLocalFile(dir.filePath(name)))), 0);
    }

    SeqImageOnDisk* open(const QString& name)
    {
        PacketLocation req(QUrl::fromLocalFile(dir.filePath(name)), 0);
        EXPECT_EQ(OpenOneFile(&req, nullptr, false, false, nullptr, nullptr, false), 0);
        flushImageWindowEvents();
        return ImageDocumentList::shared().last();
    }

    BioImageWindow* openWithMarks(const QString& name, const std::vector<StoredMark>& marks,
                                  const char* comment = nullptr)
    {
        writePacket(name, "TC01", comment);
        writeParams(name, "TC01", marks);
        SeqImageOnDisk* img = open(name);
        return img ? BioImageWindow::windowFor(img) : nullptr;
    }

    // A mouse event sent to the plot's core view as the window system delivers it: a move with
    // `held` empty hovers, with the left button held it drags.
    static void sendMouse(SeqPlotWindowT* win, QEvent::Type type, vec2<double> at, Qt::MouseButtons held)
    {
        QWidget* core = win->coreView();
        const QPointF p(at.x, at.y);
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent e(type, p, core->mapToGlobal(p), button, held, Qt::NoModifier);
        QApplication::sendEvent(core, &e);
    }

    // A point on the body (on no handle) of the plot's comment mark or list mark `index`;
    // (-1, -1) when the plot shows no such mark.
    static vec2<double> pointOnMark(SeqPlotWindowT* win, bool commentMark, int index)
    {
        const ElOp::EventMarks* marks = win->plot()->ownerEventMarks();
        const rectT<double> r = win->plotRect();
        const auto [t0, t1] = win->plot()->timeRange();
        const EventMarkShape shape = eventMarkShape(r, t0, t1);
        for (double y = r.minY(); y < r.maxY(); y += 1)
            for (double x = r.minX(); x < r.maxX(); x += 1) {
                bool inComment = false;
                int hit = -1, handle = -1;
                if (hitTestMarks(marks, {x, y}, shape, &inComment, &hit, &handle) && inComment == commentMark &&
                    hit == index && handle < 0)
                    return {x, y};
            }
        return {-1, -1};
    }

    // Types `text` into the side panel's comment field for `image`, over what it held.
    static void typeComment(BioImage* image, const QString& text)
    {
        BioImageUtilDlg& panel = BioImageUtilDlg::shared();
        panel.attach(image);
        ASSERT_EQ(panel.currentImage(), image);
        auto* field = panel.window()->findChild<QTextEdit*>(QStringLiteral("commentTE"));
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QCoreApplication::processEvents();
        ASSERT_EQ(field->toPlainText(), text);
    }

    // The comment the header of the packet at `at` of the file holds, up to its NUL.
    static QByteArray headerComment(const QString& path, qint64 at = 0)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(at + 28))
            return "<unreadable>";
        const QByteArray field = f.read(128);
        return field.left(field.indexOf('\0') < 0 ? field.size() : field.indexOf('\0'));
    }

    EventNS mouseAt(SeqPlotWindowT* win, QEvent::Type type, double x, double y)
    {
        QWidget* core = win->coreView();
        QMouseEvent e(type, QPointF(x, y), core->mapToGlobal(QPointF(x, y)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        EventNS ev = EventNS::fromMouse(&e, core);
        ev.qtEvent = nullptr;
        return ev;
    }
};

} // namespace

// The marks block of the packet's parameter file reaches the image's record: the raw1 plot's
// owner marks and its window's marks are them, and the window hovers one of them.
TEST_F(SeqImageEventMarksTest, MarksOfTheParameterFileReachThePlotAndItsWindowHoversOne)
{
    BioImageWindow* w = openWithMarks("marked.dts", kStoredMarks);
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    ASSERT_EQ(img->roiList.count(), 1);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    ASSERT_NE(raw1, nullptr);
    expectMarks(raw1->plot()->ownerEventMarks(), kStoredMarks);
    ASSERT_TRUE(bool(SeqPlotWindowT::hooks().eventMarks));
    EXPECT_EQ(SeqPlotWindowT::hooks().eventMarks(img), raw1->plot()->ownerEventMarks());

    // A point on the first mark, found with the marks' own hit test over the plot rectangle.
    const rectT<double> r = raw1->plotRect();
    const auto [t0, t1] = raw1->plot()->timeRange();
    const EventMarkShape shape = eventMarkShape(r, t0, t1);
    const ElOp::EventMarks* marks = raw1->plot()->ownerEventMarks();
    vec2<double> on{-1, -1};
    for (double y = r.minY(); y < r.maxY() && on.x < 0; y += 1)
        for (double x = r.minX(); x < r.maxX(); x += 1) {
            bool inComment = false;
            int index = -1, handle = -1;
            if (hitTestMarks(marks, {x, y}, shape, &inComment, &index, &handle) && index == 0) {
                on = {x, y};
                break;
            }
        }
    ASSERT_GE(on.x, 0);
    EXPECT_TRUE(raw1->mouseMoved(mouseAt(raw1, QEvent::MouseMove, on.x, on.y)));
    EXPECT_FALSE(raw1->markPlacard().text.isEmpty());
    raw1->mouseMoved(mouseAt(raw1, QEvent::MouseMove, r.minX() + 2, r.maxY() - 2));
    EXPECT_TRUE(raw1->markPlacard().text.isEmpty());
}

// An image of a file without marks has a record with none; so has an image of no packet file
// (its record is its own).
TEST_F(SeqImageEventMarksTest, AnImageWithoutMarksHasAnEmptyRecord)
{
    BioImageWindow* w = openWithMarks("plain.dts", {});
    ASSERT_NE(w, nullptr);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(w->image, 1001);
    ASSERT_NE(raw1, nullptr);
    expectMarks(raw1->plot()->ownerEventMarks(), {});
    SeqImageOffline loose(1);
    makeThreeFrameImage(loose);
    SeqPlot plot(&loose, 0);
    expectMarks(plot.ownerEventMarks(), {});
    EXPECT_TRUE(commentMarkTimes(plot.ownerEventMarks()).empty());
}

// Stepping between packets showed the marks of every packet read so far, each read adding its
// file's marks to those before: each packet shows its own file's marks only.
TEST_F(SeqImageEventMarksTest, StepToAnotherPacketShowsOnlyItsOwnMarks)
{
    const QString name = QStringLiteral("two.dts");
    writePacket(name, "TC01");
    writePacket(name, "TC02");
    writeParams(name, "TC01", kStoredMarks);
    writeParams(name, "TC02", {});
    SeqImageOnDisk* img = open(name);
    ASSERT_NE(img, nullptr);
    ASSERT_NE(img->packetSource, nullptr);
    ASSERT_EQ(img->packetSource->packetCount(), 2);
    for (const int64_t packet : {0, 1, 0, 1, 0}) {
        SCOPED_TRACE(packet);
        ASSERT_EQ(img->packetSource->goToPacket(packet, false), 0);
        expectMarks(SeqPlot::recordEventMarks(img), packet == 0 ? kStoredMarks : std::vector<StoredMark>{});
    }
}

// A save writes the record's marks, the ones read and one added since, into the new packet's
// parameter file; the saved file opened again gives them back.
TEST_F(SeqImageEventMarksTest, SaveWritesTheRecordsMarksAndTheyComeBack)
{
    BioImageWindow* w = openWithMarks("source.dts", kStoredMarks);
    ASSERT_NE(w, nullptr);
    auto* img = dynamic_cast<SeqImageOffline*>(w->image);
    ASSERT_NE(img, nullptr);
    ElOp::EventMarks* marks = SeqPlot::recordEventMarks(img);
    ASSERT_NE(marks, nullptr);
    ElOp::EventMark added;
    added.time = 0.5;
    added.kind = 5;
    ASSERT_NE(marks->append(added), nullptr);
    std::vector<StoredMark> want = kStoredMarks;
    want.push_back({0.5, 0, 5, false, added.depth});

    const QString target = dir.filePath(QStringLiteral("saved.dts"));
    ASSERT_EQ(saveImageIntoDataFile(img, fileT(QUrl::fromLocalFile(target)), false), 0);
    const QString params = dir.filePath(ElOp::paramFileNameFor(QStringLiteral("saved.dts"), "TC01", true));
    expectSameMarks(marksInParamFile(params), want);

    SeqImageOnDisk* reopened = open(QStringLiteral("saved.dts"));
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, static_cast<SeqImageOnDisk*>(img));
    expectMarks(SeqPlot::recordEventMarks(reopened), want);

    // The marks alone are reason enough for a parameter file.
    img->roiList.setCount(0);
    const QString bare = dir.filePath(QStringLiteral("bare.dts"));
    ASSERT_EQ(saveImageIntoDataFile(img, fileT(QUrl::fromLocalFile(bare)), false), 0);
    expectSameMarks(marksInParamFile(dir.filePath(ElOp::paramFileNameFor(QStringLiteral("bare.dts"), "TC01", true))),
                    want);
}

// The export's byte-for-byte copy of the packet shown takes the record's marks into the
// parameter file it writes beside the copy.
TEST_F(SeqImageEventMarksTest, CopyOfThePacketCarriesTheRecordsMarks)
{
    BioImageWindow* w = openWithMarks("shown.dts", kStoredMarks);
    ASSERT_NE(w, nullptr);
    const QString target = dir.filePath(QStringLiteral("copied.dts"));
    bool copied = false;
    ASSERT_EQ(copyNativePacketInto(w->image, fileT(QUrl::fromLocalFile(target)), &copied), 0);
    ASSERT_TRUE(copied);
    const QString params = dir.filePath(ElOp::paramFileNameFor(QStringLiteral("copied.dts"), "TC01", true));
    expectSameMarks(marksInParamFile(params), kStoredMarks);
    expectMarks(SeqPlot::recordEventMarks(open(QStringLiteral("copied.dts"))), kStoredMarks);
}

// A packet's parameter file may carry a comment of its own, applied over the header's: the
// image showed that one while the plots drew the marks of the header's comment.
TEST_F(SeqImageEventMarksTest, ThePlotsMarkTheCommentTheImageShows)
{
    imageWindowSettings().saveBackParams = true;
    const QString name = QStringLiteral("renamed.dts");
    writePacket(name, "TC01", "header mark0.2sec");
    writeParams(name, "TC01", {}, "params mark0.8sec");
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    file.close();
    SeqImageOnDisk* img = open(name);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->commentText(), QStringLiteral("params mark0.8sec"));
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    ASSERT_NE(raw1, nullptr);
    ASSERT_LE(raw1->plot()->timeRange().first, 0.8);
    ASSERT_GE(raw1->plot()->timeRange().second, 0.8);
    EXPECT_EQ(commentMarkTimes(raw1->plot()->ownerEventMarks()), std::vector<double>{0.8});
    const vec2<double> on = pointOnMark(raw1, true, 0);
    ASSERT_GE(on.x, 0);
    sendMouse(raw1, QEvent::MouseMove, on, Qt::NoButton);
    EXPECT_EQ(raw1->markPlacard().text, QStringLiteral("0.8s/0"));
    // What the read gave is no edit: the write-back leaves the file as it was.
    ASSERT_EQ(img->packetSource->saveBackHeader(), 0);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == stored);
}

// A mark typed into the side panel's comment: the plot shows it, the mouse drags it (the drag
// reshapes the marks' arrow, a program-wide preference, and leaves the comment alone), a save as
// a new packet writes the comment, and the saved file opened again shows the mark where it was
// dragged to.
TEST_F(SeqImageEventMarksTest, ACommentMarkTypedInTheSidePanelIsShownDraggedAndSaved)
{
    BioImageWindow* w = openWithMarks("typed.dts", {}, "bath");
    ASSERT_NE(w, nullptr);
    auto* img = dynamic_cast<SeqImageOffline*>(w->image);
    ASSERT_NE(img, nullptr);
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(img, 1001);
    ASSERT_NE(raw1, nullptr);
    EXPECT_TRUE(commentMarkTimes(raw1->plot()->ownerEventMarks()).empty());
    typeComment(img, QStringLiteral("bath mark0.5sec"));
    EXPECT_EQ(img->commentText(), QStringLiteral("bath mark0.5sec"));
    EXPECT_EQ(commentMarkTimes(raw1->plot()->ownerEventMarks()), std::vector<double>{0.5});

    const vec2<double> on = pointOnMark(raw1, true, 0);
    ASSERT_GE(on.x, 0);
    sendMouse(raw1, QEvent::MouseMove, on, Qt::NoButton);
    EXPECT_EQ(raw1->markPlacard().text, QStringLiteral("0.5s/0"));
    const auto [t0, t1] = raw1->plot()->timeRange();
    const double ybBefore = eventMarkShape(raw1->plotRect(), t0, t1).yb;
    // Towards the middle of the plot: the window hovers marks inside its plot area only.
    const rectT<double> area = raw1->plotRect();
    const double dy = on.y < (area.minY() + area.maxY()) / 2 ? 12 : -12;
    const vec2<double> to{on.x, on.y + dy};
    sendMouse(raw1, QEvent::MouseButtonPress, on, Qt::LeftButton);
    sendMouse(raw1, QEvent::MouseMove, {on.x, on.y + dy / 2}, Qt::LeftButton);
    sendMouse(raw1, QEvent::MouseMove, to, Qt::LeftButton);
    sendMouse(raw1, QEvent::MouseButtonRelease, to, Qt::NoButton);
    EXPECT_NEAR(eventMarkShape(raw1->plotRect(), t0, t1).yb - ybBefore, dy, 1e-6);
    EXPECT_EQ(img->commentText(), QStringLiteral("bath mark0.5sec"));

    const QString saved = dir.filePath(QStringLiteral("typed-saved.dts"));
    ASSERT_EQ(saveImageIntoDataFile(img, fileT(QUrl::fromLocalFile(saved)), false), 0);
    EXPECT_EQ(headerComment(saved), QByteArray("bath mark0.5sec"));
    SeqImageOnDisk* reopened = open(QStringLiteral("typed-saved.dts"));
    ASSERT_NE(reopened, nullptr);
    ASSERT_NE(reopened, static_cast<SeqImageOnDisk*>(img));
    EXPECT_EQ(reopened->commentText(), QStringLiteral("bath mark0.5sec"));
    SeqPlotWindowT* again = seqPlotsWindowOf(reopened, 1001);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(commentMarkTimes(again->plot()->ownerEventMarks()), std::vector<double>{0.5});
    ASSERT_TRUE(again->plotRect().o == raw1->plotRect().o && again->plotRect().s == raw1->plotRect().s);
    ASSERT_EQ(again->plot()->timeRange(), raw1->plot()->timeRange());
    sendMouse(again, QEvent::MouseMove, to, Qt::NoButton);
    EXPECT_EQ(again->markPlacard().text, QStringLiteral("0.5s/0"));
}

// The comment edited in the side panel goes back into the header of the packet shown when the
// image writes its changes back ("Save back parameters" on); the record browser lists the packet
// with it.
TEST_F(SeqImageEventMarksTest, TheSidePanelsCommentGoesBackIntoThePacketHeader)
{
    imageWindowSettings().saveBackParams = true;
    BioImageWindow* w = openWithMarks("back.dts", {}, "first cell");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    const QString path = dir.filePath(QStringLiteral("back.dts"));
    EXPECT_EQ(headerComment(path), QByteArray("first cell"));
    typeComment(img, QStringLiteral("first cell mark0.5sec"));
    ASSERT_EQ(img->packetSource->saveBackHeader(), 0);
    EXPECT_EQ(headerComment(path), QByteArray("first cell mark0.5sec"));
    ElOp* record = img->packetSource->packetRecord();
    ASSERT_NE(record, nullptr);
    const ElOp::SeglistRec* listed = record->findSeglistRecByPosition(record->fpos);
    ASSERT_NE(listed, nullptr);
    EXPECT_STREQ(listed->comment.text(), "first cell mark0.5sec");

    SeqImageOffline fresh(1);
    PacketLocation at(QUrl::fromLocalFile(path), 0);
    ASSERT_EQ(fresh.openDataFile(&at, false), 0);
    EXPECT_EQ(fresh.commentText(), QStringLiteral("first cell mark0.5sec"));
}

// The export's copy of the packet shown takes the comment the image shows even when its header on
// disk still holds the one read (no write-back): into the first packet of a new file and into
// one appended to a file that has packets already.
TEST_F(SeqImageEventMarksTest, TheExportsCopyCarriesTheEditedComment)
{
    imageWindowSettings().saveBackParams = false;
    BioImageWindow* w = openWithMarks("source.dts", kStoredMarks, "before");
    ASSERT_NE(w, nullptr);
    SeqImageOnDisk* img = w->image;
    typeComment(img, QStringLiteral("after mark0.5sec"));

    const QString target = dir.filePath(QStringLiteral("copied.dts"));
    bool copied = false;
    ASSERT_EQ(copyNativePacketInto(img, fileT(QUrl::fromLocalFile(target)), &copied), 0);
    ASSERT_TRUE(copied);
    EXPECT_EQ(headerComment(dir.filePath(QStringLiteral("source.dts"))), QByteArray("before"));
    EXPECT_EQ(headerComment(target), QByteArray("after mark0.5sec"));
    const qint64 second = QFileInfo(target).size();
    ASSERT_EQ(copyNativePacketInto(img, fileT(QUrl::fromLocalFile(target)), &copied), 0);
    ASSERT_TRUE(copied);
    EXPECT_EQ(QFileInfo(target).size(), 2 * second);
    EXPECT_EQ(headerComment(target, second), QByteArray("after mark0.5sec"));

    SeqImageOnDisk* reopened = open(QStringLiteral("copied.dts"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(reopened->commentText(), QStringLiteral("after mark0.5sec"));
    ElOp::EventMarks* marks = SeqPlot::recordEventMarks(reopened);
    EXPECT_EQ(commentMarkTimes(marks), std::vector<double>{0.5});
    expectMarks(marks, kStoredMarks);
}

// A mark put into the comment through the record's marks is the image's comment: a save writes it.
TEST_F(SeqImageEventMarksTest, AMarkAddedThroughTheRecordIsInTheSavedComment)
{
    BioImageWindow* w = openWithMarks("record.dts", {}, "cell");
    ASSERT_NE(w, nullptr);
    auto* img = dynamic_cast<SeqImageOffline*>(w->image);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(appendMarkToComment(SeqPlot::recordEventMarks(img), 0, 0.5), 0);
    EXPECT_EQ(img->commentText(), QStringLiteral("cell mark0.500sec"));
    const QString saved = dir.filePath(QStringLiteral("record-saved.dts"));
    ASSERT_EQ(saveImageIntoDataFile(img, fileT(QUrl::fromLocalFile(saved)), false), 0);
    EXPECT_EQ(headerComment(saved), QByteArray("cell mark0.500sec"));
    SeqImageOnDisk* reopened = open(QStringLiteral("record-saved.dts"));
    ASSERT_NE(reopened, nullptr);
    EXPECT_EQ(commentMarkTimes(SeqPlot::recordEventMarks(reopened)), std::vector<double>{0.5});
}

// Documents deleted by their owner while their windows are still open (not through their
// windows), the last opened first: the side panel shows the second image, a plot of the first is
// in front. When the first goes, closing its plot brings its image window to the front again,
// which must not hand the half-destroyed image to the side panel (the panel read freed members
// of the image).
TEST_F(SeqImageEventMarksTest, ADocumentGoingWithItsPlotInFrontIsNotHandedToTheSidePanel)
{
    BioImageWindow* first = openWithMarks("first.dts", kStoredMarks);
    ASSERT_NE(first, nullptr);
    SeqImageOnDisk* firstImage = first->image;
    BioImageWindow* second = openWithMarks("second.dts", kStoredMarks);
    ASSERT_NE(second, nullptr);
    SeqImageOnDisk* secondImage = second->image;
    SeqPlotWindowT* raw1 = seqPlotsWindowOf(firstImage, 1001);
    ASSERT_TRUE(seqPlotsShown(raw1));
    second->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    ASSERT_EQ(BioImageUtilDlg::shared().currentImage(), static_cast<BioImage*>(secondImage));
    raw1->window()->makeKeyAndOrderFront();
    flushImageWindowEvents();
    ASSERT_TRUE(raw1->window()->isMainWindow());

    ASSERT_TRUE(ImageDocumentList::shared().close(secondImage));
    ASSERT_TRUE(ImageDocumentList::shared().close(firstImage));
    flushImageWindowEvents();
    EXPECT_EQ(BioImageWindow::windowFor(firstImage), nullptr);
    EXPECT_EQ(BioImageUtilDlg::shared().currentImage(), nullptr);
}
