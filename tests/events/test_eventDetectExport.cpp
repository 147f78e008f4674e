// The detected events as tables (sheet names and scripts of the spreadsheet export, one text file
// per set read back by numpy), and the peak graph's traces: every event, their average against
// averages worked out by hand, the current event, the average as text, and the Igor Pro commands.

#include "events/eventDetectExport.h"

#include "tests/support/pythonPeer.h"
#include "core/pref.h"
#include "tests/sequence/plots/igorStandIn.h"

#include "tests/support/itxReader.h"
#include "tests/support/itxUnits.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <vector>

namespace {

// One point a millisecond (the base detector's time), values v[i].
class ExportDetector : public EventDetect {
public:
    std::vector<float> v, raw;
    QString id = QStringLiteral("AB12");
    std::vector<int64_t> ignored;
    QString unit;
    float valueAt(int64_t i) const override { return v[size_t(i)]; }
    QString valueUnit() const override { return unit; }
    float rawValueAt(int64_t i) const override { return raw.empty() ? v[size_t(i)] : raw[size_t(i)]; }
    int64_t pointCount() const override { return int64_t(v.size()); }
    bool hasData() const override { return true; }
    QString dataName() const override { return id; }
    bool isPointIgnored(int64_t i) const override
    {
        return std::find(ignored.begin(), ignored.end(), i) != ignored.end();
    }
};

void addExportEvent(EventDetectSet& set, int32_t peak)
{
    const int64_t n = set.events.count();
    ASSERT_EQ(0, set.events.resize(n + 1));
    EventDetectUnit u;
    u.isDetected = 1;
    u.startPos = std::max(peak - 1, 0);
    u.peakPos = peak;
    u.endPos = peak + 1;
    u.peakAmp = 2;
    *set.events.elementAt(n) = u;
}

// v[i] = i²: averages of events at different peaks are not those of any one event.
std::unique_ptr<ExportDetector> squaresDetector(int n, const std::vector<int32_t>& peaks)
{
    auto d = std::make_unique<ExportDetector>();
    for (int i = 0; i < n; ++i)
        d->v.push_back(float(i * i));
    d->sets[0].usesw = true;
    d->resultsValid = true;
    for (int32_t p : peaks)
        addExportEvent(d->sets[0], p);
    return d;
}

QString exportFileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

} // namespace

TEST(EventDetectExport, sheetNames)
{
    const QString id27 = QStringLiteral("abcdefghijkl0123456789ABCDE");   // 12 + 2 + 13 characters
    ASSERT_EQ(id27.size(), 27);
    const struct {
        QString id;
        int k;
        QString name;
    } cases[] = {
        {QStringLiteral("AB12"), 1, QStringLiteral("AB12(1)")},
        {QStringLiteral("abcdefghijkl0123456789ABCD"), 4, QStringLiteral("abcdefghijkl0123456789ABCD(4)")},   // 26
        {QStringLiteral("cell/1:a"), 2, QStringLiteral("cell_1_a(2)")},
        {QStringLiteral("50%d %@ x"), 1, QStringLiteral("50%d %@ x(1)")},
        {QStringLiteral("a\"b\\c[d]?*'"), 1, QStringLiteral("a_b_c_d____(1)")},
        {QString::fromUtf8("a\xEF\xBC\x8F" "b\xE2\x80\x99"), 1, QStringLiteral("a_b_(1)")},   // full-width slash, U+2019
        {QString(), 1, QStringLiteral("(1)")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eventExcelSheetName(c.id, c.k).toStdString(), c.name.toStdString()) << c.id.toStdString();
        EXPECT_LE(eventExcelSheetName(c.id, c.k).size(), 29);
    }
    // 27 characters or more: the first 12, "_", the last 13.
    EXPECT_EQ(eventExcelSheetName(id27, 3).toStdString(), "abcdefghijkl_23456789ABCDE(3)");
    EXPECT_EQ(eventExcelSheetName(id27 + QStringLiteral("XYZ"), 2).toStdString(), "abcdefghijkl_56789ABCDEXYZ(2)");
}

TEST(EventDetectExport, spreadsheetSheetsForSetsWithEvents)
{
    auto d = squaresDetector(30, {});
    d->sets[2].usesw = false;   // in use or not, a set with events is exported
    addExportEvent(d->sets[0], 5);
    addExportEvent(d->sets[2], 12);
    addExportEvent(d->sets[2], 20);
    const auto sheets = eventExcelSheets(*d);
    ASSERT_EQ(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].set, 1);
    EXPECT_EQ(sheets[0].name, QStringLiteral("AB12(1)"));
    EXPECT_EQ(sheets[1].set, 3);
    EXPECT_EQ(sheets[1].name, QStringLiteral("AB12(3)"));
    EXPECT_EQ(sheets[1].table, d->eventTableText(2));
    EXPECT_EQ(sheets[1].table.count(QLatin1Char('\n')), 3);   // header and two events

    // Only set 2 has events: one workbook, its sheet ending in (2).
    auto only2 = squaresDetector(30, {});
    addExportEvent(only2->sets[1], 7);
    const auto one = eventExcelSheets(*only2);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(one[0].name.endsWith(QStringLiteral("(2)")));
    EXPECT_EQ(eventExcelWorkbook(*only2).sheetCount(), 1);
}

// The workbook: a sheet per set with events, its table's numbers as number cells, written into
// the workbook folder under the data ID and opened.
TEST(EventDetectExport, spreadsheetWorkbookReadBackByOpenpyxl)
{
    HandOverFolders folders;
    SpreadsheetOpenerRecorder recorder;
    const QStringList& opened = recorder.opened;
    auto d = squaresDetector(30, {});
    addExportEvent(d->sets[0], 5);
    addExportEvent(d->sets[2], 12);
    addExportEvent(d->sets[2], 20);
    QString path;
    ASSERT_EQ(eventExportToExcel(*d, &path), 0);
    EXPECT_EQ(opened, QStringList{path});
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("AB12.xlsx"));
    const QString out = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                   "b = openpyxl.load_workbook(sys.argv[1])\n"
                                                   "print(b.sheetnames)\n"
                                                   "ws = b['AB12(3)']\n"
                                                   "print(ws.max_row, sum(isinstance(c.value, (int, float)) for r in ws.iter_rows() for c in r))"),
                                    {path});
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << out.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("['AB12(1)', 'AB12(3)']"));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("3 "))) << lines[1].toStdString();  // header and two events
    EXPECT_GT(lines[1].section(' ', 1).toInt(), 2);
    // No set with events: nothing written.
    auto empty = squaresDetector(30, {});
    ASSERT_EQ(eventExportToExcel(*empty, &path), 0);
    EXPECT_TRUE(path.isEmpty());
    EXPECT_EQ(folders.xlsxFiles().size(), 1);
}

TEST(EventDetectExport, quoteInDataIdCannotReachTheSheetName)
{
    auto d = squaresDetector(30, {5});
    d->id = QStringLiteral("x\" & (do shell script \"rm\") & \"");
    const auto sheets = eventExcelSheets(*d);
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_FALSE(sheets[0].name.contains(QLatin1Char('"')));
}

TEST(EventDetectExport, textFilesOnePerSetReadBackWithNumpy)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    auto d = squaresDetector(40, {5, 12, 20});
    for (int k = 1; k < 4; ++k) {
        d->sets[k].usesw = true;
        addExportEvent(d->sets[k], 10 + k);
    }
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("cell"));
    {   // an older document of the same name is replaced
        QFile old(base + QStringLiteral(".1.txt"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old contents that are longer than nothing\n");
    }
    ASSERT_EQ(eventExportTextFiles(*d, base), 0);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(exportFileText(base + QStringLiteral(".%1.txt").arg(k)), d->eventTableText(k - 1)) << k;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);   // no temporary left behind
    const QString out = pypeer::run(QStringLiteral("import sys, numpy as np\n"
                                                   "a = np.genfromtxt(sys.argv[1], delimiter='\\t', names=True)\n"
                                                   "print(len(a), ' '.join(repr(float(v)) for v in a['peak_frame']))\n"
                                                   ),
                                    {base + QStringLiteral(".1.txt")});
    const QStringList lines = out.split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 1) << out.toStdString();
    EXPECT_EQ(lines[0].toStdString(), "3 5.0 12.0 20.0");
}

TEST(EventDetectExport, textFileThatCannotBeWrittenStopsWithOne)
{
    auto d = squaresDetector(30, {5});
    QTemporaryDir dir;
    EXPECT_EQ(eventExportTextFiles(*d, dir.filePath(QStringLiteral("no such folder/cell"))), 1);
    // Without events nothing fails: each set's file holds its titles alone.
    auto none = squaresDetector(30, {});
    EXPECT_EQ(eventExportTextFiles(*none, dir.filePath(QStringLiteral("empty"))), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 4);
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(exportFileText(dir.filePath(QStringLiteral("empty.%1.txt").arg(k))).count(QLatin1Char('\n')), 1) << k;
}

// Regression: a link of an export's name was written through, so the file it points to (in
// another folder) was overwritten with the table; the link is replaced and that file stays.
TEST(EventDetectExport, RegressionLinkOfTheNameIsReplacedNotWrittenThrough)
{
    auto d = squaresDetector(30, {5, 12});
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("elsewhere")));
    const QString other = dir.filePath(QStringLiteral("elsewhere/notes.txt"));
    {
        QFile f(other);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("somebody's notes\n");
    }
    const QString base = dir.filePath(QStringLiteral("cell"));
    ASSERT_TRUE(QFile::link(other, base + QStringLiteral(".1.txt")));
    // A link that points nowhere is replaced as well.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone.txt")), base + QStringLiteral(".2.txt")));
    ASSERT_EQ(eventExportTextFiles(*d, base), 0);
    EXPECT_EQ(exportFileText(other), QStringLiteral("somebody's notes\n"));
    for (int k = 1; k <= 2; ++k) {
        const QString name = base + QStringLiteral(".%1.txt").arg(k);
        EXPECT_FALSE(QFileInfo(name).isSymLink()) << k;
        EXPECT_EQ(exportFileText(name), d->eventTableText(k - 1)) << k;
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("gone.txt"))));
}

// A folder of a document's name is not removed to make room: the export stops there with 1 and
// the folder keeps what it holds.
TEST(EventDetectExport, folderOfTheNameStaysAndStopsTheExport)
{
    auto d = squaresDetector(30, {5});
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("cell"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral(".2.txt/inner")));
    EXPECT_EQ(eventExportTextFiles(*d, base), 1);
    EXPECT_EQ(exportFileText(base + QStringLiteral(".1.txt")), d->eventTableText(0));   // written before it
    EXPECT_TRUE(QFileInfo(base + QStringLiteral(".2.txt/inner")).isDir());
    EXPECT_FALSE(QFileInfo::exists(base + QStringLiteral(".3.txt")));
}

// Regression: a set without events had no table at all, so a detector with events in one set
// wrote one text file where there are four sets; each set's file is written, the sets without
// events holding the same column titles and no row (numpy reads the names and no record).
TEST(EventDetectExport, RegressionEverySetGetsItsTextFile)
{
    QV_REQUIRE_PYTHON_MODULES("numpy");
    auto d = squaresDetector(40, {5, 12});
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("cell"));
    ASSERT_EQ(eventExportTextFiles(*d, base), 0);
    QStringList files = QDir(dir.path()).entryList(QDir::Files);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("cell.1.txt"), QStringLiteral("cell.2.txt"),
                                  QStringLiteral("cell.3.txt"), QStringLiteral("cell.4.txt")}));
    const QString out = pypeer::run(QStringLiteral("import sys, warnings, numpy as np\n"
                                                   "warnings.simplefilter('ignore')\n"
                                                   "for p in sys.argv[1:]:\n"
                                                   "    a = np.atleast_1d(np.genfromtxt(p, delimiter='\\t', names=True))\n"
                                                   "    n = 0 if a.size == 1 and np.isnan(a['peak_frame']).all() else len(a)\n"
                                                   "    print(n, ','.join(a.dtype.names))\n"),
                                    {base + QStringLiteral(".1.txt"), base + QStringLiteral(".2.txt"),
                                     base + QStringLiteral(".3.txt"), base + QStringLiteral(".4.txt")});
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << out.toStdString();
    const QString names = lines[0].section(QLatin1Char(' '), 1);
    EXPECT_EQ(lines[0].section(QLatin1Char(' '), 0, 0), QStringLiteral("2"));
    EXPECT_TRUE(names.contains(QStringLiteral("peak_frame"))) << names.toStdString();
    for (int k = 1; k < 4; ++k)
        EXPECT_EQ(lines[k], QStringLiteral("0 ") + names) << k;
}

// ---- the peak graph's traces ----

TEST(EventPeakTraces, averageOfAllEventsAgainstHandComputedValues)
{
    // Peaks at 5, 12 and 20 of v = i², two samples each side: the averages of
    // (9 100 324) (16 121 361) (25 144 400) (36 169 441) (49 196 484).
    auto d = squaresDetector(30, {5, 12, 20});
    d->selectedEvent = 1;
    EventPeakTraceOptions o;
    o.all = true;
    o.average = true;
    o.x0 = -2.5;   // trunc(2.5 / 1 ms): two samples before
    o.x1 = 2;
    std::vector<EventPeakPass> passes;
    QString text;
    ASSERT_EQ(eventPeakTraces(*d, o, &passes, &text), 0);
    ASSERT_EQ(passes.size(), 5u);
    // Drawing order: the events from last to first, the average, the current event.
    const EventPeakPass::Kind kinds[] = {EventPeakPass::Event, EventPeakPass::Event, EventPeakPass::Event,
                                         EventPeakPass::Average, EventPeakPass::Current};
    const int32_t events[] = {2, 1, 0, 1, 1};
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(passes[k].kind, kinds[k]) << k;
        EXPECT_EQ(passes[k].event, events[k]) << k;
        EXPECT_EQ(passes[k].x, (std::vector<double>{-2, -1, 0, 1, 2})) << k;
    }
    EXPECT_EQ(passes[0].y, (std::vector<double>{324, 361, 400, 441, 484}));
    EXPECT_EQ(passes[4].y, (std::vector<double>{100, 121, 144, 169, 196}));
    const double expected[] = {433.0 / 3, 498.0 / 3, 569.0 / 3, 646.0 / 3, 729.0 / 3};
    ASSERT_EQ(passes[3].y.size(), 5u);
    for (size_t j = 0; j < 5; ++j)
        EXPECT_NEAR(passes[3].y[j], expected[j], 1e-12) << j;
    // The text lists every point of the average, in order.
    QString want;
    for (size_t j = 0; j < 5; ++j)
        want += QString::asprintf("%f\t%f\t\n", double(j) - 2, expected[j]);
    EXPECT_EQ(text.toStdString(), want.toStdString());
}

TEST(EventPeakTraces, averageWithoutAllKeepsTheEventTracesEmpty)
{
    auto d = squaresDetector(30, {5, 12});
    EventPeakTraceOptions o;
    o.average = true;
    o.x0 = -1;
    o.x1 = 1;
    std::vector<EventPeakPass> passes;
    ASSERT_EQ(eventPeakTraces(*d, o, &passes, nullptr), 0);
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_TRUE(passes[0].y.empty());
    EXPECT_TRUE(passes[1].y.empty());
    EXPECT_EQ(passes[2].y, (std::vector<double>{(16 + 121) / 2.0, (25 + 144) / 2.0, (36 + 169) / 2.0}));
    EXPECT_EQ(passes[3].y, (std::vector<double>{16, 25, 36}));

    // Neither all nor average: the current event alone.
    o.average = false;
    ASSERT_EQ(eventPeakTraces(*d, o, &passes, nullptr), 0);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].kind, EventPeakPass::Current);
}

TEST(EventPeakTraces, edgesIgnoredPointsRawAndBaseline)
{
    // Peaks at 1 and 5, three samples before: the first event's trace starts at sample 0 (not
    // padded); the average's first point is covered by the second event only, and a point no
    // event covers is 0.
    auto d = squaresDetector(7, {1, 5});
    EventPeakTraceOptions o;
    o.average = true;
    o.all = true;
    o.x0 = -3;
    o.x1 = 2;
    std::vector<EventPeakPass> passes;
    ASSERT_EQ(eventPeakTraces(*d, o, &passes, nullptr), 0);
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[4 - 1].y, (std::vector<double>{0, 1, 4, 9}));         // current event 0: samples 0..3
    EXPECT_EQ(passes[4 - 1].x, (std::vector<double>{-1, 0, 1, 2}));
    // offsets -3..2: event 0 covers i = 0..3 at offsets -1..2, event 1 i = 2..6 at -3..1
    EXPECT_EQ(passes[2].y, (std::vector<double>{4, 9, (16 + 0) / 2.0, (25 + 1) / 2.0, (36 + 4) / 2.0, 9}));
    EXPECT_EQ(passes[2].x, (std::vector<double>{-3, -2, -1, 0, 1, 2}));

    // Ignored samples and the raw trace; the fixed baseline subtracted.
    d->ignored = {2};
    d->raw = {10, 11, 12, 13, 14, 15, 16};
    d->baseline.baselineMethod = 3;
    d->baseline.fixedBaselineVal = 10;
    o = EventPeakTraceOptions{};
    o.raw = true;
    o.baselineCorrection = true;
    o.x0 = -1;
    o.x1 = 1;
    ASSERT_EQ(eventPeakTraces(*d, o, &passes, nullptr), 0);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].y, (std::vector<double>{0, 1}));
    EXPECT_EQ(passes[0].x, (std::vector<double>{-1, 0}));
}

TEST(EventPeakTraces, noEventIs256)
{
    auto d = squaresDetector(10, {});
    std::vector<EventPeakPass> passes;
    EXPECT_EQ(eventPeakTraces(*d, {}, &passes, nullptr), 256);
    auto e = squaresDetector(10, {3});
    e->selectedEvent = 1;
    EXPECT_EQ(eventPeakTraces(*e, {}, &passes, nullptr), 256);
    e->selectedEvent = 0;
    e->selectedSet = 4;
    EXPECT_EQ(eventPeakTraces(*e, {}, &passes, nullptr), 256);
    EXPECT_TRUE(passes.empty());
}

TEST(EventPeakTraces, hugeScaleDoesNotSizeAHugeAverage)
{
    auto d = squaresDetector(10, {3, 6});
    EventPeakTraceOptions o;
    o.average = true;
    o.x0 = -1e30;
    o.x1 = std::numeric_limits<double>::infinity();
    std::vector<EventPeakPass> passes;
    ASSERT_EQ(eventPeakTraces(*d, o, &passes, nullptr), 0);
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[2].y.size(), 21u);   // at most the data's length on each side
    EXPECT_EQ(passes[3].y.size(), 10u);   // the whole trace
}

// A time axis zoomed to one side of the peak: the traces, and with them the average copied as
// text, cover the shown range only, not the stretch between the peak and that range.
TEST(EventPeakTraces, RegressionRangeBesideThePeakStartsAtItsOwnEnd)
{
    auto d = squaresDetector(30, {12});
    const struct {
        double x0, x1;
        std::vector<double> x;
    } cases[] = {
        {2, 4, {2, 3, 4}},         // after the peak: samples 14 … 16
        {-4, -2, {-4, -3, -2}},    // before it: samples 8 … 10
        {1.5, 3.7, {1, 2, 3}},     // whole samples toward the peak at each end
    };
    for (const auto& c : cases) {
        EventPeakTraceOptions o;
        o.average = true;
        o.x0 = c.x0;
        o.x1 = c.x1;
        std::vector<EventPeakPass> passes;
        QString text;
        ASSERT_EQ(eventPeakTraces(*d, o, &passes, &text), 0);
        ASSERT_EQ(passes.size(), 3u);
        QString want;
        std::vector<double> squares;
        for (double x : c.x) {
            squares.push_back((12 + x) * (12 + x));
            want += QString::asprintf("%f\t%f\t\n", x, squares.back());
        }
        for (size_t k = 1; k < 3; ++k) {
            EXPECT_EQ(passes[k].x, c.x) << c.x0 << " " << k;
            EXPECT_EQ(passes[k].y, squares) << c.x0 << " " << k;
        }
        EXPECT_EQ(text.toStdString(), want.toStdString()) << c.x0;
    }
}

TEST(EventPeakTraces, igorWaveNamesAndCommands)
{
    EventPeakPass cur, mean, ev;
    mean.kind = EventPeakPass::Average;
    ev.kind = EventPeakPass::Event;
    ev.event = 6;
    const QString id = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(eventPeakIgorWaveName(id, cur, false).toStdString(), "abcdefghijklmnopqrst_smooth");
    EXPECT_EQ(eventPeakIgorWaveName(QStringLiteral("c1"), cur, true).toStdString(), "c1_raw");
    EXPECT_EQ(eventPeakIgorWaveName(QStringLiteral("c1"), mean, true).toStdString(), "c1_mean");
    EXPECT_EQ(eventPeakIgorWaveName(QStringLiteral("c1"), ev, false).toStdString(), "c1_7");
    const QStringList cmds = eventPeakIgorCommands({QStringLiteral("c1_7"), QStringLiteral("c1_mean"), QStringLiteral("c1_smooth")},
                                                   {{32768, 32768, 32768}, {0, 0, 65535}, {0, 0, 0}});
    EXPECT_EQ(cmds, (QStringList{QStringLiteral("Display c1_7; ModifyGraph rgb=(32768,32768,32768)"),
                                 QStringLiteral("AppendToGraph c1_mean; ModifyGraph rgb(c1_mean)=(0,0,65535)"),
                                 QStringLiteral("AppendToGraph c1_smooth; ModifyGraph rgb(c1_smooth)=(0,0,0)")}));
}

// ---- the detection overlay in an Igor Pro graph ----

TEST(EventIgorOverlay, nothingShownSendsNothing)
{
    auto d = squaresDetector(10, {});
    EXPECT_TRUE(eventDetectIgorOverlay(*d, QStringLiteral("w"), 1, false, false).empty());
    EXPECT_EQ(eventDetectAppendToIgorGraph(*d, QStringLiteral("w"), 1), 0);   // both preferences off when missing
}

namespace {

// The detector of the EventIgorOverlay tests: a fixed baseline of -60, set 1 (noise threshold 3 ×
// 0.5) with one event at point 2, set 3 (threshold 0) without events; both lines shown.
std::unique_ptr<ExportDetector> overlayDetector()
{
    auto d = squaresDetector(4, {2});
    d->baseline.baselineMethod = 3;
    d->baseline.fixedBaselineVal = -60;
    d->baseline.stdev = 0.5f;
    d->dispMode = 1;
    d->sets[0].trigNoise = true;
    d->sets[0].detectThresReal = 3;
    d->sets[0].col = RGBColor{61440, 0, 0};
    d->sets[2].usesw = true;
    d->sets[2].col = RGBColor{0, 1, 2};
    d->sets[2].detectThresReal = 0;
    return d;
}

} // namespace

TEST(EventIgorOverlay, fixedBaselineNoiseThresholdAndPeaks)
{
    // trigMode 2, threshold 3, noise 0.5: the threshold lies 1.5 above the fixed baseline of -60,
    // and the markers are offset by 1.5; sets 1 and 3 share the one baseline wave.
    auto d = overlayDetector();
    const auto items = eventDetectIgorOverlay(*d, QStringLiteral("tr"), 1000, true, true);
    ASSERT_EQ(items.size(), 4u);   // baseline, threshold and peaks of set 1; threshold of set 3
    EXPECT_EQ(items[0].waves[0].name, QStringLiteral("tr_base"));
    EXPECT_EQ(items[0].waves[0].values, std::vector<float>(4, -60.0f));
    EXPECT_DOUBLE_EQ(items[0].waves[0].dx, 1.0);   // 1 ms in milliseconds
    EXPECT_DOUBLE_EQ(items[0].waves[0].x0, 1.0);
    EXPECT_EQ(items[0].commands,
              (QStringList{QStringLiteral("AppendToGraph tr_base; ModifyGraph rgb(tr_base)=(24576,24576,24576),lsize(tr_base)=0.100000"),
                           QStringLiteral("ModifyGraph lStyle(tr_base)=2")}));
    EXPECT_EQ(items[1].waves[0].name, QStringLiteral("tr_thres1"));
    EXPECT_EQ(items[1].waves[0].values, std::vector<float>(4, -58.5f));
    EXPECT_EQ(items[1].commands[0],
              QStringLiteral("AppendToGraph tr_thres1; ModifyGraph rgb(tr_thres1)=(61440,0,0),lsize(tr_thres1)=0.100000"));
    ASSERT_EQ(items[2].waves.size(), 2u);
    EXPECT_EQ(items[2].waves[0].name, QStringLiteral("tr_pkpos1"));
    EXPECT_EQ(items[2].waves[0].values, std::vector<float>{2.0f});   // point 2 = 2 ms
    EXPECT_EQ(items[2].waves[1].values, std::vector<float>{2.0f - 60.0f});
    EXPECT_EQ(items[2].commands,
              (QStringList{QStringLiteral("AppendToGraph tr_pkval1 vs tr_pkpos1; ModifyGraph rgb(tr_pkval1)=(61440,0,0)"),
                           QStringLiteral("ModifyGraph mode(tr_pkval1)=3,marker(tr_pkval1)=22,mrkThick(tr_pkval1)=0.1, "
                                          "offset(tr_pkval1)={0,1.500000}")}));
    EXPECT_EQ(items[3].set, 3);
    EXPECT_EQ(items[3].waves[0].name, QStringLiteral("tr_thres3"));
    EXPECT_EQ(items[3].waves[0].values, std::vector<float>(4, -60.0f));
    // Without Igor Pro the overlay (the markers alone: both line preferences are off) is handed
    // over as one Igor Text file: the waves, then their commands, set by set.
    HandOverFolders folders;
    EXPECT_EQ(eventDetectAppendToIgorGraph(*d, QStringLiteral("tr"), 1000), 0);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(QFileInfo(files[0]).fileName(), QStringLiteral("tr.itx"));
    const ItxFile f = readItxFile(files[0]);
    ASSERT_TRUE(f.valid) << f.error;
    ASSERT_NE(f.wave("tr_pkpos1"), nullptr);
    EXPECT_EQ(f.wave("tr_pkpos1")->values, std::vector<double>{2.0});
    EXPECT_EQ(f.wave("tr_thres3"), nullptr) << "the lines are off: the markers alone";
    EXPECT_NE(std::find(f.commands.begin(), f.commands.end(),
                        "AppendToGraph tr_pkval1 vs tr_pkpos1; ModifyGraph rgb(tr_pkval1)=(61440,0,0)"),
              f.commands.end());
}

TEST(EventIgorOverlay, ownBaselinesEachSentAndPeaksReversed)
{
    // Straight baselines under each event (no shared one), sets 1 and 3: "b_base" and "b_base3".
    auto d = squaresDetector(400, {100, 200, 300});
    d->dispMode = 2;
    d->baseline.baselineMethod = 1;
    d->sets[0].detectThresReal = -2;
    d->sets[2].usesw = true;
    for (int s : {0, 2}) {
        ASSERT_EQ(0, d->sets[s].ownBaseline.resize(400));
        for (int64_t i = 0; i < 400; ++i)
            *d->sets[s].ownBaseline.elementAt(i) = float(s);
    }
    const auto items = eventDetectIgorOverlay(*d, QStringLiteral("b"), 1000, true, false);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].waves[0].name, QStringLiteral("b_base"));
    EXPECT_EQ(items[1].waves[0].name, QStringLiteral("b_pkpos1"));
    EXPECT_EQ(items[1].waves[0].values, (std::vector<float>{300, 200, 100}));
    EXPECT_EQ(items[1].commands[1], QStringLiteral("ModifyGraph mode(b_pkval1)=3,marker(b_pkval1)=6,mrkThick(b_pkval1)=0.1, "
                                                   "offset(b_pkval1)={0,-2.000000}"));
    EXPECT_EQ(items[2].waves[0].name, QStringLiteral("b_base3"));
    EXPECT_EQ(items[2].waves[0].values, std::vector<float>(400, 2.0f));
    // An own baseline shorter than the trace is not sent.
    ASSERT_EQ(0, d->sets[2].ownBaseline.resize(10));
    EXPECT_EQ(eventDetectIgorOverlay(*d, QStringLiteral("b"), 1000, true, false).size(), 2u);
}

namespace {

// Igor Pro's part, with every step it was asked for in order: "load <wave>" or the command.
struct OverlayIgor : SeqIgorStandIn {
    QStringList steps;
    std::function<statusT(const QString&)> fail;   // a status for a command, 0 to carry it out
    OverlayIgor()
    {
        Pref(QStringLiteral("DialogEventDetect_showBaseline")).setValue(true);
        Pref(QStringLiteral("DialogEventDetect_showThres")).setValue(true);
        const auto load = igor.onLoad;
        igor.onLoad = [this, load](const QString& path) {
            load(path);
            steps << QStringLiteral("load ") + waves.back().name;
        };
        igor.reply = [this](const QString& c) -> statusT {
            if (c.startsWith(QStringLiteral("LoadWave")))
                return -1;
            steps << c;
            const statusT st = fail ? fail(c) : 0;
            return st != 0 ? st : -1;
        };
    }
    ~OverlayIgor()
    {
        Pref(QStringLiteral("DialogEventDetect_showBaseline")).setValue(QVariant());
        Pref(QStringLiteral("DialogEventDetect_showThres")).setValue(QVariant());
    }
};

} // namespace

// With Igor Pro there: every item's waves, then its append and its style, set by set.
TEST(EventIgorOverlay, appendingSendsEachItemsWavesThenItsCommands)
{
    OverlayIgor s;
    auto d = overlayDetector();
    ASSERT_EQ(eventDetectAppendToIgorGraph(*d, QStringLiteral("tr"), 1000), 0);
    EXPECT_EQ(s.steps,
              (QStringList{
                  QStringLiteral("load tr_base"),
                  QStringLiteral("AppendToGraph tr_base; ModifyGraph rgb(tr_base)=(24576,24576,24576),lsize(tr_base)=0.100000"),
                  QStringLiteral("ModifyGraph lStyle(tr_base)=2"),
                  QStringLiteral("load tr_thres1"),
                  QStringLiteral("AppendToGraph tr_thres1; ModifyGraph rgb(tr_thres1)=(61440,0,0),lsize(tr_thres1)=0.100000"),
                  QStringLiteral("ModifyGraph lStyle(tr_thres1)=2"),
                  QStringLiteral("load tr_pkpos1"),
                  QStringLiteral("load tr_pkval1"),
                  QStringLiteral("AppendToGraph tr_pkval1 vs tr_pkpos1; ModifyGraph rgb(tr_pkval1)=(61440,0,0)"),
                  QStringLiteral("ModifyGraph mode(tr_pkval1)=3,marker(tr_pkval1)=22,mrkThick(tr_pkval1)=0.1, "
                                 "offset(tr_pkval1)={0,1.500000}"),
                  QStringLiteral("load tr_thres3"),
                  QStringLiteral("AppendToGraph tr_thres3; ModifyGraph rgb(tr_thres3)=(0,1,2),lsize(tr_thres3)=0.100000"),
                  QStringLiteral("ModifyGraph lStyle(tr_thres3)=2"),
              }));
    // The waves as Igor Pro reads them: the lines from x = dx on, one point a millisecond.
    ASSERT_EQ(s.waves.size(), 5u);
    EXPECT_EQ(s.waves[0].values, std::vector<float>(4, -60.0f));
    EXPECT_DOUBLE_EQ(s.waves[0].header.xDelta, 1.0);
    EXPECT_DOUBLE_EQ(s.waves[0].header.xOffset, 1.0);
    EXPECT_EQ(s.waves[1].values, std::vector<float>(4, -58.5f));
    EXPECT_EQ(s.waves[2].values, std::vector<float>{2.0f});
    EXPECT_EQ(s.waves[3].values, std::vector<float>{2.0f - 60.0f});
    EXPECT_EQ(s.waves[4].values, std::vector<float>(4, -60.0f));
}

// The markers of a trace in µV, handed over as Igor Text: the unit went into the wave as UTF-8
// bytes, which the hand-over reads as Latin-1, so Python (as Igor Pro) read "ÂµV".
TEST(EventIgorOverlay, RegressionAUnitOutsideAsciiReachedIgorGarbled)
{
    auto d = overlayDetector();
    d->unit = QStringLiteral("\u00b5V");
    HandOverFolders folders;
    ASSERT_EQ(eventDetectAppendToIgorGraph(*d, QStringLiteral("tr"), 1000), 0);
    const QStringList files = folders.itxFiles();
    ASSERT_EQ(files.size(), 1);
    const ItxUnits units = readItxUnitsWithPython(files[0]);
    ASSERT_TRUE(units.error.isEmpty()) << units.error.toStdString();
    EXPECT_EQ(units.data.value(QStringLiteral("tr_pkval1")).toStdString(), "\xc2\xb5V");
}

// A failed baseline skips its set's threshold but not its peaks, and the set goes on to the next
// when its last step succeeded; a set whose last step failed ends the call with that status.
TEST(EventIgorOverlay, aFailedStepSkipsWhatDependsOnIt)
{
    {
        OverlayIgor s;
        s.fail = [](const QString& c) { return c.startsWith(QStringLiteral("AppendToGraph tr_base")) ? 300 : 0; };
        auto d = overlayDetector();
        EXPECT_EQ(eventDetectAppendToIgorGraph(*d, QStringLiteral("tr"), 1000), 0);
        EXPECT_EQ(s.names(), (QStringList{"tr_base", "tr_pkpos1", "tr_pkval1", "tr_thres3"}));
        EXPECT_FALSE(s.steps.contains(QStringLiteral("ModifyGraph lStyle(tr_base)=2")));
    }
    {
        OverlayIgor s;
        s.fail = [](const QString& c) { return c.startsWith(QStringLiteral("ModifyGraph mode(tr_pkval1)")) ? 301 : 0; };
        auto d = overlayDetector();
        EXPECT_EQ(eventDetectAppendToIgorGraph(*d, QStringLiteral("tr"), 1000), 301);
        EXPECT_EQ(s.names(), (QStringList{"tr_base", "tr_thres1", "tr_pkpos1", "tr_pkval1"}));
    }
    {
        // Igor Pro gone: the first wave finds none, and nothing is sent.
        OverlayIgor s;
        s.igor.installed = false;
        auto d = overlayDetector();
        EXPECT_EQ(eventDetectAppendToIgorGraph(*d, QStringLiteral("tr"), 1000), 266);
        EXPECT_EQ(currentErrorText(), QStringLiteral("Igor Pro is not found in this computer."));
        EXPECT_TRUE(s.igor.commands.isEmpty());
    }
}
