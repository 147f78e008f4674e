// The Cellpose bridge: the outline text, the greedy linking of cells from frame to frame, the run
// through a stand-in interpreter (Cellpose is not packaged), an interpreter that is missing, and
// a sequence that goes away during a run.
#include <gtest/gtest.h>

#include "sequence/core/SeqImageCellpose.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "tests/support/cellposeStandIn.h"
#include "core/pref.h"
#include "core/qvStatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>

#include <limits>

namespace {

struct CellImage : SeqImageOffline {
    explicit CellImage(int frames) : SeqImageOffline(1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), 2, 100, 100, 1, frames, 1,
                                [](SeqImageOnDisk*) -> statusT { return 0; }, nullptr, 0),
                  0);
    }
};

// Stands in for "python3 -m cellpose": the image file holds the frame number; the outlines are
// a square that moves 3 pixels right per frame and a triangle that stays.
const char* kStubInterpreter = R"(#!/usr/bin/python3
import sys, os
a = sys.argv[1:]
if a[:1] == ['-c']:
    sys.exit(0)
if a[:2] == ['-m', 'cellpose'] and '--save_txt' in a and '--no_npy' in a:
    p = a[a.index('--image_path') + 1]
    frame = int(open(p).read().strip())
    s = 3 * frame
    with open(os.path.splitext(p)[0] + '_cp_outlines.txt', 'w') as f:
        f.write('%d,10,%d,10,%d,20,%d,20\n' % (10 + s, 20 + s, 20 + s, 10 + s))
        f.write('60,60,70,60,65,70\n')
    sys.exit(0)
sys.exit(2)
)";

QString writeStub(const QTemporaryDir& dir)
{
    const QString path = dir.path() + QStringLiteral("/stubpython");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(kStubInterpreter);
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

CellOutline square(int x, int y, int s) { return {{x, y}, {x + s, y}, {x + s, y + s}, {x, y + s}}; }

} // namespace

TEST(Cellpose, OutlineText)
{
    struct Case {
        const char* text;
        vec2<int> bin;
        std::vector<CellOutline> expect;
    };
    const Case cases[] = {
        {"1,2,3,4\n", {1, 1}, {}},                                             // two points: dropped
        {"1,2,3,4,5,6,7\n", {1, 1}, {{{1, 2}, {3, 4}, {5, 6}}}},               // the seventh ignored
        {"10,20,30,40,50,60", {2, 2}, {{{20, 40}, {60, 80}, {100, 120}}}},     // binned
        {"1,2,3,4,5,6 x 9,9\n7;8;9;10;11;12\n", {1, 1}, {{{1, 2}, {3, 4}, {5, 6}}, {{7, 8}, {9, 10}, {11, 12}}}},
        {"\n\n", {1, 1}, {}},
        // Punctuation outside ASCII separates as well; a space or a plus sign ends the line.
        {"1\u30012\u30013\u00b74\u20145\u20146\n", {1, 1}, {{{1, 2}, {3, 4}, {5, 6}}}},
        {"1,2,3,4,5,6\u00a07,8\n", {1, 1}, {{{1, 2}, {3, 4}, {5, 6}}}},
        {"1,2,3,4,5,6+7,8\n", {1, 1}, {{{1, 2}, {3, 4}, {5, 6}}}},
        // A point far outside any frame: the damaged line is dropped, never wrapped.
        {"99999999999,1,2,3,4,5", {1, 1}, {}},
        {"16777215,1,2,3,4,5", {1, 1}, {{{16777215, 1}, {2, 3}, {4, 5}}}},
        {"8388608,1,2,3,4,5", {2, 1}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellposeOutlinesFromText(QByteArray(c.text), c.bin), c.expect) << c.text;
    EXPECT_TRUE(cellposeOutlinesFromText(QByteArray("1,2,3,4,5,6\xff\xfe", 14), {1, 1}).empty());  // not UTF-8
    EXPECT_TRUE(seqImageReadPolygonFile(QStringLiteral("/nonexistent/x_cp_outlines.txt"), {1, 1}).empty());
}

TEST(Cellpose, ImportPolygonFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/cells.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("1,1,9,1,9,9\n20,20,30,20,30,30,20,30\n5,5\n");
    f.close();
    CellImage img(2);
    EXPECT_EQ(seqImageImportPolygonFile(&img, path), 2);
    ASSERT_EQ(img.roiList.count(), 2);
    EXPECT_TRUE(img.roiList.elementAt(1)->isPolygon);
    EXPECT_EQ(img.roiList.elementAt(1)->elements.elementAt(0)->outline.count(), 4);
}

TEST(Cellpose, GreedyLinkingByNearestCentroids)
{
    // Two current cells equally near one previous cell: the earlier one wins.
    {
        std::vector<CellposeCell> prev = cellposeCells({square(0, 0, 2)});
        prev[0].roi = 7;
        std::vector<CellposeCell> cur = cellposeCells({square(4, 0, 2), square(-4, 0, 2)});
        cellposeLink(prev, cur, 100);
        EXPECT_EQ(prev[0].link, 0);
        EXPECT_EQ(cur[0].roi, 7);
        EXPECT_EQ(cur[1].roi, -1);
    }
    // Two previous cells equally near their nearest free cell: the earlier links first; the
    // other takes the next nearest.
    {
        std::vector<CellposeCell> prev = cellposeCells({square(0, 0, 2), square(10, 0, 2)});
        prev[0].roi = 0;
        prev[1].roi = 1;
        std::vector<CellposeCell> cur = cellposeCells({square(5, 0, 2), square(30, 0, 2)});
        cellposeLink(prev, cur, 1000);
        EXPECT_EQ(cur[0].roi, 0);
        EXPECT_EQ(cur[1].roi, 1);
    }
    // The distance limit: equal links, beyond does not.
    struct Case {
        int dx;
        int64_t limit2;
        bool linked;
    };
    for (const Case c : {Case{20, 400, true}, Case{20, 399, false}, Case{0, 0, true}}) {
        std::vector<CellposeCell> prev = cellposeCells({square(0, 0, 2)});
        prev[0].roi = 3;
        std::vector<CellposeCell> cur = cellposeCells({square(c.dx, 0, 2)});
        cellposeLink(prev, cur, c.limit2);
        EXPECT_EQ(cur[0].roi == 3, c.linked) << c.dx << " " << c.limit2;
    }
}

TEST(Cellpose, RunTracksCellsThroughFramesWithAStandInInterpreter)
{
    QTemporaryDir dir;
    CellposeSettings s;
    s.interpreter = writeStub(dir);
    s.timeoutSec = 10;
    s.maxDistance = 5;
    CellImage img(5);
    std::vector<int64_t> done;
    std::vector<QString> written;
    const auto write = [&](int64_t f) {
        const QString p = dir.path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces) +
                          QStringLiteral(".tif");
        QFile file(p);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(qlonglong(f)));
        written.push_back(p);
        return p;
    };
    std::atomic<bool> stop{false};
    ASSERT_EQ(seqImageCellposeRun(&img, 0, 3, s, write, &stop, [&](int64_t f) { done.push_back(f); }), 0);
    EXPECT_EQ(done, (std::vector<int64_t>{0, 1, 2, 3}));
    ASSERT_EQ(img.roiList.count(), 2);  // the moving square and the triangle followed
    const Roi* moving = img.roiList.elementAt(0);
    ASSERT_EQ(moving->elements.count(), 4);
    EXPECT_EQ(moving->elements.elementAt(3)->outline.data()[0], vec2<double>(19, 10));
    EXPECT_EQ(img.roiList.elementAt(1)->elements.count(), 4);
    for (const QString& p : written)
        EXPECT_FALSE(QFile::exists(p)) << "image file left behind";
    // From a later first frame the cells link to the ROIs in effect there; a limit of 2 pixels
    // cannot follow the 3-pixel step, so the square becomes a new ROI.
    s.maxDistance = 2;
    ASSERT_EQ(seqImageCellposeRun(&img, 4, 4, s, write, &stop), 0);
    EXPECT_EQ(img.roiList.count(), 3);
    EXPECT_EQ(img.roiList.elementAt(1)->elements.count(), 5);  // the triangle went on
}

// Stands in for Cellpose to see how many frames are with it at once: each process notes in
// "log" how many are running as it starts; frame 0 waits (at most 15 s) until frame 1's process
// has ended, so frame 1 is done first. Outlines as kStubInterpreter's square.
namespace {
const char* const kCellposeOverlapStub = R"(#!/usr/bin/python3
import sys, os, time, glob
a = sys.argv[1:]
if a[:1] == ['-c']:
    sys.exit(0)
p = a[a.index('--image_path') + 1]
d = os.path.dirname(os.path.abspath(sys.argv[0]))
frame = int(open(p).read().strip())
open('%s/running-%d' % (d, frame), 'w').close()
running = len(glob.glob(d + '/running-*'))
with open(d + '/log', 'a') as f:
    f.write('start %d running %d\n' % (frame, running))
if frame == 0:
    for i in range(750):
        if os.path.exists(d + '/ended-1'):
            break
        time.sleep(0.02)
    else:
        with open(d + '/log', 'a') as f:
            f.write('frame 0 alone\n')
s = 3 * frame
with open(os.path.splitext(p)[0] + '_cp_outlines.txt', 'w') as f:
    f.write('%d,10,%d,10,%d,20,%d,20\n' % (10 + s, 20 + s, 20 + s, 10 + s))
os.remove('%s/running-%d' % (d, frame))
open('%s/ended-%d' % (d, frame), 'w').close()
)";
} // namespace

// The next frame goes to Cellpose while the one before is still with it, never more than two
// at once, and a frame done early still changes the ROIs only after the frames before it.
TEST(Cellpose, TwoFramesAreWithCellposeAtATimeAndRoisChangeInFrameOrder)
{
    QTemporaryDir dir;
    const QString stub = dir.path() + QStringLiteral("/overlappython");
    {
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kCellposeOverlapStub);
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    CellposeSettings s;
    s.interpreter = stub;
    s.timeoutSec = 30;
    s.maxDistance = 5;
    CellImage img(4);
    const auto write = [&](int64_t f) {
        const QString p = dir.path() + QStringLiteral("/frame%1.tif").arg(f);
        QFile file(p);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(qlonglong(f)));
        return p;
    };
    std::vector<int64_t> done;
    std::vector<int64_t> elementsSeen;
    std::atomic<bool> stop{false};
    ASSERT_EQ(seqImageCellposeRun(&img, 0, 3, s, write, &stop,
                                  [&](int64_t f) {
                                      done.push_back(f);
                                      elementsSeen.push_back(img.roiList.count() == 1
                                                                 ? img.roiList.elementAt(0)->elements.count()
                                                                 : -img.roiList.count());
                                  }),
              0);
    QFile log(dir.path() + QStringLiteral("/log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_FALSE(lines.contains(QStringLiteral("frame 0 alone"))) << lines.join(QLatin1Char('|')).toStdString();
    int started = 0;
    for (const QString& l : lines) {
        if (!l.startsWith(QStringLiteral("start ")))
            continue;
        ++started;
        EXPECT_LE(l.section(QLatin1Char(' '), 3, 3).toInt(), 2) << l.toStdString();
    }
    EXPECT_EQ(started, 4);
    EXPECT_EQ(done, (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(elementsSeen, (std::vector<int64_t>{1, 2, 3, 4}));
    ASSERT_EQ(img.roiList.count(), 1);
    for (int64_t k = 0; k < 4; ++k)
        EXPECT_EQ(img.roiList.elementAt(0)->elements.elementAt(k)->outline.data()[0], vec2<double>(10 + 3 * k, 10))
            << k;
}

TEST(Cellpose, MissingInterpreterOrModuleAnswers266)
{
    CellImage img(2);
    CellposeSettings s;
    s.interpreter = QStringLiteral("/nonexistent/python3");
    std::atomic<bool> stop{false};
    EXPECT_EQ(seqImageCellposeRun(&img, 0, 1, s, {}, &stop), 266);
    EXPECT_TRUE(currentErrorText().contains(QStringLiteral("could not be started")));
    s.interpreter = QStringLiteral("/usr/bin/python3");  // Debian's, without Cellpose
    EXPECT_EQ(cellposeAvailable(s), 266);
    EXPECT_TRUE(currentErrorText().contains(QStringLiteral("not installed")));
    EXPECT_EQ(img.roiList.count(), 0);
    // The arguments go to the process as they are: a path with quotes and spaces stays one.
    s.verbose = true;
    s.model = QStringLiteral("cyto2");
    EXPECT_EQ(cellposeArguments(s, QStringLiteral("/tmp/a b'c.tif")),
              (QStringList{"-m", "cellpose", "--image_path", "/tmp/a b'c.tif", "--save_txt", "--no_npy", "--diameter",
                           "30", "--verbose", "--pretrained_model", "cyto2"}));
}

// Closing the window freed the sequence under a running bridge, which went on writing its ROIs:
// the run now stops at its next step on the main thread.
TEST(Cellpose, RegressionSequenceClosedDuringARunIsNotTouched)
{
    QTemporaryDir dir;
    CellposeSettings s;
    s.interpreter = writeStub(dir);
    auto* img = new CellImage(4);
    int writes = 0;
    const auto write = [&](int64_t f) {
        ++writes;
        if (f == 1) {
            delete img;  // the window closed
            img = nullptr;
            return QString();
        }
        const QString p = dir.path() + QStringLiteral("/f%1.tif").arg(f);
        QFile file(p);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::number(qlonglong(f)));
        return p;
    };
    std::atomic<bool> stop{false};
    EXPECT_EQ(seqImageCellposeRun(img, 0, 3, s, write, &stop), 0);
    EXPECT_EQ(img, nullptr);
    EXPECT_EQ(writes, 2);
}

// What Cellpose prints (standard output and errors alike) goes to the installed output, the Log
// in the program, whether or not it wrote outlines.
TEST(Cellpose, ProcessOutputGoesToTheLog)
{
    QTemporaryDir dir;
    const QString stub = dir.path() + QStringLiteral("/talkingpython");
    {
        QFile f(stub);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/usr/bin/python3\n"
                "import sys, os\n"
                "p = sys.argv[sys.argv.index('--image_path') + 1]\n"
                "if 'none' in p:\n"
                "    sys.stderr.write('no model here\\n')\n"
                "    sys.exit(1)\n"
                "print('found 1 cell')\n"
                "open(os.path.splitext(p)[0] + '_cp_outlines.txt', 'w').write('1,1,5,1,5,5\\n')\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    CellposeSettings s;
    s.interpreter = stub;
    s.timeoutSec = 10;
    QStringList said;
    cellposeOutput() = [&said](const QString& t) { said << t; };
    std::vector<CellOutline> outlines;
    EXPECT_EQ(cellposeSegmentFile(s, dir.path() + QStringLiteral("/cells.tif"), {1, 1}, &outlines), 0);
    EXPECT_EQ(outlines.size(), 1u);
    EXPECT_EQ(cellposeSegmentFile(s, dir.path() + QStringLiteral("/none.tif"), {1, 1}, &outlines), 266);
    EXPECT_TRUE(outlines.empty());
    cellposeOutput() = nullptr;
    ASSERT_EQ(said.size(), 2);
    EXPECT_TRUE(said[0].contains(QStringLiteral("found 1 cell")));
    EXPECT_TRUE(said[1].contains(QStringLiteral("no model here")));
}

// Asking Python whether Cellpose is there may take a minute (a slow disk, a large environment):
// the menu never waits for it. The question goes to a worker once; until the answer comes the
// item is offered as the display allows, the answer then reaches the main thread, and every
// later validation and run takes the kept answer without asking again.
TEST(Cellpose, AvailabilityIsAskedOnceOffTheMainThreadAndKept)
{
    QTemporaryDir dir;
    const QString asked = dir.path() + QStringLiteral("/asked");
    const QString release = dir.path() + QStringLiteral("/release");
    struct Case {
        const char* name;
        int answer;
        bool enabledAfter;
    };
    for (const Case c : {Case{"there", 1, true}, Case{"missing", -1, false}}) {
        QFile::remove(asked);
        QFile::remove(release);
        const QString python = writeCellposeStandIn(dir.path(), QString::fromLatin1(c.name),
                                                    cellposeHeldBackAnswer(asked, release, c.answer == 1));
        CellposePythonScope scope(python);
        int heard = 0;
        cellposeAvailabilityKnown() = [&heard] { ++heard; };
        CellImage img(2);
        SeqOptionItemState st;
        ASSERT_TRUE(seqOptionMenuValidate(&img, 4057, &st));
        EXPECT_TRUE(st.enabled) << c.name;  // not yet known: as the display allows
        // The interpreter is now asked on a worker and holds its answer back: validation
        // returns all the same, with nothing known yet.
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return QFile::exists(asked); },
                                        dispatch_time(DISPATCH_TIME_NOW, int64_t(30) * NSEC_PER_SEC)));
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(seqOptionMenuValidate(&img, 4057, &st));
            EXPECT_TRUE(st.enabled) << c.name;
        }
        EXPECT_EQ(cellposeAvailability(python), 0);
        EXPECT_EQ(heard, 0);
        QFile(release).open(QIODevice::WriteOnly);
        ASSERT_TRUE(qvRunMainQueueUntil([&] { return heard > 0; },
                                        dispatch_time(DISPATCH_TIME_NOW, int64_t(60) * NSEC_PER_SEC)));
        EXPECT_EQ(heard, 1);
        EXPECT_EQ(cellposeAvailability(python), c.answer) << c.name;
        ASSERT_TRUE(seqOptionMenuValidate(&img, 4057, &st));
        EXPECT_EQ(st.enabled, c.enabledAfter) << c.name;
        EXPECT_EQ(st.toolTip, QStringLiteral("cellpose must be installed."));
        // A run takes the kept answer.
        CellposeSettings s;
        s.interpreter = python;
        std::atomic<bool> stop{false};
        int writes = 0;
        const statusT ran = seqImageCellposeRun(&img, 0, 0, s, [&](int64_t) { ++writes; return QString(); }, &stop);
        EXPECT_EQ(ran, c.answer == 1 ? 0 : 266) << c.name;
        EXPECT_EQ(writes, c.answer == 1 ? 1 : 0) << c.name;
        if (c.answer != 1) {
            EXPECT_TRUE(currentErrorText().contains(QStringLiteral("not installed")));
        }
        // Asked once for all of it.
        QFile f(asked);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("asked\n")) << c.name;
        cellposeAvailabilityKnown() = nullptr;
    }
}

// The window closed while Python was still asked whether Cellpose is there (the wait services
// the main queue): the run then touches nothing of the sequence and writes no frame.
TEST(Cellpose, RegressionSequenceClosedWhilePythonIsAskedIsNotTouched)
{
    QTemporaryDir dir;
    const QString release = dir.path() + QStringLiteral("/release");
    CellposeSettings s;
    s.interpreter = writeCellposeStandIn(dir.path(), QStringLiteral("python"),
                                         cellposeHeldBackAnswer(dir.path() + QStringLiteral("/asked"), release, true));
    auto* img = new CellImage(2);
    dispatch_async(dispatch_get_main_queue(), [&img, release]() {
        delete img;  // the window closed
        img = nullptr;
        QFile(release).open(QIODevice::WriteOnly);
    });
    int writes = 0;
    std::atomic<bool> stop{false};
    EXPECT_EQ(seqImageCellposeRun(img, 0, 1, s, [&](int64_t) { ++writes; return QString(); }, &stop), 0);
    EXPECT_EQ(img, nullptr);
    EXPECT_EQ(writes, 0);
}

// The dialog writes the defaults when it opens; a run that finds the time-out or the largest
// tracking distance missing reads 0 for it and leaves it missing.
TEST(Cellpose, RunReadsMissingTrackingDistanceAndTimeOutAsZero)
{
    const QString keys[] = {QStringLiteral("cellposeTimeoutSec"), QStringLiteral("cellposeMaxDistanceInTrack")};
    for (const QString& k : keys)
        Pref(k).setValue(QVariant());
    const CellposeSettings run = cellposeRunSettings();
    EXPECT_EQ(run.maxDistance, 0);
    EXPECT_EQ(run.timeoutSec, 0.0);
    for (const QString& k : keys)
        EXPECT_FALSE(Pref(k).value().isValid()) << k.toStdString();

    const CellposeSettings opened = loadCellposeSettings();
    EXPECT_EQ(opened.maxDistance, 20);
    EXPECT_EQ(opened.timeoutSec, 20.0);
    EXPECT_EQ(cellposeRunSettings().maxDistance, 20);
    Pref(keys[1]).setValue(7);
    EXPECT_EQ(cellposeRunSettings().maxDistance, 7);
}

// Opening writes the missing settings with their defaults, each as the kind of number it is:
// the time-out is a fraction of seconds, the diameter and the tracking distance whole pixels.
TEST(Cellpose, MissingSettingsAreWrittenWithTheirDefaultsAndKinds)
{
    struct Case {
        const char* key;
        QMetaType::Type kind;
        QVariant value;
    };
    const Case cases[] = {
        {"cellposeDiameter", QMetaType::Int, QVariant(30)},
        {"cellposeVerbose", QMetaType::Bool, QVariant(false)},
        {"cellposeTimeoutSec", QMetaType::Float, QVariant(20.0f)},
        {"cellposeMaxDistanceInTrack", QMetaType::Int, QVariant(20)},
        {"cellposeLeaveTerminalOpen", QMetaType::Bool, QVariant(false)},
    };
    for (const Case& c : cases)
        Pref(QString::fromLatin1(c.key)).setValue(QVariant());
    Pref(QStringLiteral("cellposePretrainedModel")).setValue(QVariant());
    (void)loadCellposeSettings();
    for (const Case& c : cases) {
        const QVariant v = Pref(QString::fromLatin1(c.key)).value();
        EXPECT_EQ(v.metaType().id(), int(c.kind)) << c.key;
        EXPECT_EQ(v, c.value) << c.key;
    }
    EXPECT_FALSE(Pref(QStringLiteral("cellposePretrainedModel")).value().isValid());
    for (const Case& c : cases)
        Pref(QString::fromLatin1(c.key)).setValue(QVariant());
}
