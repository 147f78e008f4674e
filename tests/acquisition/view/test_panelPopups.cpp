// The camera panel window's pop-ups, cut-off button, auto-run group and small dialogs, offscreen:
// menus are rebuilt as they open and their items act on the panel; dialogs are driven through
// their modal loops.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "acquisition/view/BioImageDialogWindow.h"
#include "sequence/core/view/BackgroundPrefDialog.h"
#include "acquisition/view/CameraPanelDialogs.h"
#include "devices/DeviceElement.h"
#include "acquisition/ExpsetT.h"
#include "acquisition/ObjectiveList.h"
#include "devices/SerialPort.h"
#include "platform/gui/WindowNS.h"
#include "tests/support/eventWait.h"
#include "tests/ephys/windows/view/modalSteps.h"
#include "core/pref.h"
#include "ui/CursorNS.h"
#include "app/prefs/prefRecords.h"
#include "sequence/core/SeqImage.h"
#include "sequence/roi/Roi.h"
#include "ui/controlClassesNS.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QDialog>
#include <QEnterEvent>
#include <QImage>
#include <QPixmap>
#include <QRadioButton>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

namespace {

class PanelPopups : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrefRecordRegistry::shared().reset();
        clearKeys();
        installCameraPanelWindows();
    }
    void TearDown() override
    {
        BioImageDialog::windowFactory() = nullptr;
        BioImageDialog::expsetTitlePrompt() = nullptr;
        BioImageDialog::expsetMaskDialog() = nullptr;
        BioImageDialog::markCommandDialog() = nullptr;
        setSerialDeviceLister(nullptr);
        clearKeys();
        PrefRecordRegistry::shared().reset();
    }
    static void clearKeys()
    {
        for (int i = 0; i < 2; ++i) {
            Pref(expsetKey(i)).setValue(QVariant());
            UserDefault(objectiveListKey(i)).setValue(QVariant());
        }
    }
    static BioImageDialogWindowT* open(BioImageDialog& p)
    {
        p.bringToFront(BioImageDialog::Part::Panel);
        return static_cast<BioImageDialogWindows*>(p.window())->panelWindow();
    }
    // Opens the pop-up's menu as a click would and answers its item titles.
    static QStringList opened(BioImageDialogWindowT* w, int tag)
    {
        QMenu* m = menuOf(w, tag);
        NSApp()->updateMenu(m);
        QStringList t;
        for (QAction* a : m->actions())
            t << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return t;
    }
    static QMenu* menuOf(BioImageDialogWindowT* w, int tag)
    {
        auto* b = qobject_cast<QPushButton*>(w->viewWithTag(tag));
        return b ? b->menu() : nullptr;
    }
    static QAction* itemOf(BioImageDialogWindowT* w, int tag, int itemTag)
    {
        for (QAction* a : menuOf(w, tag)->actions())
            if (!a->isSeparator() && a->data().toLongLong() == itemTag)
                return a;
        return nullptr;
    }
    static void mouse(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons)
    {
        mouseWith(target, type, at, Qt::LeftButton, buttons);
    }
    // An event of `button` (the one pressed or released) while `buttons` are held.
    static void mouseWith(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButton button,
                          Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, at, target->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
};

TEST_F(PanelPopups, OptionsItemsActOnThePanel)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    // The pop-up pulls down under its title: "options" names the button and is no item.
    EXPECT_EQ(opened(w, 95),
              (QStringList{"background subtraction...", "second CCD panel", "ratio and [Ca] parameters...",
                           "select ROI colors", "Turn off Screen on exposrue", "Command output with the mark button...",
                           "Do not confirm seq data save", "Movie recorder..."}));
    QAction* dim = itemOf(w, 95, 105);
    ASSERT_NE(dim, nullptr);
    EXPECT_FALSE(dim->isChecked());
    dim->trigger();
    EXPECT_TRUE(p0.dimmScreenOnExposure);
    opened(w, 95);
    EXPECT_TRUE(itemOf(w, 95, 105)->isChecked());
}

// The option items 100, 102 and 103 open the pages of the panel's own sequence image: its
// background settings (a mode chosen there stays with the sequence image), its ratio and [Ca]
// parameters and its ROI colours. Without the pages installed they did nothing.
TEST_F(PanelPopups, OptionPagesOpenOnThePanelsSequenceImage)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    auto shownDialog = [](const QString& title) -> QDialog* {
        for (QWidget* t : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(t); d && d->isVisible() && d->windowTitle() == title)
                return d;
        return nullptr;
    };
    ASSERT_NE(SeqBackgroundPrefDialog(&p0.seqImage).mode(), 6);
    // Plain dialogs run their own event loop: a timer acts on the dialog once it shows.
    auto whenShown = [&](const QString& title, std::function<void(QDialog*)> act) {
        auto* timer = new QTimer(QCoreApplication::instance());
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, timer, [=] {
            if (QDialog* d = shownDialog(title)) {
                timer->stop();
                timer->deleteLater();
                act(d);
            }
        });
        timer->start();
    };
    bool backgroundShown = false;
    whenShown("Average, Bleach, Autofluorescence", [&](QDialog* d) {
        backgroundShown = true;
        if (auto* b = dynamic_cast<BackgroundPrefDialog*>(d))
            b->radio(6)->click();   // fixed values
        d->accept();
    });
    opened(w, 95);
    ASSERT_NE(itemOf(w, 95, 100), nullptr);
    itemOf(w, 95, 100)->trigger();
    EXPECT_TRUE(backgroundShown);
    EXPECT_EQ(SeqBackgroundPrefDialog(&p0.seqImage).mode(), 6);

    bool ratioShown = false;
    whenShown("Ratio and [Ca] parameters", [&](QDialog* d) {
        ratioShown = true;
        d->reject();
    });
    opened(w, 95);
    ASSERT_NE(itemOf(w, 95, 102), nullptr);
    itemOf(w, 95, 102)->trigger();
    EXPECT_TRUE(ratioShown);

    bool coloursShown = false;
    modalSteps::run({[&] {
        if (!modalSteps::control("ROI color", 2))
            return false;
        coloursShown = true;
        return modalSteps::click("ROI color", 2);
    }});
    opened(w, 95);
    ASSERT_NE(itemOf(w, 95, 103), nullptr);
    itemOf(w, 95, 103)->trigger();
    EXPECT_TRUE(coloursShown);
}

// OK in "select ROI colors" drew the full frame again, but the sequence's window kept its ROI
// outlines in the old colour until something else redrew it: the panel's sequence has no image
// window of its own, and its redraw did nothing.
TEST_F(PanelPopups, RoiColoursOkRedrawsTheSequenceWindow)
{
    struct TableGuard {
        std::vector<RGBColor> saved = globalRoiColorTable();
        ~TableGuard() { globalRoiColorTable() = saved; }
    } tableGuard;
    const RGBColor green{0, 0xFFFF, 0}, blue{0, 0, 0xFFFF};
    globalRoiColorTable()[0] = green;

    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    p0.bringToFront(BioImageDialog::Part::Sequence);
    CameraImageWindowT* seqWindow = static_cast<BioImageDialogWindows*>(p0.window())->imageWindow(BioImageDialog::Part::Sequence);
    ASSERT_NE(seqWindow, nullptr);
    BioImageDialog::SeqImageT& s = p0.seqImage;
    ASSERT_EQ(s.setGeometry(40, 20, BioImage::kPixelU16, 1, 1, 1), 0);
    s.binningX = s.binningY = 1;
    ASSERT_EQ(s.clearData(), 0);
    s.dataLoaded = true;
    ASSERT_NE(s.roiList.add(Roi(rectT<double>(10, 6, 20, 10))), nullptr);
    s.roiColors = {blue};
    seqWindow->redraw();
    auto leftEdge = [&] {
        QLabel* view = seqWindow->view();
        return view ? view->pixmap().toImage().convertToFormat(QImage::Format_RGB32).pixel(10, 10) : QRgb(0);
    };
    ASSERT_EQ(leftEdge(), qRgb(0, 0, 255));

    // "default" puts the default colours in the dialog; OK once its first well shows them.
    modalSteps::run({[] { return modalSteps::click("ROI color", 46); },
                     [] {
                         auto* well = qobject_cast<ColorWellNS*>(modalSteps::control("ROI color", 6));
                         return well && well->color() == QColor(0, 255, 0) && modalSteps::click("ROI color", 1);
                     }});
    opened(w, 95);
    ASSERT_NE(itemOf(w, 95, 103), nullptr);
    itemOf(w, 95, 103)->trigger();
    ASSERT_FALSE(s.roiColors.empty());
    EXPECT_EQ(s.roiColors[0].green, 0xFFFF);
    EXPECT_EQ(s.roiColors[0].blue, 0);
    EXPECT_EQ(leftEdge(), qRgb(0, 255, 0));
}

TEST_F(PanelPopups, ChannelPopupKeepsItsItemsWithoutAConnectedDrive)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    EXPECT_EQ(opened(w, 67), (QStringList{"F1(", "dark("}));
    itemOf(w, 67, 0)->trigger();
    EXPECT_EQ(p0.fullImage.focusFilterKind, 0);
    drive.useFilter = true;
    drive.savePositionNames();   // disconnected: the menu stays as it was built
    EXPECT_EQ(opened(w, 67), (QStringList{"F1(", "dark("}));
    EXPECT_TRUE(itemOf(w, 67, 1)->isChecked());
    EXPECT_FALSE(itemOf(w, 67, 0)->isChecked());
}

TEST_F(PanelPopups, HistoryPopupListsTheExposureSettings)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    EXPECT_EQ(opened(w, 62), QStringList{});
    EXPECT_EQ(qobject_cast<QPushButton*>(w->viewWithTag(62))->text(), QStringLiteral("hist"));
    p0.fullImage.isAutoGain = false;
    p0.fullImage.recordHistory();
    p0.fullImage.snapDurMsec = 5;
    p0.fullImage.recordHistory();
    EXPECT_EQ(opened(w, 62), (QStringList{"5/100 ms bin1x1 fix gain ", "100/100 ms bin1x1 fix gain "}));
    EXPECT_FALSE(itemOf(w, 62, 1)->isEnabled());
    EXPECT_TRUE(itemOf(w, 62, 2)->isEnabled());
}

// The history pop-up is offered while the camera is free and an entry would change something;
// "save as..." of the full frame while the camera is free and its frame is not saved yet.
TEST_F(PanelPopups, HistoryAndSaveAsWaitForAFreeCamera)
{
    BioImageDialog p0(0), p1(1);
    BioImageDialogWindowT* w = open(p0);
    QWidget* history = w->viewWithTag(62);
    QWidget* saveAs = w->viewWithTag(37);
    ASSERT_TRUE(history && saveAs);
    w->updateControls();
    EXPECT_FALSE(history->isEnabled());   // no entries
    EXPECT_FALSE(saveAs->isEnabled());    // no frame

    BioImageDialog::FullImageT& f = p0.fullImage;
    f.isAutoGain = false;
    f.recordHistory();   // one entry: the present settings
    w->updateControls();
    EXPECT_FALSE(history->isEnabled());
    f.snapDurMsec = 5;   // now it differs
    w->updateControls();
    EXPECT_TRUE(history->isEnabled());
    f.recordHistory();   // two entries, the first the present settings
    w->updateControls();
    EXPECT_TRUE(history->isEnabled());

    ASSERT_EQ(f.clearData(), 0);
    f.dataLoaded = true;
    f.frameIsStored = false;
    w->updateControls();
    EXPECT_TRUE(saveAs->isEnabled());

    struct Case {
        uint16_t own, other;
    };
    for (const Case c : {Case{BioImageDialog::kBusy | BioImageDialog::kTake, 0}, Case{0, BioImageDialog::kBusy | 0x0100}}) {
        p0.status = c.own;
        p1.status = c.other;
        w->updateControls();
        EXPECT_FALSE(history->isEnabled()) << c.own << " " << c.other;
        EXPECT_FALSE(saveAs->isEnabled()) << c.own << " " << c.other;
    }
    p0.status = 0;
    p1.status = 0;
    f.frameIsStored = true;
    w->updateControls();
    EXPECT_TRUE(history->isEnabled());
    EXPECT_FALSE(saveAs->isEnabled());   // saved already
}

// The channel pop-up is titled with the filter focus runs take while the drive is connected, and
// is offered only then and while the camera is free.
TEST_F(PanelPopups, ChannelPopupNamesTheFocusFilter)
{
    BioImageDialog p0(0), p1(1);
    BioImageDialogWindowT* w = open(p0);
    auto* channel = qobject_cast<QPushButton*>(w->viewWithTag(67));
    ASSERT_NE(channel, nullptr);
    p0.fullImage.focusFilterKind = 2;
    w->updateControls();
    EXPECT_EQ(channel->text(), "");
    EXPECT_FALSE(channel->isEnabled());
    FilterDrive drive;
    ASSERT_EQ(drive.connect(), 0);
    w->updateControls();
    EXPECT_EQ(channel->text(), "F2");
    EXPECT_TRUE(channel->isEnabled());
    p1.status = BioImageDialog::kBusy | BioImageDialog::kFocus;
    w->updateControls();
    EXPECT_FALSE(channel->isEnabled());
    p1.status = 0;
    p0.fullImage.focusFilterKind = 0;
    w->updateControls();
    EXPECT_EQ(channel->text(), "dark");
    drive.savePositionNames();   // disconnected
    w->updateControls();
    EXPECT_EQ(channel->text(), "");
    EXPECT_FALSE(channel->isEnabled());
}

// The panel names the current parameter set under its pop-up.
TEST_F(PanelPopups, CurrentParameterSetIsNamedOnThePanel)
{
    ExpsetT a, b;
    a.title = QStringLiteral("soma");
    b.title = QStringLiteral("dendrites");
    storeExpsets(0, {a, b});
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    auto* name = qobject_cast<QLabel*>(w->viewWithTag(129));
    ASSERT_NE(name, nullptr);
    w->updateControls();
    EXPECT_EQ(name->text(), "");
    p0.expsetIndex = 1;
    w->updateControls();
    EXPECT_EQ(name->text(), "dendrites");
    p0.expsetIndex = 5;   // past the list: none
    w->updateControls();
    EXPECT_EQ(name->text(), "");
    p0.expsetIndex = 0;
    w->updateControls();
    EXPECT_EQ(name->text(), "soma");
    opened(w, 5);
    itemOf(w, 5, -3)->trigger();   // remove
    EXPECT_EQ(name->text(), "");
}

// The sequence exposure and interval are shown in the image's duration format; a continuous run
// takes its interval from the exposure, so the interval field is not offered then.
TEST_F(PanelPopups, SequenceIntervalFieldFollowsTheDurationFormat)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    BioImageDialog::SeqImageT& s = p0.seqImage;
    QWidget* field = w->viewWithTag(55);
    ASSERT_NE(field, nullptr);
    struct Case {
        double unitMs;
        int64_t exposure, interval;
        const char* exposureShown;
        const char* shown;
    };
    const Case cases[] = {
        {1.0, 10, 100, "10", "100"},
        {0.001, 20000, 1234567, "20", "1235"},       // exposure 20 ms: whole milliseconds
        {0.001, 5000, 1234567, "5.0", "1234.6"},     // 5 ms: one decimal
        {0.001, 500, 12346, "0.50", "12.35"},        // 0.5 ms: two decimals
        {0.001, 50, 12345, "0.050", "12.345"},       // 0.05 ms: three
    };
    for (const Case& c : cases) {
        s.timeUnitMs = c.unitMs;
        s.setExposureCount(c.exposure);
        s.setFrameIntervalCount(c.interval);
        w->updateControls();
        EXPECT_EQ(w->getString(22), c.exposureShown) << c.unitMs << " " << c.exposure;
        EXPECT_EQ(w->getString(55), c.shown) << c.unitMs << " " << c.exposure;
    }
    EXPECT_TRUE(field->isEnabled());
    s.fastContinuous = true;
    w->updateControls();
    EXPECT_FALSE(field->isEnabled());
    s.fastContinuous = false;
    w->updateControls();
    EXPECT_TRUE(field->isEnabled());
}

TEST_F(PanelPopups, NewParameterSetThroughItsDialogs)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    EXPECT_EQ(opened(w, 5), (QStringList{"update", "new", "remove"}));
    EXPECT_FALSE(itemOf(w, 5, -1)->isEnabled());
    EXPECT_TRUE(itemOf(w, 5, -2)->font().bold());

    p0.expsetMask = 0x0001;
    bool boxShown = false;
    modalSteps::run({
        [] {
            auto* f = qobject_cast<QLineEdit*>(modalSteps::controlBesideLabel(4, "Title of the new parameter?", 5));
            if (f)
                f->setText("dendrites");
            return f != nullptr;
        },
        [] { return modalSteps::activate(modalSteps::controlBesideLabel(4, "Title of the new parameter?", 1)); },
        [&] {
            auto* box = qobject_cast<QAbstractButton*>(modalSteps::control("Parameter set", 4));
            if (!box)
                return false;
            boxShown = box->isChecked();   // opened with the last confirmed mask
            box->setChecked(false);
            qobject_cast<QAbstractButton*>(modalSteps::control("Parameter set", 8))->setChecked(true);
            return true;
        },
        [] { return modalSteps::click("Parameter set", 1); },
    });
    itemOf(w, 5, -2)->trigger();
    EXPECT_TRUE(boxShown);
    const std::vector<ExpsetT> sets = loadExpsets(0);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].title, "dendrites");
    EXPECT_EQ(sets[0].paramMask, 0x0010u);
    EXPECT_EQ(p0.expsetIndex, 0);
    EXPECT_EQ(opened(w, 5), (QStringList{"update", "new", "remove", "dendrites"}));
    EXPECT_TRUE(itemOf(w, 5, 1)->isChecked());
    EXPECT_TRUE(itemOf(w, 5, -3)->isEnabled());
}

TEST_F(PanelPopups, CutoffButtonDragsAndClicks)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    p0.fullImage.autoGainMinCut = 10;
    p0.fullImage.autoGainMaxCut = 90;
    p0.fullImage.isAutoGain = false;
    w->updateControls();
    auto* b = qobject_cast<QPushButton*>(w->viewWithTag(126));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "10/90");
    EXPECT_FALSE(b->isEnabled());   // auto gain is off: greyed out
    p0.fullImage.isAutoGain = true;
    w->updateControls();
    EXPECT_TRUE(b->isEnabled());
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&clicks] { ++clicks; });

    // A drag 30 points to the left of the press point, three times: 40, 70, then held at 90.
    const QPointF press(40, 8);
    mouse(b, QEvent::MouseButtonPress, press, Qt::LeftButton);
    EXPECT_TRUE(b->isDown());
    // Held about the same place, every move adds the whole distance again.
    const struct {
        double dx;
        int32_t want;
    } moves[] = {{-30, 40}, {-31, 71}, {-30, 90}};
    for (const auto& m : moves) {
        mouse(b, QEvent::MouseMove, press + QPointF(m.dx, 0), Qt::LeftButton);
        EXPECT_EQ(p0.fullImage.autoGainMinCut, m.want) << m.dx;
    }
    EXPECT_EQ(b->text(), "90/90");
    mouse(b, QEvent::MouseButtonRelease, press - QPointF(30, 0), Qt::NoButton);
    EXPECT_FALSE(b->isDown());
    EXPECT_EQ(clicks, 0);

    // A click without a move sends the action once; its cut-off dialog, cancelled, changes nothing.
    modalSteps::run({[] { return modalSteps::click("Auto-gain cut-off", 2); }});
    mouse(b, QEvent::MouseButtonPress, press, Qt::LeftButton);
    mouse(b, QEvent::MouseButtonRelease, press, Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(p0.fullImage.autoGainMinCut, 90);
    EXPECT_EQ(p0.fullImage.autoGainMaxCut, 90);

    // Auto gain off: greyed out with the values still shown.
    p0.fullImage.isAutoGain = false;
    p0.fullImage.autoGainMinCut = 5;
    w->updateControls();
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->text(), "5/90");

    // A drag on the greyed-out button still moves the cut-offs and its title; a click there
    // sends nothing.
    mouse(b, QEvent::MouseButtonPress, press, Qt::LeftButton);
    mouse(b, QEvent::MouseMove, press + QPointF(-20, 0), Qt::LeftButton);
    mouse(b, QEvent::MouseButtonRelease, press + QPointF(-20, 0), Qt::NoButton);
    EXPECT_EQ(p0.fullImage.autoGainMinCut, 25);
    EXPECT_EQ(b->text(), "25/90");
    EXPECT_FALSE(b->isDown());
    mouse(b, QEvent::MouseButtonPress, press, Qt::LeftButton);
    mouse(b, QEvent::MouseButtonRelease, press, Qt::NoButton);
    EXPECT_EQ(clicks, 1);
}

// Regression: a right or middle click on the cut-off button sent its action (the cut-off dialog
// opened) and a press of those buttons held it down; only the left button presses, drags and
// clicks it.
TEST_F(PanelPopups, RegressionCutoffButtonClickedByTheRightButton)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    p0.fullImage.autoGainMinCut = 10;
    p0.fullImage.autoGainMaxCut = 90;
    p0.fullImage.isAutoGain = true;
    w->updateControls();
    auto* b = qobject_cast<QPushButton*>(w->viewWithTag(126));
    ASSERT_NE(b, nullptr);
    // Only counted here: a click must not run the panel's modal cut-off dialog in this test.
    QObject::disconnect(b, &QPushButton::clicked, nullptr, nullptr);
    int clicks = 0;
    QObject::connect(b, &QPushButton::clicked, [&clicks] { ++clicks; });
    const QPointF press(40, 8);
    for (Qt::MouseButton other : {Qt::RightButton, Qt::MiddleButton}) {
        SCOPED_TRACE(int(other));
        mouseWith(b, QEvent::MouseButtonPress, press, other, other);
        EXPECT_FALSE(b->isDown());
        mouseWith(b, QEvent::MouseMove, press + QPointF(-30, 20), Qt::NoButton, other);
        mouseWith(b, QEvent::MouseButtonRelease, press + QPointF(-30, 20), other, Qt::NoButton);
        mouseWith(b, QEvent::MouseButtonPress, press, other, other);
        mouseWith(b, QEvent::MouseButtonRelease, press, other, Qt::NoButton);
        EXPECT_EQ(clicks, 0);
        EXPECT_FALSE(b->isDown());
        EXPECT_EQ(p0.fullImage.autoGainMinCut, 10);
        EXPECT_EQ(p0.fullImage.autoGainMaxCut, 90);
        EXPECT_EQ(b->text(), "10/90");
    }
    // The left button still drags it after them.
    mouse(b, QEvent::MouseButtonPress, press, Qt::LeftButton);
    mouse(b, QEvent::MouseMove, press + QPointF(-30, 0), Qt::LeftButton);
    mouse(b, QEvent::MouseButtonRelease, press + QPointF(-30, 0), Qt::NoButton);
    EXPECT_EQ(p0.fullImage.autoGainMinCut, 40);
    EXPECT_EQ(clicks, 0);
}

// Regression: while focusing, the pointer over the cut-off button became the toolkit's up-down
// arrow rather than the program's own up-down cursor; outside focusing it keeps the arrow.
TEST_F(PanelPopups, RegressionCutoffButtonShowedTheToolkitsUpDownCursor)
{
    const QCursor* upDown = cursorForID(18005);
    ASSERT_NE(upDown, nullptr);
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    auto* b = qobject_cast<QPushButton*>(w->viewWithTag(126));
    ASSERT_NE(b, nullptr);
    const QPointF inside(10, 8);
    const auto enter = [b, inside] {
        QEnterEvent e(inside, inside, b->mapToGlobal(inside));
        QCoreApplication::sendEvent(b, &e);
    };
    const auto leave = [b] {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(b, &e);
    };
    p0.status.fetch_and(uint16_t(~BioImageDialog::kFocus));
    enter();
    EXPECT_FALSE(b->testAttribute(Qt::WA_SetCursor));
    leave();
    p0.status.fetch_or(uint16_t(BioImageDialog::kFocus));
    enter();
    ASSERT_TRUE(b->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(b->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(b->cursor(), *upDown);
    leave();
    EXPECT_FALSE(b->testAttribute(Qt::WA_SetCursor));
    p0.status.fetch_and(uint16_t(~BioImageDialog::kFocus));
}

// The cut-off button's click opens the numbers: typed reversed they are stored low to high,
// "reset" shows 0 and 100, Cancel keeps the cut-offs; without auto gain nothing opens.
TEST_F(PanelPopups, CutoffDialogSetsOrderedNumbers)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    p0.fullImage.isAutoGain = true;
    p0.fullImage.autoGainMinCut = 10;
    p0.fullImage.autoGainMaxCut = 90;
    w->updateControls();
    const char* title = "Auto-gain cut-off";
    bool shown = false;
    modalSteps::run({
        [&] {
            auto* low = qobject_cast<QLineEdit*>(modalSteps::control(title, 6));
            auto* high = qobject_cast<QLineEdit*>(modalSteps::control(title, 7));
            if (!low || !high)
                return false;
            shown = low->text() == "10" && high->text() == "90";
            return modalSteps::setText(title, 6, "80") && modalSteps::setText(title, 7, "5");
        },
        [&] { return modalSteps::click(title, 1); },
    });
    EXPECT_TRUE(w->action(126));
    EXPECT_TRUE(shown);
    EXPECT_EQ(p0.fullImage.autoGainMinCut, 5);
    EXPECT_EQ(p0.fullImage.autoGainMaxCut, 80);
    EXPECT_EQ(qobject_cast<QPushButton*>(w->viewWithTag(126))->text(), "5/80");

    // Reset, then Cancel: the cut-offs stay.
    modalSteps::run({
        [&] { return modalSteps::click(title, 8); },
        [&] {
            auto* high = qobject_cast<QLineEdit*>(modalSteps::control(title, 7));
            return high && high->text() == "100" && modalSteps::click(title, 2);
        },
    });
    w->action(126);
    EXPECT_EQ(p0.fullImage.autoGainMinCut, 5);
    EXPECT_EQ(p0.fullImage.autoGainMaxCut, 80);

    // Reset, then OK.
    modalSteps::run({
        [&] { return modalSteps::click(title, 8); },
        [&] {
            auto* low = qobject_cast<QLineEdit*>(modalSteps::control(title, 6));
            return low && low->text() == "0" && modalSteps::click(title, 1);
        },
    });
    w->action(126);
    EXPECT_EQ(p0.fullImage.autoGainMinCut, 0);
    EXPECT_EQ(p0.fullImage.autoGainMaxCut, 100);

    p0.fullImage.isAutoGain = false;
    EXPECT_FALSE(p0.editAutoGainCutoffs());
}

TEST_F(PanelPopups, AutoRunFieldsTakeNoValueBelowOne)
{
    BioImageDialog p0(0);
    BioImageDialogWindowT* w = open(p0);
    for (const char* text : {"0", "-4"}) {
        w->setString(4002, text);
        EXPECT_TRUE(w->action(4002));
        EXPECT_EQ(p0.autoRun.intervalSec, 1);
        EXPECT_EQ(w->getString(4002), "1");
        w->setString(4007, text);
        EXPECT_TRUE(w->action(4007));
        EXPECT_EQ(p0.autoRun.trainN, 1);
    }
    EXPECT_FALSE(w->viewWithTag(4010)->isEnabled());
    qobject_cast<QAbstractButton*>(w->viewWithTag(4003))->click();
    EXPECT_TRUE(p0.autoRun.on);
    EXPECT_TRUE(w->viewWithTag(4010)->isEnabled());
    qobject_cast<QAbstractButton*>(w->viewWithTag(4006))->click();
    EXPECT_FALSE(p0.autoRun.isFreerun);
}

TEST_F(PanelPopups, ObjectiveListFirstOpeningAndOk)
{
    BioImageDialog p0(0), p1(1);
    open(p0);
    {
        DialogListObjective first(&p0);
        EXPECT_EQ(first.table()->rowCount(), 0);
        // The missing key was stored as an empty list.
        EXPECT_TRUE(UserDefault(objectiveListKey(0)).value().isValid());
    }
    DialogListObjective d(&p0);
    QTableWidget* t = d.table();
    t->setRowCount(2);
    t->setItem(0, 0, new QTableWidgetItem("x20"));
    t->setItem(0, 1, new QTableWidgetItem("0.645"));
    t->setItem(1, 0, new QTableWidgetItem("x60"));
    t->setItem(1, 1, new QTableWidgetItem("0.215"));
    const float before = p0.seqImage.pixelSizeUm;
    // No row selected: the list is stored, the pixel size stays.
    t->clearSelection();
    d.ok();
    EXPECT_EQ(loadObjectiveList(0).size(), 2);
    EXPECT_EQ(p0.seqImage.pixelSizeUm, before);
    // Two rows: the same.
    t->selectAll();
    d.ok();
    EXPECT_EQ(p0.seqImage.pixelSizeUm, before);
    // One row: its size.
    t->clearSelection();
    t->selectRow(1);
    d.ok();
    EXPECT_EQ(p0.seqImage.pixelSizeUm, 0.215f);
    const QVariantList stored = loadObjectiveList(0);
    EXPECT_EQ(stored[0].toMap().value("name").toString(), "x20");
    EXPECT_EQ(objectivePixelSizeUm(stored[1]), 0.215f);
    // Panel 1 keeps a list of its own.
    EXPECT_TRUE(loadObjectiveList(1).isEmpty());
}

TEST_F(PanelPopups, ObjectiveListCancelDiscardsTheEdits)
{
    BioImageDialog p0(0);
    storeObjectiveList(0, QVariantList{QVariantMap{{"name", "x40"}, {"pixelSizeUm", 0.32}}});
    DialogListObjective d(&p0);
    int rows = 0;
    modalSteps::run({
        [] { return modalSteps::click("Objectives", 4); },   // add a row
        [&] {
            rows = d.table()->rowCount();
            d.table()->setItem(0, 0, new QTableWidgetItem("x100"));
            return true;
        },
        [] { return modalSteps::click("Objectives", 2); },
    });
    EXPECT_EQ(d.run(), 0);
    EXPECT_EQ(rows, 2);
    const QVariantList stored = loadObjectiveList(0);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].toMap().value("name").toString(), "x40");
}

TEST_F(PanelPopups, MarkCommandDialogStoresTheTextAndSwitchesOffWithoutAPort)
{
    BioImageDialog p0(0);
    open(p0);
    setSerialDeviceLister([] { return QStringList{}; });
    modalSteps::run({
        [] { return modalSteps::setText("Command with the mark button", 5, "MARK"); },
        [] {
            auto* box = qobject_cast<QAbstractButton*>(modalSteps::control("Command with the mark button", 3));
            if (box)
                box->setChecked(true);
            return box != nullptr;
        },
        [] { return modalSteps::click("Command with the mark button", 1); },
    });
    p0.optionsAction(110);
    EXPECT_EQ(p0.externalCmdWithMarkStr, "MARK");
    EXPECT_FALSE(p0.sendCmdWithMark);   // no adaptor: the switch stays off
    EXPECT_FALSE(p0.markPort.isOpen());
}

TEST_F(PanelPopups, WViewOffsetsDialogTakesTheTypedValuesOrNone)
{
    BioImageDialog p0(0);
    open(p0);
    BioImageDialog::wviewOfsX = 3;
    BioImageDialog::wviewOfsY = -2;
    const char* title = "W-View offsets";
    modalSteps::run({
        [&] { return modalSteps::setText(title, 6, "700"); },   // kept as typed: clamped when used
        [&] { return modalSteps::setText(title, 8, "-12"); },
        [&] { return modalSteps::click(title, 2); },
    });
    p0.optionsAction(109);
    EXPECT_EQ(BioImageDialog::wviewOfsX, 3);
    EXPECT_EQ(BioImageDialog::wviewOfsY, -2);
    modalSteps::run({
        [&] {
            auto* x = qobject_cast<QLineEdit*>(modalSteps::control(title, 6));
            return x && x->text() == "3" && modalSteps::setText(title, 6, "700");
        },
        [&] { return modalSteps::setText(title, 8, "-12"); },
        [&] { return modalSteps::click(title, 1); },
    });
    p0.optionsAction(109);
    EXPECT_EQ(BioImageDialog::wviewOfsX, 700);
    EXPECT_EQ(BioImageDialog::wviewOfsY, -12);
    BioImageDialog::wviewOfsX = BioImageDialog::wviewOfsY = 0;
}

} // namespace

#include "acquisition/SimulatedCamera.h"
#include "platform/dispatch/qvDispatch.h"

#include <QLabel>
#include <QImage>
#include <algorithm>

namespace {

// The grey level an integer camera pixel is drawn with over a display range through the
// default (grey) table: black at or below the minimum, white at or above the maximum, else
// 256 (v - lo) / (hi - lo + 1) in whole numbers.
int cameraGreyIndex(double v, double lo, double hi)
{
    const int64_t a = int64_t(lo), b = int64_t(hi), x = int64_t(v);
    if (v <= double(a))
        return 0;
    if (v >= double(b))
        return 255;
    return int(std::min<int64_t>(255, 256 * (x - a) / (b - a + 1)));
}

// The full-frame window shows a take of the simulated camera, grey level for grey level.
TEST_F(PanelPopups, FullFrameWindowShowsTheTakenFrame)
{
    SimulatedCamera cam;
    BioImageDialog p0(0), p1(1);
    p0.fullImage.setBackEnd(&cam);
    p0.fullImage.setGeometry(24, 10, BioImage::kPixelU16, 1, 1, 1);
    p0.fullImage.snapDurMsec = 2;
    p0.bringToFront(BioImageDialog::Part::FullImage);
    ASSERT_EQ(p0.startExposure(false), 0);
    ASSERT_TRUE(qvRunMainQueueUntil([&] { return p0.fullImage.runsEnded > 0; },
                                    dispatch_time(DISPATCH_TIME_NOW, 20 * int64_t(NSEC_PER_SEC))));
    ASSERT_EQ(p0.fullImage.lastResult, 0);
    CameraImageWindowT* w = static_cast<BioImageDialogWindows*>(p0.window())->imageWindow(BioImageDialog::Part::FullImage);
    ASSERT_NE(w, nullptr);
    auto* label = w->window()->contentView()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    const QImage shown = label->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(shown.width(), 24);
    ASSERT_EQ(shown.height(), 10);
    const int64_t shot = cam.readouts().back().shot;
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 24; ++x) {
            const double v = SimulatedCamera::pixel(2, shot, 0, x, y);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    ASSERT_LT(lo, hi);
    // Without auto gain the frame is drawn over its record's display range, as the user set it
    // (here the frame's own range), through the default grey table.
    p0.fullImage.channelRecord(0).dispMin = lo;
    p0.fullImage.channelRecord(0).dispMax = hi;
    w->redraw();
    const QImage again = label->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 24; ++x) {
            const int want = cameraGreyIndex(SimulatedCamera::pixel(2, shot, 0, x, y), lo, hi);
            ASSERT_EQ(qGray(again.pixel(x, y)), want) << x << "," << y;
        }
}

} // namespace

namespace {

// Each background taken shows in its own window "back<k + 1>"; taking again closes the windows
// of backgrounds no longer in use.
TEST_F(PanelPopups, TakenBackgroundsShowInTheirOwnWindows)
{
    SimulatedCamera cam;
    BioImageDialog p0(0), p1(1);
    p0.fullImage.setBackEnd(&cam);
    p0.fullImage.setGeometry(16, 8, BioImage::kPixelU16, 1, 1, 1);
    open(p0);
    auto* sides = static_cast<BioImageDialogWindows*>(p0.window());
    p0.backgroundFlags[1] = p0.backgroundFlags[3] = true;
    p0.backgrounds[1].exposureCount = p0.backgrounds[3].exposureCount = 2;
    p0.backgrounds[3].binX = p0.backgrounds[3].binY = 2;
    ASSERT_EQ(p0.takeBackgrounds(), 0);
    EXPECT_EQ(sides->backgroundWindow(0), nullptr);
    for (int k : {1, 3}) {
        CameraImageWindowT* w = sides->backgroundWindow(k);
        ASSERT_NE(w, nullptr) << k;
        EXPECT_EQ(w->window()->title(), QStringLiteral("back%1").arg(k + 1));
        EXPECT_TRUE(w->window()->isVisibleNS());
        const QPixmap shown = w->window()->contentView()->findChild<QLabel*>()->pixmap();
        EXPECT_EQ(shown.width(), k == 1 ? 16 : 8);
        EXPECT_EQ(shown.height(), k == 1 ? 8 : 4);
    }
    p0.backgroundFlags[1] = false;
    ASSERT_EQ(p0.takeBackgrounds(), 0);
    EXPECT_FALSE(sides->backgroundWindow(1)->window()->isVisibleNS());
    EXPECT_TRUE(sides->backgroundWindow(3)->window()->isVisibleNS());
}

// A background window draws its plane over the background's display range: a range set on it
// after the take shows as that range, not as the plane's own.
TEST_F(PanelPopups, BackgroundWindowShowsTheBackgroundsDisplayRange)
{
    SimulatedCamera cam;
    BioImageDialog p0(0), p1(1);
    p0.fullImage.setBackEnd(&cam);
    p0.fullImage.setGeometry(16, 8, BioImage::kPixelU16, 1, 1, 1);
    open(p0);
    auto* sides = static_cast<BioImageDialogWindows*>(p0.window());
    p0.backgroundFlags[2] = true;
    p0.backgrounds[2].exposureCount = 2;
    ASSERT_EQ(p0.takeBackgrounds(), 0);
    double lo = 1e300, hi = -1e300;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            lo = std::min(lo, SimulatedCamera::pixel(2, 0, 0, x, y));
            hi = std::max(hi, SimulatedCamera::pixel(2, 0, 0, x, y));
        }
    ASSERT_LT(lo, hi);
    const auto shownGrey = [&](double rangeLo, double rangeHi) {
        p0.backgroundRecords[2].dispMin = rangeLo;
        p0.backgroundRecords[2].dispMax = rangeHi;
        sides->backgroundWindow(2)->redraw();
        const QImage shown = sides->backgroundWindow(2)->window()->contentView()->findChild<QLabel*>()->pixmap().toImage();
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const double v = SimulatedCamera::pixel(2, 0, 0, x, y);
                const int want = cameraGreyIndex(v, rangeLo, rangeHi);
                ASSERT_EQ(qGray(shown.pixel(x, y)), want) << x << "," << y;
            }
    };
    // As taken: the plane's own range, the darkest pixel black and the brightest white.
    EXPECT_EQ(p0.backgroundRecords[2].dispMin, lo);
    EXPECT_EQ(p0.backgroundRecords[2].dispMax, hi);
    shownGrey(lo, hi);
    // The lower half of the range only: the upper half of the values saturates.
    shownGrey(lo, lo + (hi - lo) / 2);
}

} // namespace
