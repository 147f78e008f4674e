#include "ephys/windows/view/AdOptionMenu.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFFTWindow.h"
#include "ephys/windows/view/AdFrequencyChart.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/AdWindowSettings.h"
#include "fcs/AdDialogCorrelation.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ephys/windows/view/adExtractionDialog.h"
#include "ephys/windows/view/adLayoutDialog.h"
#include "ui/dialogT.h"
#include "events/eventDetect.h"
#include "events/eventDetectInfo.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "platform/dispatch/qvAppFlags.h"
#include "ui/windowList.h"

#include <QAction>
#include <QColorDialog>
#include <QLineEdit>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/QVControl.h"

#include <algorithm>
#include <cstring>

namespace {

const char* const kKeepFilterKey = "AdDialogKeepPrevDigitalFilter";

QAction* itemWithTag(QMenu* menu, int64_t tag)
{
    if (menu)
        for (QAction* a : menu->actions())
            if (menuItemTag(a) == tag)
                return a;
    return nullptr;
}

void setItem(QMenu* menu, int64_t tag, bool checked, bool enabled)
{
    if (QAction* a = itemWithTag(menu, tag)) {
        a->setCheckable(true);
        a->setChecked(checked);
        a->setEnabled(enabled);
    }
}

} // namespace

AdOptionMenu& adOptionMenu()
{
    static AdOptionMenu* menu = new AdOptionMenu;   // lives for the run
    return *menu;
}

namespace {
QMenu* gAdOptionMenuPlace = nullptr;
} // namespace

void setAdOptionMenuPlace(QMenu* before) { gAdOptionMenuPlace = before; }

QMenu* adOptionMenuPlace() { return gAdOptionMenuPlace; }

AdOptionMenu::AdOptionMenu()
{
    create(QStringLiteral("A/D Option"), nullptr);
    struct Entry {
        int64_t tag;
        const char* title;
        const char* tip;
        bool itemLanguage;
    };
    static const Entry entries[] = {
        {kSaveBack, "save back parameters",
         "When this is checked, the parameters for display range and peak conditions are written back to the header "
         "of the current sweep if some of them are changed from the original.",
         false},
        {kKeepDisplay, "keep previous disp range",
         "When this option is checked, the display ranges (voltage and time) are saved and a newly selected sweep is "
         "displayed with the saved range. When the \"save back params\" option in this menu is also checked, the saved "
         "display range is automatically written to the header of the newly selected sweep.",
         false},
        {kKeepPeaks, "keep previous peak condition",
         "When this option is checked, peak parameters are saved and peak parameters of a newly selected sweep is set "
         "with the saved peak parameters. When the \"save back params\" option in this menu is also checked, the saved "
         "peak parameters are automatically written to the header of the newly selected sweep.",
         false},
        {kUsePrefPeaks, "use independent peak param",
         "This program holds one set of \"independent\" peak parameters. When this item is checked and a new sweep is "
         "selected, peak parameters of this newly selected sweep are ignored and the independent peak parameter is "
         "used. When the \"save back params\" option in this menu is also checked, the independent peak parameter is "
         "automatically written to the header of the newly selected sweep.",
         false},
        {kSetPrefPeaks, "set to independent peak param", "Set the current peak parameters as the independent peak parameter.",
         false},
        {kKeepFilter, "keep previous digital filter",
         "When checked, current digital filter parameters is set to next selected sweep.", true},
        {kAdvance, "auto goto next packet",
         "When checked, sweep is advanced to the next one after print, mean or multiple operations.", false},
        {kMiscSettings, "misc settings...", "Modify miscellaneous parameters, such as plot color, peak color, etc.",
         false},
        {kExtract, "extract data...", "", false},
        {kEventDetection, "Event detection.../T", nullptr, true},
        {kFrequencyChart, "frequency chart", nullptr, true},
        {kFFT, "FFT", nullptr, true},
        {kLayoutFormat, "Copy/Layout format...",
         "Determines the format and other settings for exporting A/D data as plot to Layout/Dizirez or to clipboard. "
         "Each Layout page is divided by column and row panels. ",
         false},
        {kTimeCorrelation, "time correlation",
         "Auto / cross correlation is calculated and displayed.  This feature may be used for FCS / FCCS "
         "(fluorescence (cross) correlation spactroscopy) data analysis.",
         false},
    };
    for (const Entry& e : entries) {
        QAction* a = e.itemLanguage ? appendItemf(e.tag, e.title)
                                    : insertItem(e.tag, QString::fromLatin1(e.title), -1, 0, 0, false);
        if (a && e.tip)
            a->setToolTip(QString::fromLatin1(e.tip));
    }
    // The chart and spectrum items tell only at the start whether the window has them; choosing
    // one again while it is open does nothing, so the items are never ticked or greyed later.
    if (AdDialog* w = currentAdWindow()) {
        if (!w->frequencyCharts.isEmpty())
            menuItemSetChecked(itemWithTag(nsMenu, kFrequencyChart), true);
        if (w->fftWindow)
            menuItemSetChecked(itemWithTag(nsMenu, kFFT), true);
    }
}

namespace {

bool windowShown(AdDialog& w) { return w.isOpen() && w.window() && w.window()->isVisibleNS(); }

// The correlation panel of a recorded file's window is open and shown beside it.
bool correlationPanelShown(AdDialog& w)
{
    return w.correlation && w.correlation->panelOpen && w.correlation->panelShown && windowShown(w);
}

// An open panel is closed and the window no longer marked for it; otherwise the window is
// marked and, when it is shown, the panel opens beside it. The header carries the mark.
void toggleCorrelationPanel(AdDialog& w)
{
    if (w.correlation && w.correlation->panelOpen) {
        w.correlation->panelOpen = false;
        w.correlation->panelShown = false;
        w.correlationShown = false;
        AdDialogCorrelation::closeShown(&w);
    } else if (windowShown(w)) {
        w.openCorrelationBeside();
    } else {
        w.correlationShown = true;
    }
    w.saveBackHeaderNeeded_ = true;
    w.redrawSweepView(true);
}

// A window with a detector drops it (its detected events and the overlay go with it); one
// without gets a new detector and its settings dialog. The header carries the change either way.
void toggleEventDetection(AdDialog& w)
{
    if (w.eventDetect) {
        w.eventDetect.reset();
    } else {
        EventDetect& d = w.ensureEventDetect();
        EventDetectInfoDialog::setEventDetect(&d);
        if (d.runDialog(false) == 257) {
            // Cancel (or Escape) makes no detection: the item stays unticked, so that choosing
            // it again opens the dialog again instead of closing a detection the user never
            // made. The detector goes with the event information it showed.
            w.eventDetect.reset();
            w.redrawSweepView(true);
            return;
        }
        // The event information shows what a run inside the dialog found.
        EventDetectInfoDialog::setEventDetect(&d);
    }
    w.saveBackHeaderNeeded_ = true;
    w.redrawSweepView(true);
}

} // namespace

AdDialog* AdOptionMenu::currentAdWindow()
{
    WindowNS* key = ApplicationNS::shared()->keyWindow();
    if (!key)
        return nullptr;
    int64_t word = 0;
    messageT msg;
    msg.code = 31013;
    msg.pointer = &word;
    deliverMessage(key, &msg);
    // Other windows answer too (a peak plot window with itself): every answer is a windowT, and
    // only an A/D window is one for this menu.
    return dynamic_cast<AdDialog*>(reinterpret_cast<windowT*>(word));
}

void AdOptionMenu::update()
{
    const AdWindowSettings& set = adWindowSettings();
    AdDialog* w = currentAdWindow();
    bool anyMeasure = false;
    if (w)
        for (int i = 0; i < AdPeak::kMeasureCount; ++i)
            if (const AdPeak::Peak* p = w->peak(i); p && p->peakchan >= 0)
                anyMeasure = true;
    setItem(nsMenu, kKeepDisplay, set.keepDisplayOnRead, true);
    setItem(nsMenu, kKeepPeaks, set.keepPeakSetOnRead, !set.usePrefPeakSet);
    setItem(nsMenu, kUsePrefPeaks, set.usePrefPeakSet, true);
    if (QAction* a = itemWithTag(nsMenu, kSetPrefPeaks))
        a->setEnabled(anyMeasure);
    // Advancing after a transfer is the on-line window's choice; recorded files never change it
    // from this menu.
    setItem(nsMenu, kAdvance, set.advanceAfterLog, w && w->showsRecordCursor() == false);
    setItem(nsMenu, kSaveBack, set.autoSaveBackHeader, true);
    setItem(nsMenu, kKeepFilter, Pref(QString::fromLatin1(kKeepFilterKey)).getBool(false), true);
    // A recorded file's window makes and drops its event detector and its correlation panel
    // here; the on-line window switches its detection on its own panel and has a live
    // correlation window instead.
    const bool recorded = w && w->showsRecordCursor();
    setItem(nsMenu, kEventDetection, recorded && w->eventDetect != nullptr, recorded);
    if (w && w->offersLiveCorrelation())
        setItem(nsMenu, kTimeCorrelation, w->liveCorrelationOpen(), true);
    else
        setItem(nsMenu, kTimeCorrelation, recorded && correlationPanelShown(*w), recorded);
    // "extract data...", "frequency chart" and "FFT" stay as they are: always enabled, the
    // extraction telling itself when there is no sweep to extract from.
}

int64_t AdOptionMenu::doMenuCommand(int64_t tag)
{
    AdWindowSettings& set = adWindowSettings();
    AdDialog* w = currentAdWindow();
    int64_t status = 0;
    switch (tag) {
    case kKeepDisplay: set.keepDisplayOnRead = !set.keepDisplayOnRead; break;
    case kKeepPeaks: set.keepPeakSetOnRead = !set.keepPeakSetOnRead; break;
    case kAdvance: set.advanceAfterLog = !set.advanceAfterLog; break;
    case kSaveBack: set.autoSaveBackHeader = !set.autoSaveBackHeader; break;
    case kKeepFilter: {
        Pref pref(QString::fromLatin1(kKeepFilterKey));
        pref.setValue(QVariant(!pref.getBool(false)));
        break;
    }
    case kUsePrefPeaks:
        set.usePrefPeakSet = !set.usePrefPeakSet;
        if (set.usePrefPeakSet && w) {
            w->fromPeakSet(reinterpret_cast<const AdPeakSet*>(set.prefPeakSet.data()), true);
            for (int i = 0; i < AdPeak::kMeasureCount; ++i)
                if (AdPeak::Peak* p = w->peak(i)) {
                    if (p->isValid())
                        p->measure();
                    else
                        p->resultValid = false;
                }
            w->updatePeakDialog(true);
            w->redrawSweepView(true);
        }
        break;
    case kSetPrefPeaks:
        if (w) {
            AdPeakSet s;
            std::memset(&s, 0, sizeof s);
            w->toPeakSet(&s);
            static_assert(sizeof(AdPeakSet) == AdWindowSettings::kPeakSetSize, "peak settings record");
            std::memcpy(set.prefPeakSet.data(), &s, sizeof s);
        }
        break;
    case kMiscSettings:
        status = runAdSettingsDialog();
        if (status == 257)
            return status;
        break;
    case kExtract:
        if (w)
            status = adExtractionDialog(*w);
        break;
    case kLayoutFormat:
        status = adLayoutDialog(adPrintSettings());
        if (status == 257)
            return status;
        break;
    case kFrequencyChart:
        if (w && w->frequencyCharts.isEmpty())
            AdFrequencyChart::initWithAd(w);
        break;
    case kFFT:
        if (w && !w->fftWindow) {
            w->fftWindow = AdFFTWindowController::init(w);
            if (w->fftWindow)
                w->fftWindow->calcFFT();
        }
        break;
    case kTimeCorrelation:
        if (w && w->offersLiveCorrelation()) {
            w->setLiveCorrelationOpen(!w->liveCorrelationOpen());
            w->saveBackHeaderNeeded_ = true;
        } else if (w && w->showsRecordCursor()) {
            toggleCorrelationPanel(*w);
        }
        break;
    case kEventDetection:
        if (w && w->showsRecordCursor())
            toggleEventDetection(*w);
        break;
    default:
        break;
    }
    if (!gQuittingFlag.load())
        broadcastWindowMessage(31026);
    return status;
}

// ---- the A/D settings dialog -------------------------------------------------------------------

namespace {

// The window a picker is asked from, while the settings dialog asks: the picker is its own then.
// The dialog keeps its modal level between two turns of its item loop, and the window manager
// stacks a picker that belongs to no window beneath it, partly hidden.
QWidget* gPickerOwner = nullptr;

bool platformColourPicker(uint16_t colour[3])
{
    const QColor start = QColor::fromRgbF(colour[0] / 65535.0f, colour[1] / 65535.0f, colour[2] / 65535.0f);
    const QColor c = QColorDialog::getColor(start, gPickerOwner);
    if (!c.isValid())
        return false;
    // The picker holds 8 bits a component: a colour taken as it was offered keeps the 16 bits it
    // had rather than coming back rounded (0c63 would return as 0c0c).
    if (c.rgb() == start.rgb())
        return true;
    colour[0] = uint16_t(std::lround(c.redF() * 65535.0));
    colour[1] = uint16_t(std::lround(c.greenF() * 65535.0));
    colour[2] = uint16_t(std::lround(c.blueF() * 65535.0));
    return true;
}

AdColourPicker gPicker = platformColourPicker;

// The dialog's switches, their titles and the preferences that hold them. Only the two that the
// A/D windows read are shown: switches 28 and 27 have no setting behind them.
struct AdSettingsSwitch {
    int64_t tag;
    const char* title;
    const char* key;
    bool fallback;
};
const AdSettingsSwitch kAdSettingsSwitches[] = {
    {25, "grid on new windows", "DialogSettingsAD_isGridDefault", true},
    {29, "peaks on new windows", "DialogSettingsAD_isPeakDefault", false}};

WindowNS* buildSettingsDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(200, 200), QSizeF(420, 300)), WindowNS::Titled);
    w->setTitle(QStringLiteral("A/D settings"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* wells = new QGridLayout;
    auto tagged = [owner](QWidget* c, int64_t tag) {
        QVControl::setTag(c, tag);
        setControlActionNS(c, "action:", owner);
        return c;
    };
    const char* rows[] = {"channels", "peaks", "bases"};
    for (int r = 0; r < 3; ++r)
        wells->addWidget(new QLabel(QString::fromLatin1(rows[r])), r, 0);
    for (int tag = 4; tag <= 19; ++tag) {
        const int row = tag < 12 ? 0 : tag < 16 ? 1 : 2;
        const int col = tag < 12 ? tag - 4 : tag < 16 ? tag - 12 : tag - 16;
        auto* b = new QPushButton;
        b->setFixedSize(28, 20);
        wells->addWidget(tagged(b, tag), row, col + 1);
    }
    layout->addLayout(wells);
    auto* width = new QLineEdit;
    QVControl::setTag(width, 33);
    auto* widthRow = new QHBoxLayout;
    widthRow->addWidget(new QLabel(QStringLiteral("line width")));
    widthRow->addWidget(width);
    layout->addLayout(widthRow);
    for (const AdSettingsSwitch& s : kAdSettingsSwitches)
        layout->addWidget(tagged(new QCheckBox(QString::fromLatin1(s.title)), s.tag));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(tagged(new QPushButton(QStringLiteral("Cancel")), 2));
    // Return and Enter press OK, as in every dialog.
    auto* ok = static_cast<QPushButton*>(tagged(new QPushButton(QStringLiteral("OK")), 1));
    ok->setDefault(true);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    return w;
}

void showWell(windowT& d, int64_t tag, const RGB16& c)
{
    if (auto* b = qobject_cast<QPushButton*>(d.viewWithTag(tag)))
        b->setStyleSheet(QStringLiteral("background-color: %1")
                             .arg(QColor::fromRgbF(c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f).name()));
}

} // namespace

void setAdColourPicker(AdColourPicker picker) { gPicker = picker ? picker : platformColourPicker; }

bool runAdColourPicker(uint16_t colour[3]) { return gPicker(colour); }

int64_t runAdSettingsDialog()
{
    static bool registered = false;
    if (!registered) {
        nibNS::registerNib(QStringLiteral("DialogSettingsAD"), buildSettingsDialog);
        registered = true;
    }
    AdWindowSettings& set = adWindowSettings();
    AdPeakGlobals& peaks = adPeakGlobals();
    RGB16 colours[16];
    std::copy(set.channelColors.begin(), set.channelColors.end(), colours);
    std::copy(std::begin(peaks.peakColor), std::end(peaks.peakColor), colours + 8);
    std::copy(std::begin(peaks.baseColor), std::end(peaks.baseColor), colours + 12);
    dialogT d("DialogSettingsAD");
    if (!d.isOpen())
        return 256;
    d.setInt(33, set.lineWidth);
    for (const AdSettingsSwitch& s : kAdSettingsSwitches)
        d.turnControl(s.tag, Pref(QString::fromLatin1(s.key)).getBool(s.fallback), true);
    bool changed = false;
    for (;;) {
        for (int i = 0; i < 16; ++i)
            showWell(d, 4 + i, colours[i]);
        const int64_t item = d.runModalLoop(false);
        if (item == 2) {
            d.close();
            return 257;
        }
        if (item >= 4 && item <= 19) {
            RGB16& c = colours[item - 4];
            uint16_t rgb[3] = {c.red, c.green, c.blue};
            gPickerOwner = d.window();
            const bool took = gPicker(rgb);
            gPickerOwner = nullptr;
            if (took) {
                c.red = rgb[0];
                c.green = rgb[1];
                c.blue = rgb[2];
                changed = true;
            }
            continue;
        }
        if (item == 1)
            break;
    }
    // The settings record keeps the width in 16 bits: a wider one typed is kept as the widest it
    // holds, so that the width drawn now is the one the next start reads back.
    const int32_t width = std::clamp<int32_t>(d.getInt(33), 1, kAdLineWidthMost);
    if (width != set.lineWidth) {
        set.lineWidth = width;
        changed = true;
    }
    for (const AdSettingsSwitch& s : kAdSettingsSwitches)
        Pref(QString::fromLatin1(s.key)).setValue(QVariant(d.isControlOn(s.tag)));
    if (changed) {
        std::copy(colours, colours + 8, set.channelColors.begin());
        std::copy(colours + 8, colours + 12, std::begin(peaks.peakColor));
        std::copy(colours + 12, colours + 16, std::begin(peaks.baseColor));
        if (!gQuittingFlag.load())
            broadcastWindowMessage(31019);
    }
    d.close();
    return 0;
}
