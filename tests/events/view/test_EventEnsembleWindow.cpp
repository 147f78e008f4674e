// The event-ensemble window, headless: opening a saved ensemble shows its experiments, counts
// and settings; damaged files give their status and no window; saving and closing follow the
// unsaved-changes rules.
#include <gtest/gtest.h>

#include "tests/support/alertRecorder.h"

#include "events/view/EventEnsembleBrowser.h"
#include "events/view/EventEnsembleController.h"
#include "ui/MyDataBrowser.h"
#include "ui/SlideTextEditNS.h"
#include "events/eventEnsemble.h"
#include "core/pref.h"
#include "events/view/EventEnsemblePlotController.h"
#include "events/eventEnsemblePlot.h"
#include "events/eventEnsembleClusterAnalysis.h"
#include "scripting/spreadsheet.h"
#include "tests/support/pythonPeer.h"

#include <QTimer>
#include <QColorDialog>
#include <QDir>
#include <QToolButton>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

namespace {

using Alerts = AlertRecorder;

std::shared_ptr<EventEnsembleDetectSet> setOf(const QString& name, std::initializer_list<double> times)
{
    auto s = std::make_shared<EventEnsembleDetectSet>();
    s->name = name;
    s->yunitTitle = "mV";
    for (double t : times)
        s->events.push_back(std::make_shared<EventEnsembleEvent>(QVariantMap{{"lapseSec", t}, {"peakVal", t}}));
    return s;
}

// One experiment of 10 s with a boundary at 4 s; channel "ad" with two sets (events at 1, 3, 6
// and at 5), channel "im" with one set (events at 2, 7, 8). Ensemble sets: ad[1], ad[2], im.
QUrl writeFixture(const QTemporaryDir& dir, const QString& name)
{
    EventEnsemble e;
    auto x = std::make_shared<EventEnsembleExp>();
    x->name = "cell A";
    x->totalDurationSec = 10;
    x->periods = {4.0};
    auto cell = std::make_shared<EventEnsembleCell>();
    auto ad = std::make_shared<EventEnsembleChan>();
    ad->dict = {{"dataTypeID", "ad"}, {"name", "Vm"}};
    ad->hasDict = true;
    ad->detectSets = {setOf("event detect set[1]", {1, 3, 6}), setOf("event detect set[2]", {5})};
    auto im = std::make_shared<EventEnsembleChan>();
    im->dict = {{"dataTypeID", "im"}, {"name", "F/F0"}};
    im->hasDict = true;
    im->detectSets = {setOf("event detect set[1]", {2, 7, 8})};
    cell->channels.insert("ad", ad);
    cell->channels.insert("im", im);
    x->cells.push_back(cell);
    e.addExp(x);
    e.waveformParams.insert("alignMethod", 2);
    e.waveformParams.insert("isBaselineSubtraction", false);
    const QUrl url = QUrl::fromLocalFile(dir.filePath(name));
    EXPECT_EQ(e.writeFile(url), 0);
    return url;
}

void flush()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

class EventEnsembleWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    void TearDown() override
    {
        EventEnsembleController::setSaveQuestion({});
        EventEnsembleController::setSavePanel({});
        flush();
    }
    // The save question answered with `answer` as it stands when asked, each question kept in
    // `asked` as its text and 1 or 0 for a Cancel button.
    static void answerSaveQuestions(QStringList& asked, const statusT& answer)
    {
        EventEnsembleController::setSaveQuestion([&asked, &answer](const QString& text, bool cancel) {
            asked << QStringLiteral("%1 %2").arg(text).arg(cancel ? 1 : 0);
            return answer;
        });
    }
    // Closes without questions and lets the controller go.
    static void closeWindow(EventEnsembleController* c)
    {
        QPointer<EventEnsembleController> p(c);
        c->ensemble()->isDirty = false;
        c->window()->closeNS();
        flush();
        EXPECT_TRUE(p.isNull());
    }
    static QString cell(EventEnsembleController* c, uint64_t id, uint32_t property)
    {
        QVariant v;
        EXPECT_EQ(c->browser()->itemData(id, property, &v, false), 0);
        return v.toString();
    }
};

} // namespace

TEST_F(EventEnsembleWindow, OpensAFileWithItsOutlineAndSummary)
{
    const QUrl url = writeFixture(dir, "ensemble.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->window());
    EXPECT_TRUE(c->window()->isVisible());
    EXPECT_EQ(c->window()->title(), "ensemble");
    EXPECT_EQ(c->ensemble()->ensembleController, c);
    EXPECT_EQ(c->totalEventN()->text(), "total events: [2, 1] [0, 1] [1, 2]");
    EXPECT_EQ(EventEnsembleController::eventString(c->ensemble()), "[2, 1] [0, 1] [1, 2]");

    using B = EventEnsembleBrowser;
    EventEnsembleExp* x = c->ensemble()->exps[0].get();
    ASSERT_EQ(c->browser()->root->numberOfChildren(), 1);
    const uint64_t xid = c->browser()->idOf(x);
    EXPECT_EQ(cell(c, xid, B::kTitle), "cell A");
    EXPECT_EQ(cell(c, xid, B::kRoiN), "1");
    EXPECT_EQ(cell(c, xid, B::kEnd1), "4 s");
    EXPECT_EQ(cell(c, xid, B::kEnd2), "10 s");
    EXPECT_EQ(cell(c, xid, B::kEnd3), "-");
    EXPECT_EQ(cell(c, xid, B::kAllEnd), "10 s");

    // Expanding the experiment shows its channels; a channel with one set shows that set's counts
    // (its own set, not the first of the ensemble).
    c->browser()->containerOpened(xid);
    const auto& channels = x->cells[0]->channels;
    const uint64_t adID = c->browser()->idOf(channels["ad"].get());
    const uint64_t imID = c->browser()->idOf(channels["im"].get());
    EXPECT_EQ(cell(c, imID, B::kTitle), "F/F0");
    EXPECT_EQ(cell(c, imID, B::kEnd1), "1");
    EXPECT_EQ(cell(c, imID, B::kEnd2), "2");
    EXPECT_EQ(cell(c, imID, B::kEnd3), "-");
    EXPECT_EQ(cell(c, imID, B::kAllEnd), "3");
    EXPECT_EQ(cell(c, adID, B::kTitle), "Vm");
    EXPECT_EQ(cell(c, adID, B::kEnd1), "");
    c->browser()->containerOpened(adID);
    const uint64_t set2ID = c->browser()->idOf(channels["ad"]->detectSets[1].get());
    EXPECT_EQ(cell(c, set2ID, B::kTitle), "event detect set[2]");
    EXPECT_EQ(cell(c, set2ID, B::kEnd1), "0");
    EXPECT_EQ(cell(c, set2ID, B::kEnd2), "1");

    // Controls: three sets, two periods.
    EXPECT_EQ(c->periodNameField(0)->text(), "period 1");
    EXPECT_TRUE(c->periodCheckbox(1)->isEnabled());
    EXPECT_FALSE(c->periodCheckbox(2)->isEnabled());
    EXPECT_EQ(c->eventSetNameField(2)->text(), "im");
    EXPECT_TRUE(c->eventSetNameField(2)->isEnabled());
    EXPECT_FALSE(c->eventSetLabel(3)->isEnabled());
    EXPECT_FALSE(c->maxAmpThresField(3)->isEnabled());
    EXPECT_TRUE(c->freqFilterEventSetPopup()->isEnabled());
    EXPECT_EQ(c->freqFilterEventSetPopup()->count(), 3);
    // Alignment on the baseline without baseline subtraction falls back to method 1.
    EXPECT_EQ(c->ensemble()->waveformParams.value("alignMethod").toInt(), 1);
    EXPECT_FALSE(c->ensemble()->isDirty);
    closeWindow(c);
}

// A period's end is edited in the cell that shows it as "4 s": the number the text starts with is
// the end, so a user who keeps the unit (or types one) sets the end typed rather than 0, which
// would read as the recording's end.
TEST_F(EventEnsembleWindow, PeriodEndCellsReadTheNumberTheTextStartsWith)
{
    const QUrl url = writeFixture(dir, "ends.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    using B = EventEnsembleBrowser;
    EventEnsembleExp* x = c->ensemble()->exps[0].get();
    const uint64_t xid = c->browser()->idOf(x);
    const struct Case {
        const char* typed;
        double end;
        const char* shown;
    } cases[] = {{"7 s", 7, "7 s"},          {"6.5", 6.5, "6.5 s"},       {" 3 s", 3, "3 s"},
                 {"2.5e0s", 2.5, "2.5 s"},   {"-1 s", -1, "10 s"},        {"8.25 sec", 8.25, "8.25 s"},
                 {"s", 0, "10 s"},           {"", 0, "10 s"}};
    for (const Case& k : cases) {
        QVariant typed = QString::fromUtf8(k.typed);
        ASSERT_EQ(c->browser()->itemData(xid, B::kEnd1, &typed, true), 0) << k.typed;
        ASSERT_FALSE(x->periods.isEmpty()) << k.typed;
        EXPECT_DOUBLE_EQ(x->periods[0].toDouble(), k.end) << k.typed;
        EXPECT_EQ(cell(c, xid, B::kEnd1).toStdString(), k.shown) << k.typed;
    }
    // The unit kept on the second end too; "inf" leaves the ends as they were.
    QVariant typed = QStringLiteral("9 s");
    ASSERT_EQ(c->browser()->itemData(xid, B::kEnd2, &typed, true), 0);
    EXPECT_EQ(x->periods, (QVariantList{0.0, 9.0}));
    typed = QStringLiteral("inf s");
    ASSERT_EQ(c->browser()->itemData(xid, B::kEnd2, &typed, true), 0);
    EXPECT_EQ(x->periods, (QVariantList{0.0, 9.0}));
    closeWindow(c);
}

TEST_F(EventEnsembleWindow, DamagedOrMissingFilesGiveTheirStatusAndNoWindow)
{
    const QUrl good = writeFixture(dir, "good.events");
    QFile in(good.toLocalFile());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"truncated.events", bytes.left(bytes.size() / 3)}, {"text.events", "hello"}, {"empty.events", ""}};
    // (Windows of earlier tests may still be going while this one runs: what counts is that no
    // window came.)
    QList<QPointer<QWidget>> windowsBefore;
    for (QWidget* w : QApplication::topLevelWidgets())
        windowsBefore << w;
    for (const Case& k : cases) {
        QFile f(dir.filePath(k.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(k.bytes);
        f.close();
        Alerts alerts;
        EXPECT_EQ(EventEnsembleController::initWithURL(QUrl::fromLocalFile(f.fileName())), nullptr) << k.name;
        EXPECT_EQ(alerts.texts.size(), 1) << k.name;
    }
    Alerts alerts;
    EXPECT_EQ(EventEnsembleController::initWithURL(QUrl::fromLocalFile(dir.filePath("missing.events"))), nullptr);
    EXPECT_EQ(alerts.texts.size(), 1);
    flush();
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_TRUE(std::any_of(windowsBefore.begin(), windowsBefore.end(), [w](const QPointer<QWidget>& b) { return b == w; }))
            << "a window came: " << w->windowTitle().toStdString();
}

TEST_F(EventEnsembleWindow, EditsMarkDirtyAndSavingWritesThem)
{
    const QUrl url = writeFixture(dir, "edit.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    c->periodNameField(1)->setText("drug");
    c->periodNameChanged(c->periodNameField(1));
    c->eventSetNameField(0)->setText("fast");
    c->detectSetNameChanged(c->eventSetNameField(0));
    // A threshold of 5 on the first set keeps the events whose peak is at least 5 (the peak
    // values equal the times here): only the one at 6.
    c->maxAmpThresField(0)->setText("5");
    c->performAction("action:", c->maxAmpThresField(0));
    EXPECT_EQ(c->totalEventN()->text(), "total events: [0, 1] [0, 1] [1, 2]");
    c->periodCheckbox(1)->setChecked(false);
    c->freqFilterPeriodPopup()->setCurrentIndex(1);
    EXPECT_EQ(Pref("EventEnsemble_freqFilterWhichPeriod").value().toInt(), 1);
    EXPECT_TRUE(c->ensemble()->isDirty);

    const QUrl saved = QUrl::fromLocalFile(dir.filePath("saved.events"));
    ASSERT_TRUE(c->saveToURL(saved));
    EXPECT_EQ(c->window()->title(), "saved.events");
    EXPECT_FALSE(c->ensemble()->isDirty);
    EXPECT_EQ(c->url(), saved);
    // A failed save changes nothing and says so.
    c->ensemble()->isDirty = true;
    {
        Alerts alerts;
        EXPECT_FALSE(c->saveToURL(QUrl::fromLocalFile(dir.filePath("no/folder/x.events"))));
        EXPECT_EQ(alerts.texts.size(), 1);
    }
    EXPECT_TRUE(c->ensemble()->isDirty);
    EXPECT_EQ(c->url(), saved);
    closeWindow(c);

    std::unique_ptr<EventEnsemble> back;
    ASSERT_EQ(EventEnsemble::readFile(saved, &back), 0);
    EXPECT_EQ(back->periodName(1), "drug");
    EXPECT_EQ(back->eventSetName(0), "fast");
    EXPECT_DOUBLE_EQ(back->maxAmpThres1, 5.0);
    EXPECT_FALSE(back->usePeriod(1));
    EXPECT_EQ(back->freqFilterWhichPeriod(), 1);
    EXPECT_GT(back->windowSize().x, 0);
    Pref("EventEnsemble_freqFilterWhichPeriod").setValue(QVariant());
}

TEST_F(EventEnsembleWindow, ClosingADirtyEnsembleAsks)
{
    const QUrl url = writeFixture(dir, "close.events");
    const QByteArray original = [&] {
        QFile f(url.toLocalFile());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QStringList asked;
    statusT answer = kErrCancel;
    answerSaveQuestions(asked, answer);

    // Cancel keeps the window.
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    QPointer<EventEnsembleController> p(c);
    c->window()->performClose();
    EXPECT_TRUE(asked.isEmpty());   // clean: no question
    flush();
    EXPECT_TRUE(p.isNull());

    c = EventEnsembleController::initWithURL(url);
    p = c;
    c->ensemble()->setPeriodName("x", 0);
    c->window()->performClose();
    flush();
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(asked, QStringList({"Content is not saved. Save? 1"}));

    // Don't Save closes without writing.
    answer = 0;
    c->window()->performClose();
    flush();
    EXPECT_TRUE(p.isNull());
    QFile f(url.toLocalFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), original);
    f.close();

    // Save writes to the file and closes; quitting asks without Cancel.
    c = EventEnsembleController::initWithURL(url);
    p = c;
    c->ensemble()->setPeriodName("renamed", 0);
    asked.clear();
    answer = 1;
    c->appWillTerminate();
    EXPECT_EQ(asked, QStringList({"Content is not saved. Save? 0"}));
    EXPECT_FALSE(c->ensemble()->isDirty);
    c->ensemble()->setPeriodName("again", 0);
    c->window()->performClose();
    flush();
    EXPECT_TRUE(p.isNull());
    std::unique_ptr<EventEnsemble> back;
    ASSERT_EQ(EventEnsemble::readFile(url, &back), 0);
    EXPECT_EQ(back->periodName(0), "again");
}

// Renaming a detection set is an edit of the ensemble like any other: closing asks, and Save
// keeps the name. Regression: the rename alone left the ensemble clean, so the window closed
// without a question and the name was lost.
TEST_F(EventEnsembleWindow, RenamingADetectionSetAsksBeforeClosing)
{
    const QUrl url = writeFixture(dir, "rename.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    QPointer<EventEnsembleController> p(c);
    ASSERT_FALSE(c->ensemble()->isDirty);
    c->eventSetNameField(1)->setText("slow");
    c->detectSetNameChanged(c->eventSetNameField(1));
    EXPECT_TRUE(c->ensemble()->isDirty);

    QStringList asked;
    const statusT save = 1;
    answerSaveQuestions(asked, save);
    c->window()->performClose();
    flush();
    EXPECT_EQ(asked, QStringList({"Content is not saved. Save? 1"}));
    EXPECT_TRUE(p.isNull());
    std::unique_ptr<EventEnsemble> back;
    ASSERT_EQ(EventEnsemble::readFile(url, &back), 0);
    EXPECT_EQ(back->eventSetName(1), "slow");
}

// File › Close (the "closeWindow:" action) closes an ensemble window as its close box does: a
// changed ensemble is asked about, Cancel keeps the window, Don't Save closes it. Regression: the
// window took no "closeWindow:", so File › Close was greyed for ensembles.
TEST_F(EventEnsembleWindow, FileCloseAsksAndCloses)
{
    const QUrl url = writeFixture(dir, "close.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    QPointer<EventEnsembleController> p(c);
    ASSERT_TRUE(c->respondsToAction("closeWindow:"));
    c->ensemble()->setPeriodName("changed", 0);
    QStringList asked;
    statusT answer = kErrCancel;
    answerSaveQuestions(asked, answer);
    c->performAction("closeWindow:", nullptr);
    flush();
    ASSERT_FALSE(p.isNull());
    EXPECT_TRUE(c->window()->isVisible());
    answer = 0;
    c->performAction("closeWindow:", nullptr);
    flush();
    EXPECT_EQ(asked, QStringList({"Content is not saved. Save? 1", "Content is not saved. Save? 1"}));
    EXPECT_TRUE(p.isNull());
    std::unique_ptr<EventEnsemble> back;
    ASSERT_EQ(EventEnsemble::readFile(url, &back), 0);
    EXPECT_NE(back->periodName(0), "changed");
}

TEST_F(EventEnsembleWindow, SaveAsProposesTheEnsembleName)
{
    const QUrl url = writeFixture(dir, "a.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    QString proposed;
    const QUrl target = QUrl::fromLocalFile(dir.filePath("event ensemble.events"));
    EventEnsembleController::setSavePanel([&](QWidget*, const QString& name) {
        proposed = name;
        return target;
    });
    c->ensemble()->isDirty = true;
    c->saveAs();
    EXPECT_EQ(proposed, "event ensemble.events");
    EXPECT_EQ(c->window()->title(), "event ensemble.events");
    EXPECT_FALSE(c->ensemble()->isDirty);
    EXPECT_TRUE(QFile::exists(target.toLocalFile()));
    closeWindow(c);
}

TEST_F(EventEnsembleWindow, DeleteRemovesTheSelectedExperiments)
{
    const QUrl url = writeFixture(dir, "delete.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    // A second experiment (a copy of the first) to keep.
    std::unique_ptr<EventEnsemble> other;
    ASSERT_EQ(EventEnsemble::readFile(url, &other), 0);
    other->exps[0]->name = "cell B";
    c->ensemble()->addExp(other->exps[0]);
    c->finishAdd();
    ASSERT_EQ(c->browser()->root->numberOfChildren(), 2);
    EXPECT_EQ(c->selectedExps().size(), 2u);   // none selected: all
    // Regression: Delete with no row selected removed every experiment without asking.
    c->browser()->deleteSelectedItems();
    ASSERT_EQ(c->ensemble()->exps.size(), 2u);

    const uint64_t first = c->browser()->idOf(c->ensemble()->exps[0].get());
    unsigned long ids[1] = {first};
    c->browser()->selectItems(arrayT<unsigned long>(ids, 1), 1);
    ASSERT_EQ(c->selectedExps().size(), 1u);
    c->browser()->deleteSelectedItems();
    ASSERT_EQ(c->ensemble()->exps.size(), 1u);
    EXPECT_EQ(c->ensemble()->exps[0]->name, "cell B");
    EXPECT_EQ(c->browser()->root->numberOfChildren(), 1);
    EXPECT_TRUE(c->ensemble()->isDirty);
    closeWindow(c);
}

TEST_F(EventEnsembleWindow, FailedSaveIsReportedAndKeepsTheWindow)
{
    // The ensemble's file lies in a folder that is gone by the time it is saved.
    QTemporaryDir gone;
    const QUrl url = writeFixture(gone, "lost.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    QPointer<EventEnsembleController> p(c);
    ASSERT_TRUE(gone.remove());
    EventEnsembleController::setSaveQuestion([](const QString&, bool) { return statusT(1); });
    QStringList panels;
    const QUrl elsewhere = QUrl::fromLocalFile(dir.filePath("elsewhere.events"));
    EventEnsembleController::setSavePanel([&](QWidget*, const QString& name) {
        panels << name;
        return elsewhere;
    });

    // Closing: Save fails, the user is told, the window stays with its changes.
    c->ensemble()->setPeriodName("kept", 0);
    {
        Alerts alerts;
        c->window()->performClose();
        flush();
        EXPECT_EQ(alerts.texts.size(), 1);
    }
    ASSERT_FALSE(p.isNull());
    EXPECT_TRUE(c->ensemble()->isDirty);
    EXPECT_TRUE(panels.isEmpty());

    // Quitting: the failure is told and the save panel offers another place.
    {
        Alerts alerts;
        c->appWillTerminate();
        EXPECT_EQ(alerts.texts.size(), 1);
    }
    EXPECT_EQ(panels.size(), 1);
    EXPECT_FALSE(c->ensemble()->isDirty);
    std::unique_ptr<EventEnsemble> back;
    ASSERT_EQ(EventEnsemble::readFile(elsewhere, &back), 0);
    EXPECT_EQ(back->periodName(0), "kept");
    closeWindow(c);
}

TEST_F(EventEnsembleWindow, ExportToExcelWritesTheHistogramTextOnce)
{
    // The fixture's window with "peakVal" and two clusters shown: the workbook holds the header
    // and each event line once, read back with openpyxl.
    const QUrl url = writeFixture(dir, "excel.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    c->ensemble()->plot1->plotType = "peakVal";
    c->ensemble()->plot1->isEventParamCluster = true;
    QStringList opened;
    const QString folder = dir.filePath("books");
    QDir().mkpath(folder);
    Pref("excelWorkbookFolder").setValue(folder);
    setExcelFolderAsker([&](const QString&) { return folder; });
    setSpreadsheetOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    setSpreadsheetLogger([](const QString&) {});
    EXPECT_EQ(c->plotController()->toExcel(), 0);
    setSpreadsheetOpener(nullptr);
    setSpreadsheetLogger(nullptr);
    setExcelFolderAsker(nullptr);
    Pref("excelWorkbookFolder").setValue(QVariant());
    ASSERT_EQ(opened.size(), 1);
    const QString script = R"PY(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
rows = [[c.value for c in r] for r in ws.iter_rows()]
print(len(rows), rows[0][0], rows[0][1], rows[1][0], rows[1][1], rows[-1][0])
)PY";
    // Set 1 of channel "ad": events at 1 and 3 (period 0) and 6 (period 1).
    EXPECT_EQ(pypeer::run(script, {opened.first()}).trimmed(), "4 period exp 0 cell A 1");
    closeWindow(c);
}

TEST_F(EventEnsembleWindow, ExperimentsDragBetweenEnsembleWindows)
{
    // An experiment dragged from one window's outline is copied into another; onto its own
    // outline it stays where it is; from another program (no source of this process) the
    // archive alone is taken.
    EventEnsembleController* a = EventEnsembleController::initWithURL(writeFixture(dir, "a.events"));
    EventEnsembleController* b = EventEnsembleController::initWithURL(writeFixture(dir, "b.events"));
    ASSERT_TRUE(a && b);
    auto pasteboard = PasteboardNS::makeUnique();
    listT<unsigned long> ids;
    ASSERT_EQ(ids.resize(1), 0);
    *ids.elementAt(0) = static_cast<unsigned long>(a->browser()->idOf(a->ensemble()->exps[0].get()));
    ASSERT_TRUE(a->browser()->addDragItems(ids, pasteboard.get()));
    ASSERT_EQ(pasteboard->pasteboardItems().size(), 1);
    EXPECT_EQ(EventEnsembleController::draggedExpOfItem(pasteboard->pasteboardItems()[0]), a->ensemble()->exps[0]);

    EXPECT_TRUE(b->acceptDrop(pasteboard.get()));
    ASSERT_EQ(b->ensemble()->exps.size(), 2u);
    EXPECT_EQ(b->ensemble()->exps[1]->name, "cell A");
    EXPECT_NE(b->ensemble()->exps[1], a->ensemble()->exps[0]);   // a copy
    EXPECT_TRUE(b->ensemble()->isDirty);

    a->ensemble()->isDirty = false;
    EXPECT_FALSE(a->acceptDrop(pasteboard.get()));
    EXPECT_EQ(a->ensemble()->exps.size(), 1u);
    EXPECT_FALSE(a->ensemble()->isDirty);

    // From another process: the same archive with a foreign process id.
    PasteboardItemNS foreign = pasteboard->pasteboardItems()[0];
    foreign.setData("1 1", pbNS::programType(".eventEnsemble.exp.source"));
    EXPECT_EQ(EventEnsembleController::draggedExpOfItem(foreign), nullptr);
    pasteboard->clearContents();
    pasteboard->writeObjects({PasteboardWriterNS::item(foreign)});
    EXPECT_TRUE(a->acceptDrop(pasteboard.get()));
    EXPECT_EQ(a->ensemble()->exps.size(), 2u);
    // Damaged archive data adds nothing.
    PasteboardItemNS broken;
    broken.setData("not an archive", pbNS::programType(".eventEnsemble.exp"));
    pasteboard->clearContents();
    pasteboard->writeObjects({PasteboardWriterNS::item(broken)});
    EXPECT_FALSE(a->acceptDrop(pasteboard.get()));
    EXPECT_EQ(a->ensemble()->exps.size(), 2u);
    closeWindow(a);
    closeWindow(b);
}

// Regression: the outline showed every drag as one it takes, though a drop of a time-course
// plot or an A/D window of another program, or of anything that is none of the three, adds
// nothing. A drag from another program (no source in this process) is taken only with an
// experiment; one from this program with an experiment, a plot or an A/D window.
TEST_F(EventEnsembleWindow, RegressionADragFromAnotherProgramIsTakenOnlyWithAnExperiment)
{
    EventEnsembleController* c = EventEnsembleController::initWithURL(writeFixture(dir, "drag.events"));
    ASSERT_TRUE(c);
    auto pasteboard = PasteboardNS::makeUnique();
    listT<unsigned long> ids;
    ASSERT_EQ(ids.resize(1), 0);
    *ids.elementAt(0) = static_cast<unsigned long>(c->browser()->idOf(c->ensemble()->exps[0].get()));
    ASSERT_TRUE(c->browser()->addDragItems(ids, pasteboard.get()));
    const PasteboardItemNS exp = pasteboard->pasteboardItems()[0];
    PasteboardItemNS plot, adWindow, text;
    plot.setData("12345", pbNS::programType(".seqplot"));
    adWindow.setData("12345 1", pbNS::programType(".adDialog"));
    text.setString(QStringLiteral("cell A"), pbNS::String);
    struct Case {
        const char* name;
        QList<PasteboardItemNS> items;
        bool fromAnotherProgram, fromThisProgram;
    };
    const Case cases[] = {{"an experiment", {exp}, true, true},
                          {"a plot and an experiment", {plot, exp}, true, true},
                          {"a time-course plot", {plot}, false, true},
                          {"an A/D window", {adWindow}, false, true},
                          {"a text", {text}, false, false}};
    QWidget* viewport = c->outlineView()->viewport();
    for (const Case& k : cases) {
        std::unique_ptr<QMimeData> data(PasteboardNS::mimeDataForItems(k.items));
        EXPECT_EQ(EventEnsembleController::takesDrag(data.get(), false), k.fromAnotherProgram) << k.name;
        EXPECT_EQ(EventEnsembleController::takesDrag(data.get(), true), k.fromThisProgram) << k.name;
        // A drag made up here has no source widget: it comes from another program.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &enter);
        EXPECT_EQ(enter.isAccepted(), k.fromAnotherProgram) << k.name;
    }
    closeWindow(c);
}

TEST_F(EventEnsembleWindow, PeriodColourWellsColourThePlots)
{
    EventEnsembleController* c = EventEnsembleController::initWithURL(writeFixture(dir, "colour.events"));
    ASSERT_NE(c, nullptr);
    c->ensemble()->plot1->plotType = "peakVal";
    EventEnsembleController::setColorAsker([](const QColor&) { return QColor(0x20, 0x60, 0xd0); });
    c->periodColorWell(1)->click();
    EventEnsembleController::setColorAsker({});
    EXPECT_EQ(Pref("EventsEnsembleHistPeriod2Color").value().toString(), "#2060d0");
    EXPECT_EQ(EventEnsembleController::periodColorRgb(1), 0x2060d0u);
    EXPECT_EQ(EventEnsembleController::periodColorRgb(2), 0x000000u);   // none stored: the text colour
    const auto& sets = c->plotController()->grid().cells[0].sets;
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[1].rgb, 0x2060d0u);
    // A cancelled panel changes nothing.
    EventEnsembleController::setColorAsker([](const QColor&) { return QColor(); });
    c->periodColorWell(1)->click();
    EventEnsembleController::setColorAsker({});
    EXPECT_EQ(Pref("EventsEnsembleHistPeriod2Color").value().toString(), "#2060d0");
    Pref("EventsEnsembleHistPeriod2Color").setValue(QVariant());
    closeWindow(c);
}

// Without an asker the program's own colour panel asks: answered like a user, its colour is kept.
TEST_F(EventEnsembleWindow, PeriodColourWellOpensTheColourPanel)
{
    EventEnsembleController* c = EventEnsembleController::initWithURL(writeFixture(dir, "panel.events"));
    ASSERT_NE(c, nullptr);
    bool shown = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (auto* panel = qobject_cast<QColorDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            panel->setCurrentColor(QColor(0x10, 0x80, 0x40));
            panel->accept();
        }
    });
    answer.start(20);
    c->periodColorWell(0)->click();
    answer.stop();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Pref("EventsEnsembleHistPeriod1Color").value().toString(), "#108040");
    Pref("EventsEnsembleHistPeriod1Color").setValue(QVariant());
    closeWindow(c);
}


// Regression: the statistics items of the graph's contextual menu had no tool tips, so nothing
// said what an item does or what each test assumes.
TEST_F(EventEnsembleWindow, StatisticsMenuItemsSayWhatTheyDoInTheirToolTips)
{
    const QUrl url = writeFixture(dir, "tips.events");
    EventEnsembleController* c = EventEnsembleController::initWithURL(url);
    ASSERT_NE(c, nullptr);
    QMenu menu;
    c->plotController()->graphViewAddMenuItem(c->plotController()->graphView(), &menu);
    QAction* statistics = menu.actions().value(0);
    ASSERT_TRUE(statistics && statistics->menu());
    const QString means =
        "\n* two-tailed test (null hypothesis - the means are equal)\n"
        "* left-tailed test (null hypothesis - the mean of the first sample is greater than or equal to the mean of the "
        "second sample)\n"
        "* right-tailed test (null hypothesis - the mean of the first sample is less than or equal to the mean of the "
        "second sample).";
    const struct {
        const char* title;
        QString tip;
    } rows[] = {
        {"plot values to clipboard", "put the data set to clipboard as a comma-separated text"},
        {"n, mean, sd, median", "put these values to the Log window"},
        {"Mann-Whitney U-test between periods",
         "This test checks hypotheses about whether X and Y are samples of two continuous distributions of the same "
         "shape and same median or whether their medians are different.\nThe following tests are performed:\n"
         "* two-tailed test (null hypothesis - the medians are equal)\n"
         "* left-tailed test (null hypothesis - the median of the first sample is greater than or equal to the median "
         "of the second sample)\n"
         "* right-tailed test (null hypothesis - the median of the first sample is less than or equal to the median of "
         "the second sample).\n\nRequirements:\n* the samples are independent\n"
         "* X and Y are continuous distributions (or discrete distributions well-approximating continuous "
         "distributions)\n"
         "* distributions of X and Y have the same shape. The only possible difference is their position (i.e. the "
         "value of the median)\n"
         "* the number of elements in each sample is not less than 5\n"
         "* the scale of measurement should be ordinal, interval or ratio (i.e. the test could not be applied to "
         "nominal variables).\n\nThe test is non-parametric and doesn't require distributions to be normal."},
        {"F-test between periods",
         "This test checks three hypotheses about dispersions of the given samples.\nThe following tests are "
         "performed:\n* two-tailed test (null hypothesis - the dispersions are equal)\n"
         "* left-tailed test (null hypothesis - the dispersion of the first sample is greater than or equal to the "
         "dispersion of the second sample).\n"
         "* right-tailed test (null hypothesis - the dispersion of the first sample is less than or equal to the "
         "dispersion of the second sample)\n\nThe test is based on the following assumptions:\n"
         "* the given samples have normal distributions\n* the samples are independent."},
        {"Student's t-test (equal variance) between periods", "Dispersion equality is required" + means},
        {"Student's t-test (nonequal variance between periods", "Dispersion equality is not required" + means},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        QAction* item = nullptr;
        for (QAction* a : statistics->menu()->actions())
            if (a->text() == QLatin1String(row.title))
                item = a;
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->toolTip(), row.tip);
    }
    EXPECT_TRUE(statistics->menu()->toolTipsVisible());
    closeWindow(c);
}

TEST_F(EventEnsembleWindow, ClusterSummaryWritesTheLeftOutEventsInTheDesktopsTextColour)
{
    EventEnsembleController* c = EventEnsembleController::initWithURL(writeFixture(dir, "summary.events"));
    ASSERT_NE(c, nullptr);
    // A dark desktop: light yellow text on a dark window.
    const QPalette before = QApplication::palette();
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(40, 40, 40));
    dark.setColor(QPalette::WindowText, QColor(250, 240, 20));
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();   // the change reaches the widgets as events
    // Sizes as a clustering left them; with no parameters to cluster the plots keep them.
    EventEnsembleClusterAnalysis& a = *c->ensemble()->clusterAnalysis;
    a.clusterParameters.clear();
    a.clusterN = 2;
    c->ensemble()->plot1->isEventParamCluster = true;
    const auto yellowPixelsOfSummary = [c](std::vector<int> histogram) {
        c->ensemble()->clusterAnalysis->clusterHistogram = std::move(histogram);
        c->updatePlots();
        QLabel* label = c->totalEventN();
        label->resize(label->sizeHint());
        const QImage img = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor p = img.pixelColor(x, y);
                n += p.red() > 100 && p.green() > 95 && p.blue() * 2 < p.red();
            }
        return n;
    };
    const int without = yellowPixelsOfSummary({0, 5, 3});
    EXPECT_EQ(c->totalEventN()->text(), "cluster analysis: <span style=\"color:#ff0000\">1 5, </span>"
                                        "<span style=\"color:#00ff00\">2 3</span>");
    const int with = yellowPixelsOfSummary({2, 5, 3});
    EXPECT_EQ(c->totalEventN()->text(), "cluster analysis: <span style=\"color:#ff0000\">1 5, </span>"
                                        "<span style=\"color:#00ff00\">2 3, </span>not included: 2");
    QApplication::setPalette(before);
    QCoreApplication::processEvents();
    EXPECT_GT(without, 50);   // "cluster analysis: "
    EXPECT_GT(with, without + 50) << "\"not included: 2\" drawn in the desktop's text colour";
    closeWindow(c);
}
