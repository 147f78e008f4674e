#include "ephys/windows/view/AdDialog.h"

#include "ephys/windows/view/AdFFTWindow.h"
#include "ephys/windows/view/AdFrequencyChart.h"
#include "fcs/AdDialogCorrelation.h"
#include "events/eventDetect.h"
#include "sequence/core/SeqRoiBlink.h"
#include "ephys/windows/view/AdEventDetect.h"
#include "events/eventDetectRec.h"

#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/AdSoundPlayback.h"
#include "ephys/data/PlayAudio.h"
#include "ephys/data/view/QtAudioSink.h"
#include "ephys/data/ElOpSaveAs.h"
#include "ephys/windows/view/adLayoutDialog.h"
#include "ephys/windows/AdSummaryText.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/view/PeakDialogNS.h"
#include "platform/gui/ControlActionNS.h"
#include "ephys/data/PacketLocation.h"
#include "ui/QVControl.h"
#include "ui/formBuilding.h"
#include "ui/openingSize.h"
#include "ui/SlideTextEdit.h"
#include "ui/SlideTextEditNS.h"
#include "ephys/windows/view/StepSliderNS.h"
#include "ephys/windows/view/adMemoFormatDialog.h"
#include "platform/gui/ImageNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/windowList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

// The pictures of the window's buttons are resources of this library; linked statically they
// are there only once registered by name.
static void adInitWindowIcons() { Q_INIT_RESOURCE(adWindowIcons); }

namespace {

// Keeps the sweep slider and its stepper hidden and shown with the sweep box.
class AdSweepFollowers : public QObject {
public:
    AdSweepFollowers(QObject* box, QWidget* followers) : QObject(box), followers_(followers) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (followers_ && (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent))
            followers_->setHidden(e->type() == QEvent::HideToParent);
        return false;
    }

private:
    QPointer<QWidget> followers_;
};

// "AdBrowser": the A/D window. Above the sweep: the sweep control, the date, the comment and
// the three count fields. The sweep view stands between the two vertical display panels; under
// it the readouts, the time row (start, scroller, stop, show all, time per division) and one row
// of display controls per panel; then the transfer buttons and the option check boxes.
WindowNS* buildAdBrowser(WindowControllerNS* owner)
{
    using T = AdDialog;
    auto* w = new WindowNS(QRectF(QPointF(120, 200), QSizeF(760, 560)));
    w->setTitle(QStringLiteral("A/D"));
    w->setAcceptsMouseMovedEvents(true);
    auto* layout = new QVBoxLayout(w->contentView());
    auto act = [owner](QWidget* c) {
        setControlActionNS(c, "action:", owner);
        return c;
    };
    auto* top = new QHBoxLayout;
    auto* sweepBox = tagged(new QSpinBox, T::kTagSweep);
    sweepBox->setRange(1, 1);
    // Each step of the arrows moves to that sweep at once, as a slider would; typed numbers go
    // when finished.
    sweepBox->setKeyboardTracking(false);
    QObject::connect(sweepBox, &QSpinBox::valueChanged, sweepBox, [sweepBox] { emit sweepBox->editingFinished(); });
    act(sweepBox);
    top->addWidget(sweepBox);
    // Beside the box, a slider over the same sweeps for long files, and its stepper: a press on
    // either arrow moves the slider one sweep (the stepper hands its -1 or +1 to the slider).
    // Both follow the box: they take its range and value and are hidden with it.
    auto* sweepSlider = new StepSliderNS(Qt::Horizontal);
    sweepSlider->setObjectName(QStringLiteral("sweepSlider"));
    sweepSlider->setRange(1, 1);
    sweepSlider->setTracking(false);   // a drag moves once, where it is released
    sweepSlider->setMinimumWidth(80);
    setControlActionNS(sweepSlider, "sweepSlider:", owner);
    auto* sweepStepper = new QScrollBar(Qt::Vertical);
    sweepStepper->setObjectName(QStringLiteral("sweepStepper"));
    sweepStepper->setRange(-1, 1);
    sweepStepper->setValue(0);
    sweepStepper->setFixedHeight(28);
    // The stepper's upper arrow gives -1 (a scroll bar's arrows do, whatever its appearance),
    // while the sweep number it points to runs up: up is the next sweep.
    sweepSlider->setStepper(sweepStepper);
    sweepSlider->setStepperUpward(true);
    auto* sweepFollowers = new QWidget;
    auto* followersRow = new QHBoxLayout(sweepFollowers);
    followersRow->setContentsMargins(0, 0, 0, 0);
    followersRow->addWidget(sweepSlider, 1);
    followersRow->addWidget(sweepStepper);
    sweepBox->installEventFilter(new AdSweepFollowers(sweepBox, sweepFollowers));
    top->addWidget(sweepFollowers, 1);
    top->addWidget(tagged(new QLabel, T::kTagDate));
    auto* comment = tagged(new QLineEdit, T::kTagComment);
    act(comment);
    top->addWidget(comment, 1);
    for (int64_t tag : {T::kTagAverageCount, T::kTagLayoutPageCount, T::kTagMultiSweepCount}) {
        auto* f = tagged(new SlideTextEditNS, tag);
        f->setMaximumWidth(48);
        act(f);
        top->addWidget(f);
    }
    layout->addLayout(top);

    auto* middle = new QHBoxLayout;
    auto* panel0 = new ADVertDispControl;
    panel0->setObjectName(QStringLiteral("dispCntl1"));
    auto* panel1 = new ADVertDispControl;
    panel1->setObjectName(QStringLiteral("dispCntl2"));
    panel1->panel = 1;
    AdGraphView* sweep = newMainSweepView(owner);
    panel0->controller = sweep->controller;
    panel1->controller = sweep->controller;
    middle->addWidget(panel0);
    middle->addWidget(sweep, 1);
    middle->addWidget(panel1);
    layout->addLayout(middle, 1);

    auto* readouts = new QHBoxLayout;
    for (int64_t tag : {T::kTagReadoutTime, T::kTagReadout1, T::kTagReadout2, T::kTagTimeField1, T::kTagTimeField2}) {
        auto* l = tagged(new QLabel, tag);
        l->setMinimumWidth(70);
        l->hide();
        readouts->addWidget(l);
    }
    readouts->addStretch(1);
    readouts->addWidget(tagged(new QLabel, T::kTagDuration));
    layout->addLayout(readouts);

    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(act(tagged(new QPushButton, T::kTagStart)));
    auto* scroller = tagged(new QScrollBar(Qt::Horizontal), T::kTagScroller);
    act(scroller);
    timeRow->addWidget(scroller, 1);
    timeRow->addWidget(act(tagged(new QPushButton, T::kTagStop)));
    timeRow->addWidget(act(tagged(new QPushButton(QStringLiteral("all")), T::kTagShowAll)));
    auto* perDiv = tagged(new SlideTextEditNS, T::kTagTimePerDiv);
    perDiv->setMaximumWidth(64);
    act(perDiv);
    timeRow->addWidget(perDiv);
    timeRow->addWidget(tagged(new QLabel, T::kTagTimeUnit));
    timeRow->addWidget(act(tagged(new QCheckBox(QStringLiteral("grid")), T::kTagGrid)));
    layout->addLayout(timeRow);

    // One row per panel: tags of panel 0, then panel 1.
    struct PanelTags {
        int64_t channel, shown, unit, upper, lower, upperField, lowerField, dataMax, dataMin, scaleMode, fullRange,
            perDiv, gain, offset, baseline, gainStep, offsetStep, filter;
    };
    const PanelTags panels[2] = {
        {T::kTagChannel1, T::kTagShown1, T::kTagUnit1, T::kTagUpper1, T::kTagLower1, T::kTagUpperField1,
         T::kTagLowerField1, T::kTagDataMax1, T::kTagDataMin1, T::kTagScaleMode1, T::kTagFullRange1,
         T::kTagGainPerDiv1, T::kTagGain1, T::kTagOffset1, T::kTagBaseline1, T::kTagGainStep1, T::kTagOffsetStep1,
         T::kTagFilter1},
        {T::kTagChannel2, T::kTagShown2, T::kTagUnit2, T::kTagUpper2, T::kTagLower2, T::kTagUpperField2,
         T::kTagLowerField2, T::kTagDataMax2, T::kTagDataMin2, T::kTagScaleMode2, T::kTagFullRange2,
         T::kTagGainPerDiv2, T::kTagGain2, T::kTagOffset2, T::kTagBaseline2, T::kTagGainStep2, T::kTagOffsetStep2,
         T::kTagFilter2},
    };
    QWidget* boxes[2] = {nullptr, nullptr};
    for (const PanelTags& t : panels) {
        auto* box = new QWidget;
        boxes[&t - panels] = box;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto* channel = tagged(new QComboBox, t.channel);
        channel->addItem(QStringLiteral("none"));
        for (int c = 1; c <= AdConv::kMaxChannels; ++c)
            channel->addItem(QString::asprintf("ch %d", c));
        row->addWidget(act(channel));
        row->addWidget(act(tagged(new QCheckBox, t.shown)));
        row->addWidget(tagged(new QLabel, t.unit));
        for (int64_t tag : {t.upper, t.lower, t.dataMax, t.dataMin})
            row->addWidget(tagged(new QLabel, tag));
        for (int64_t tag : {t.upperField, t.lowerField}) {
            auto* f = tagged(new QLineEdit, tag);
            f->setMaximumWidth(60);
            row->addWidget(act(f));
        }
        row->addWidget(act(tagged(new QCheckBox(QStringLiteral("fixed")), t.scaleMode)));
        row->addWidget(act(tagged(new QPushButton(QStringLiteral("full")), t.fullRange)));
        row->addWidget(act(tagged(new QPushButton, t.perDiv)));
        auto* gain = tagged(new QSlider(Qt::Horizontal), t.gain);
        gain->setRange(0, 100);
        row->addWidget(act(gain));
        auto* offset = tagged(new QSlider(Qt::Horizontal), t.offset);
        offset->setRange(-32767, 32767);
        row->addWidget(act(offset));
        row->addWidget(act(tagged(new QPushButton(QStringLiteral("base")), t.baseline)));
        // Steppers: a press on the upper arrow gives -1, on the lower +1, read and put back to 0
        // by the action.
        for (int64_t tag : {t.gainStep, t.offsetStep}) {
            auto* stepper = tagged(new QScrollBar(Qt::Vertical), tag);
            stepper->setRange(-1, 1);
            stepper->setValue(0);
            stepper->setFixedHeight(28);
            row->addWidget(act(stepper));
        }
        row->addWidget(act(tagged(new QCheckBox(QStringLiteral("filter")), t.filter)));
        layout->addWidget(box);
    }
    layout->addWidget(tagged(new QLabel, T::kTagFilterSummary));

    auto* buttons = new QHBoxLayout;
    const struct {
        int64_t tag;
        const char* title;
    } pushes[] = {{T::kTagMultiSweep, "multi sweep"}, {T::kTagAverage, "average"},
                  {T::kTagAverageToMulti, "average to multi"}, {T::kTagCopyToLayout, "to layout"},
                  {T::kTagFit, "fit"}};
    for (const auto& b : pushes)
        buttons->addWidget(act(tagged(new QPushButton(QString::fromLatin1(b.title)), b.tag)));
    auto* sound = new QPushButton(QStringLiteral("play"));
    sound->setCheckable(true);
    sound->setToolTip(QStringLiteral("plays the displayed part of the shown channels"));
    setControlActionNS(sound, "playSound:", owner);
    adInitWindowIcons();
    if (OSVersion() >= 1014) {
        const ImageNS note = ImageNS::named(QStringLiteral("icon music note"));
        if (!note.isNull()) {
            sound->setIcon(QIcon(QPixmap::fromImage(note.toImage(2.0))));
            sound->setText(QString());
        }
    }
    buttons->addWidget(sound);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    auto* options = new QHBoxLayout;
    const char* titles[] = {"save back header", "keep display", "advance after log", "keep peak settings",
                            "preference peak settings"};
    for (int i = 0; i < 5; ++i)
        options->addWidget(act(tagged(new QCheckBox(QString::fromLatin1(titles[i])), 301 + i)));
    options->addWidget(act(tagged(new QCheckBox(QStringLiteral("print divisions")), T::kTagPrintDiv)));
    options->addWidget(act(tagged(new QCheckBox(QStringLiteral("peak")), T::kTagPeakSwitch)));
    layout->addLayout(options);
    if (auto* c = qobject_cast<AdDialogNS*>(owner)) {
        c->mainSweep = sweep;
        c->dispCntl1 = panel0;
        c->dispCntl2 = panel1;
        c->box1 = boxes[0];
        c->box2 = boxes[1];
        c->playSound = sound;
        c->sweepSlider = sweepSlider;
    }
    return w;
}


std::atomic<int64_t> gLiveAdDialogs{0};

} // namespace

void adRunOnMainSync(const std::function<void()>& f)
{
    if (qvIsMainThread())
        f();
    else
        qvRunOnMainSync(f);
}

int64_t AdDialog::liveCount() { return gLiveAdDialogs.load(); }

void registerAdWindowNibs()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    nibNS::registerNib(QString::fromLatin1(AdDialog::kNibName), buildAdBrowser);
    installAdWindowEnsembleDrop();
}

// ---- AdDialogNS ------------------------------------------------------------------------------

namespace {

AdDialogNS::AudioSinkFactory& adAudioSinkFactory()
{
    static AdDialogNS::AudioSinkFactory factory;
    return factory;
}

} // namespace

AdDialogNS::AdDialogNS() = default;

PasteboardWritersNS AdDialogNS::pasteboardWriters()
{
    PasteboardWritersNS writers = dialogNS::pasteboardWriters();
    if (AdDialog* w = ad()) {
        PasteboardItemNS item;
        if (item.setData(w->pasteboardReference(), AdDialog::pasteboardType()))
            writers.append(PasteboardWriterNS::item(item));
    }
    return writers;
}

// ---- pasteboard references ------------------------------------------------------------------------

namespace {

struct AdDialogRegistry {
    std::mutex lock;
    std::unordered_map<uint64_t, AdDialog*> windows;
    uint64_t nextKey = 1;
};

AdDialogRegistry& adDialogRegistry()
{
    static AdDialogRegistry r;
    return r;
}

} // namespace

void AdDialog::enterRegistry()
{
    AdDialogRegistry& r = adDialogRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    registryKey_ = r.nextKey++;
    r.windows[registryKey_] = this;
}

void AdDialog::leaveRegistry()
{
    AdDialogRegistry& r = adDialogRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    r.windows.erase(registryKey_);
}

bool AdDialog::exists(const AdDialog* window)
{
    if (!window)
        return false;
    AdDialogRegistry& r = adDialogRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto& entry : r.windows)
        if (entry.second == window)
            return true;
    return false;
}

QString AdDialog::pasteboardType() { return pbNS::programType(".adDialog"); }

QByteArray AdDialog::pasteboardReference() const
{
    return QByteArray::number(qint64(QCoreApplication::applicationPid())) + ' ' + QByteArray::number(quint64(registryKey_));
}

AdDialog* AdDialog::fromPasteboardReference(const QByteArray& data)
{
    const QList<QByteArray> parts = data.split(' ');
    if (parts.size() != 2)
        return nullptr;
    bool okPid = false, okKey = false;
    const qint64 pid = parts[0].toLongLong(&okPid);
    const quint64 key = parts[1].toULongLong(&okKey);
    if (!okPid || !okKey || pid != qint64(QCoreApplication::applicationPid()))
        return nullptr;
    AdDialogRegistry& r = adDialogRegistry();
    std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.windows.find(key);
    return it == r.windows.end() ? nullptr : it->second;
}

AdDialogNS::~AdDialogNS()
{
    if (playAudio_)
        playAudio_->stop();
}

void AdDialogNS::setAudioSinkFactory(AudioSinkFactory factory) { adAudioSinkFactory() = std::move(factory); }

void AdDialogNS::playSoundAction(QObject* sender)
{
    auto* toggle = qobject_cast<QAbstractButton*>(sender);
    if (!toggle)
        toggle = playSound;
    if (toggle && !toggle->isChecked()) {
        if (playAudio_)
            playAudio_->stop();
        return;
    }
    AdDialog* w = ad();
    AdSoundPlayback plan;
    if (!w || !adSoundPlayback(*w, w->panelChannelIndex(0), w->panelChannelIndex(1), &plan)) {
        if (toggle)
            toggle->setChecked(false);
        return;
    }
    if (playAudio_)
        playAudio_->stop();
    if (!playAudio_) {
        std::unique_ptr<AdAudioSink> sink =
            adAudioSinkFactory() ? adAudioSinkFactory()() : std::unique_ptr<AdAudioSink>(new QtAudioSink);
        playAudio_ = std::make_unique<PlayAudio>(std::move(sink));
        QPointer<AdDialogNS> self(this);
        playAudio_->onFinished = [self](PlayAudio*) {
            dispatch_async(dispatch_get_main_queue(), [self] {
                if (self)
                    self->playAudioFinished();
            });
        };
    }
    // The player reads its own copy: the window may read another sweep while it plays.
    playing_.clear();
    std::vector<const short*> sources;
    for (const short* src : plan.sources) {
        playing_.emplace_back(src, src + plan.count + 1);
        sources.push_back(playing_.back().data());
    }
    playAudio_->setDirectData(sources, uint32_t(std::min<int64_t>(plan.count + 1, 0xffffffffLL)), plan.samplesPerSec,
                              nullptr, plan.maps);
    if (playAudio_->run() != 0 && toggle)
        toggle->setChecked(false);
}

void AdDialogNS::playAudioFinished()
{
    if (playSound)
        playSound->setChecked(false);
}

bool AdDialogNS::respondsToAction(std::string_view action) const
{
    return action == "playSound:" || action == "sweepSlider:" || dialogNS::respondsToAction(action);
}

void AdDialogNS::performAction(std::string_view action, QObject* sender)
{
    if (action == "playSound:")
        playSoundAction(sender);
    else if (action == "sweepSlider:")
        takeSweepFromSlider();
    else
        dialogNS::performAction(action, sender);
}

QWidget* AdDialogNS::mainView() { return mainSweep ? mainSweep.data() : dialogNS::mainView(); }

QWidget* AdDialogNS::viewForInitialSize()
{
    WindowNS* w = window();
    return w ? w->contentView() : nullptr;
}

AdDialog* AdDialogNS::ad() const { return dynamic_cast<AdDialog*>(windowt()); }

void AdDialogNS::takeSweepFromSlider()
{
    AdDialog* w = ad();
    if (!w || !sweepSlider)
        return;
    // The box is the window's sweep control: set there, its own action moves the window.
    if (auto* box = qobject_cast<QSpinBox*>(w->viewWithTag(AdDialog::kTagSweep)))
        box->setValue(sweepSlider->value());
}

// ---- VirtualBrowser ----------------------------------------------------------------------------

AdDialog::VirtualBrowser::~VirtualBrowser() = default;
int64_t AdDialog::VirtualBrowser::rebuild() { return 0; }
void AdDialog::VirtualBrowser::show() {}

int64_t AdDialog::DrawerBrowser::rebuild()
{
    browser.setElOp(owner_);
    browser.selectedRow = browser.selectCurrentPacket();
    return 0;
}

void AdDialog::DrawerBrowser::show() { browser.selectedRow = browser.selectCurrentPacket(); }

void AdDialog::DrawerBrowser::BrowserT::itemSelected(int64_t id)
{
    AdDialog* w = owner;
    if (!elOp() || !w)
        return;
    PacketLocation current(*w);
    refsT<SeglistRec>* list = w->seglist();
    const int64_t index = rowIDToIndex(id);
    if (!list || index < 0 || index >= list->count())
        return;
    const SeglistRec* e = list->elementAt(index);
    if (!e)
        return;
    selectedRow = id;
    fileT entryFile(e->location.file);
    // The row of the packet shown reads nothing.
    if (entryFile == current.file && e->location.fpos == w->fpos)
        return;
    const int64_t position = e->location.fpos;
    w->setFile(entryFile);
    w->fpos = position;
    w->header_overwritable = false;
    w->readSweep(1, 0, 0);
    w->updatePeakDialog(false, 0);
    w->saveBackHeaderNeeded_ = true;
    postMessageToWindows(31015, reinterpret_cast<int64_t>(static_cast<windowT*>(w)), 0);
}

// ---- AdDialog ---------------------------------------------------------------------------------

AdDialog::AdDialog() : AdConv(0, nullptr, 100), dialogT(nullptr)
{
    isGrid = Pref(QStringLiteral("DialogSettingsAD_isGridDefault")).getBool(true);
    isPeak = Pref(QStringLiteral("DialogSettingsAD_isPeakDefault")).getBool(false);
    drawer = new DrawerBrowser(this);
    correlation = std::make_unique<AdDialogCorrelation>();
    ++gLiveAdDialogs;
    enterRegistry();
    connectPeakPlot();
}

// The measures start as a fresh record's, owned by the copy: copyRecord then takes the source's
// settings into them (AdPeak itself is not copyable, its measures point back at their record).
namespace {
thread_local const AdDialog::CopyDefaults* tCopyDefaults = nullptr;
}

AdDialog::CopyDefaults::CopyDefaults(const AdDialog& source) : outer_(tCopyDefaults)
{
    fromSource = !qvIsMainThread();
    if (fromSource) {
        isGrid = source.isGrid;
        isPeak = source.isPeak;
    } else {
        isGrid = Pref(QStringLiteral("DialogSettingsAD_isGridDefault")).getBool(true);
        isPeak = Pref(QStringLiteral("DialogSettingsAD_isPeakDefault")).getBool(false);
    }
    tCopyDefaults = this;
}

AdDialog::CopyDefaults::~CopyDefaults() { tCopyDefaults = outer_; }

AdDialog::AdDialog(const AdDialog& src) : AdConv(0, nullptr, 100), AdPeak(), dialogT(nullptr)
{
    // The record browser's scan copies records on a worker thread, where the preference
    // dictionary (a main-thread object) is not read: the copy takes the source's choice there.
    if (const CopyDefaults* d = tCopyDefaults; d && !d->fromSource) {
        isGrid = d->isGrid;
        isPeak = d->isPeak;
    } else if (!d && qvIsMainThread()) {
        isGrid = Pref(QStringLiteral("DialogSettingsAD_isGridDefault")).getBool(true);
        isPeak = Pref(QStringLiteral("DialogSettingsAD_isPeakDefault")).getBool(false);
    } else {
        isGrid = src.isGrid;
        isPeak = src.isPeak;
    }
    // A copy is a record of a record browser's tree (one per packet of a scanned file): the
    // window that shows it has the packet list, and its correlation analysis is made when its
    // parameters are read or it is shown (no analysis reads as the default one).
    ++gLiveAdDialogs;
    enterRegistry();
    connectPeakPlot();
    copyRecord(const_cast<AdDialog&>(src), *this);
    // The copy detects events as its source would; the source's detected events stay there.
    if (src.eventDetect) {
        EventDetectRec rec{};
        src.eventDetect->getParamToRec(rec, true);
        ensureEventDetect().setParamFromRec(rec, true);
    }
}

EventDetect& AdDialog::ensureEventDetect()
{
    if (!eventDetect) {
        eventDetect = std::make_unique<AdEventDetect>(*this);
        // Its selected event blinks with the program's blink clock, which runs from then on.
        SeqRoiBlinkClock::shared().request();
    }
    return *eventDetect;
}

AdDialog::~AdDialog()
{
    destructBody();
    leaveRegistry();
    --gLiveAdDialogs;
}

void AdDialog::connectPeakPlot()
{
    peakPlot.onDefaultRangesChanged = [](AdPeakPlot* plot, int measure) {
        // The panel is a window: only the main thread writes its fields.
        if (PeakDialog* panel = peakDialogIfMade(); panel && qvIsMainThread()) {
            messageT m;
            m.code = 31023;
            m.value1 = reinterpret_cast<int64_t>(plot);
            m.value2 = measure;
            panel->doCommand(&m);
        }
    };
}

void AdDialog::destructBody()
{
    // The peak panel must not keep pointing at a window that goes away.
    PeakDialog* panel = peakDialogIfMade();
    if (panel && panel->shownAd == this) {
        if (panel->isOpen())
            panel->windowT::hide();
        panel->shownAd = nullptr;
    }
    delete drawer;
    drawer = nullptr;
    delete fftWindow;
    fftWindow = nullptr;
    while (!frequencyCharts.isEmpty())
        delete frequencyCharts.takeLast();
    // The window goes with the object; a changed header is saved back by the record part.
    if (isOpen())
        windowT::close();
}

statusT AdDialog::copyRecord(AdDialog& src, AdDialog& dst)
{
    AdConvHeader h;
    std::memset(&h, 0, sizeof h);
    src.putHeader(&h.eh);
    if (statusT st = dst.getHeader(&h.eh))
        return st;
    dst.AdConv::setFile(src.datafile);
    dst.fpos = src.fpos;
    dst.header_overwritable = false;
    dst.isIntel = src.isIntel;
    dst.samples = src.samples;
    if (dst.samples.count() != src.samples.count())
        return kErrNoMemory;
    dst.freeFilteredCopies();
    dst.databuf_valid = src.databuf_valid;
    // The measure settings travel with the record copy; each copy keeps its own owner and
    // colour entries.
    for (int i = 0; i < kMeasureCount; ++i) {
        Peak* from = src.peak(i);
        Peak* to = dst.peak(i);
        if (!from || !to)
            continue;
        AdPeak* owner = to->owner;
        const int32_t index = to->index;
        RGB16* pc = to->peakColor;
        RGB16* bc = to->baseColor;
        *to = *from;
        to->owner = owner;
        to->index = index;
        to->peakColor = pc;
        to->baseColor = bc;
    }
    dst.smoothenForSlope = src.smoothenForSlope;
    dst.exp_time_of_peak_calc = src.exp_time_of_peak_calc;
    dst.markedInPlot = src.markedInPlot;
    dst.selectedPeak = src.selectedPeak;
    return 0;
}

void AdDialog::putHeaderWithEvents(ElOpHeader* header, EventDetectRec* events)
{
    AdPeak::putHeader(header);
    if (eventDetect && events)
        eventDetect->getParamToRec(*events, true);
}

statusT AdDialog::getHeaderWithEvents(const ElOpHeader* header, const EventDetectRec* events)
{
    const statusT st = AdPeak::getHeader(header);
    if (st == 0 && events) {
        ensureEventDetect().setParamFromRec(*events, true);
    }
    return st;
}

namespace {

// The controller's viewForInitialSize, laid out as the window's content stands now (a window
// that was never shown has not placed its panes yet); null without one.
QWidget* laidOutViewForInitialSize(AdDialog& w)
{
    auto* c = qobject_cast<AdDialogNS*>(w.controller());
    QWidget* v = c ? c->viewForInitialSize() : nullptr;
    if (v && w.window() && w.window()->contentView())
        if (QLayout* l = w.window()->contentView()->layout())
            l->activate();
    return v;
}

// The content of `t`'s window changes by the difference between (width, height) and the size of
// `v`, so that what stands beside or around the view keeps its size.
void resizeForView(windowT& t, QWidget* v, double width, double height)
{
    WindowNS* win = t.window();
    if (!win || !v)
        return;
    const QRectF content = win->contentViewFrame();
    vec2<double> size(std::fabs(content.width()) + width - v->width(), std::fabs(content.height()) + height - v->height());
    t.resizeContent(size, true);
}

// Gives a view inside a window that was never shown its size once the window shows: only then
// have the panes around it (a splitter's) been placed, so the difference is known.
class AdSizeOnShow : public QObject {
public:
    AdSizeOnShow(WindowNS* win, QWidget* view, double width, double height)
        : QObject(win), win_(win), view_(view), width_(width), height_(height)
    {
        win->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == win_ && e->type() == QEvent::Show) {
            win_->removeEventFilter(this);
            if (windowT* t = windowtOf(win_.data()); t && view_)
                resizeForView(*t, view_, width_, height_);
            deleteLater();
        }
        return false;
    }

private:
    QPointer<WindowNS> win_;
    QPointer<QWidget> view_;
    double width_, height_;
};

// Sizes the window so that its viewForInitialSize gets width x height (the content view's size
// for a window without such a view). A view inside the content (the record browser's sweep
// pane) changes the content by the difference, so the record list keeps its width; a window
// not yet shown gets that when it shows.
void giveViewForInitialSize(AdDialog& w, double width, double height)
{
    WindowNS* win = w.window();
    if (!win)
        return;
    auto* c = qobject_cast<AdDialogNS*>(w.controller());
    QWidget* v = c ? c->viewForInitialSize() : nullptr;
    if (!v || v == win->contentView()) {
        vec2<double> size(width, height);
        w.resizeContent(size, true);
    } else if (win->isVisible()) {
        resizeForView(w, v, width, height);
    } else {
        new AdSizeOnShow(win, v, width, height);
    }
}

} // namespace

int64_t AdDialog::openSidePanels()
{
    registerAdWindowNibs();
    int64_t status = 0;
    adRunOnMainSync([&] {
        if (!isOpen()) {
            status = createController(kNibName, new AdDialogNS, kHelpAnchor);
            if (status != 0)
                return;
        }
        // The three counts: whole numbers from 1 to 999, one per step.
        const double counts[8] = {1, 999, 1, 999, 1, 999, 0, 0};
        const double steps[4] = {1, 1, 1, 0};
        setupTextItems(slideTextEdits(kTagLayoutPageCount, kTagMultiSweepCount, kTagAverageCount), 0x010101, counts,
                       steps);
        updateLegend(true);
        setupPopupMenu(mainView());
        for (int64_t tag : {kTagGain1, kTagGain2})
            if (auto* s = qobject_cast<QSlider*>(viewWithTag(tag)))
                s->setRange(0, 100);
        for (int64_t tag : {kTagOffset1, kTagOffset2})
            if (auto* s = qobject_cast<QSlider*>(viewWithTag(tag)))
                s->setRange(-32767, 32767);
        showOptionSwitches();
        setControlState(60, Pref(QStringLiteral("AdDialogPrintDiv")).getBool(false));
        setControlState(kTagPeakSwitch, isPeak);
        // The window opens wide enough for its check boxes and the record list's names; a size
        // the record stored (the user's) is given below.
        if (WindowNS* win = window())
            growContentToShowControls(win);
        PeakDialog& panel = peakDialog();
        if (!panel.isOpen()) {
            status = panel.createController(kPeakNibName, new PeakDialogNS, kPeakHelpAnchor);
            if (status != 0)
                return;
        }
        moveTo(vec2<double>(storedOrigin[0], storedOrigin[1]));
        windowT::keepOnScreen(this, false);
        if (storedSize[0] > 20 && storedSize[1] > 20)
            giveViewForInitialSize(*this, storedSize[0], storedSize[1]);
    });
    return status;
}

void AdDialog::show()
{
    WindowNS* w = window();
    if (w && !w->isVisibleNS()) {
        if (wincNS* c = controller())
            c->showWindow();
        else
            w->show();
    }
    if (mayShowCorrelation() && correlationShown) {
        if (w && w->isVisibleNS()) {
            // The window has one correlation window, of the sweep it shows now: the one it may
            // still have (of an earlier sweep) gives way to the new one instead of staying under it.
            AdDialogCorrelation::closeShown(this);
            openCorrelationBeside();
        }
        correlationShown = true;
    }
}

void AdDialog::hide()
{
    windowT::hide();
    // The correlation window goes with its window (which stays marked for it): showing the
    // window again brings it back.
    if (correlationShown)
        AdDialogCorrelation::closeShown(this);
}

QWidget* AdDialog::mainView()
{
    if (AdDialogNS* c = adController())
        return c->mainView();
    return windowT::mainView();
}

AdDialogNS* AdDialog::adController() const { return qobject_cast<AdDialogNS*>(controller()); }

bool AdDialog::isShowingData() { return isOpen() && databuf_valid; }

void AdDialog::setStatusText(const QString& text)
{
    QByteArray bytes = text.toUtf8().left(2000);
    setComment(bytes.constData());
    if (isOpen())
        setString(kTagComment, commentString());
}

void AdDialog::setWindowTitle(const QString& title)
{
    if (WindowNS* w = window())
        w->setTitle(title);
}

int64_t AdDialog::doCommand(messageT* msg)
{
    if (!msg)
        return 270;
    switch (msg->code) {
    case cmd::logText:
        return logCommand(msg);
    case cmd::terminate:
    case cmd::willClose:
        return saveBackHeader(false);
    case cmd::memoFormat - 1:
        return 0;
    case cmd::memoFormat:
        return adMemoFormatDialog();
    case 30058:   // page layout of printed A/D pages
        return adLayoutDialog(adPrintSettings());
    case cmd::saveAs - 1:
        return databuf_valid ? 0 : 256;
    case cmd::saveAs:
        return saveAsCommand();
    case 30015:   // export as text: available with data
        return databuf_valid ? 0 : 270;
    case 30019: case 30030: case 30057: case 30059:
    case 31000:
        return 0;
    case cmd::copy:
        // The measures' settings go to the program's peak-settings clipboard, then the window
        // is copied as every window is.
        toPeakSet(&peakSetClipboard());
        return dialogT::doCommand(msg);
    case cmd::packetLocation:
        // The window layer asks for the packet the window shows (its pasteboard item).
        if (auto* record = reinterpret_cast<DataRecordHandOver*>(msg->value1)) {
            shownPacket_ = PacketLocation(*this);
            record->setPacketLocation(&shownPacket_);
        }
        return 0;
    case 31013:
        // Answered as a windowT (as every window answers), so that the asker can check the type.
        if (msg->pointer)
            *msg->pointer = reinterpret_cast<int64_t>(static_cast<windowT*>(this));
        return 0;
    case 31019:
        needsRerender = 1;
        if (QWidget* v = mainView())
            v->update();
        return 0;
    case 31026:
        if (isOpen())
            showOptionSwitches();
        return 0;
    case SeqRoiBlinkClock::kTickCommand:
        // The blink tick: the selected event's marks follow the phase.
        if (eventDetect && eventDetect->hasData() && eventDetect->resultsValid && (eventDetect->dispMode & 3) != 0)
            redrawSweepView(false);
        return 0;
    default: {
        bool handled = false;
        const int64_t st = fileMenuCommand(msg, &handled);
        return handled ? st : dialogT::doCommand(msg);
    }
    }
}

void AdDialog::showOptionSwitches()
{
    const AdWindowSettings& set = adWindowSettings();
    setControlState(301, set.autoSaveBackHeader);
    setControlState(302, set.keepDisplayOnRead);
    setControlState(303, set.advanceAfterLog);
    setControlState(304, set.keepPeakSetOnRead);
    setControlState(305, set.usePrefPeakSet);
}

AdPeakSet& AdDialog::peakSetClipboard()
{
    static AdPeakSet clip = [] {
        AdPeakSet s;
        std::memset(&s, 0, sizeof s);
        return s;
    }();
    return clip;
}

int64_t AdDialog::logCommand(messageT* msg)
{
    auto* text = reinterpret_cast<cstring*>(msg->value1);
    if (!text)
        return 256;
    text->clear();
    text->append(headerText());
    if (adWindowSettings().advanceAfterLog) {
        const int64_t position = fpos;
        if (readSweep(1, 1, 0) != 0) {
            fpos = position;
            header_overwritable = false;
            readSweep(1, 0, 0);
            QApplication::beep();
        }
    }
    return 0;
}

AdSummaryRecord AdDialog::summaryRecord()
{
    AdSummaryRecord r;
    r.dataID = dataIDString();
    r.expTime = exp_time;
    r.channelCount = channel_num;
    r.intervalMs = intervalSec() * 1000.0;
    r.duration = duration;
    r.board = board;
    r.hardwareScale = defaultScale();
    for (int c = 0; c < std::clamp<int>(channel_num, 0, kMaxChannels); ++c) {
        const AdConvChannel& ch = channels[c];
        AdSummaryChannel s;
        s.scale = ch.scale;
        s.defaultScale = defaultScale();
        s.scale0 = ch.scale0;
        s.unit = ch.unitText();
        r.channels.push_back(s);
    }
    // The peak log lists the measures: without them the logged summary lost every peak value.
    for (int k = 0; k < kMeasureCount; ++k) {
        const Peak* p = peak(k);
        AdSummaryMeasure m;
        if (p) {
            m.channel = p->peakchan;
            m.mode = p->peak_mode;
            m.baseStartMs = p->baseline_from_ms;
            m.baseWidthMs = p->baseline_width_ms;
            m.searchStartMs = p->peak_search_from_ms;
            m.searchWidthMs = p->peak_search_width_ms;
            m.measuredValue = p->measuredValue();
            m.base = p->base;
            m.fitType = p->fitType;
            std::copy(std::begin(p->k), std::end(p->k), std::begin(m.k));
            m.count = p->peakval;
        }
        r.measures.push_back(m);
    }
    r.selectedMeasure = selectedPeak;
    r.withKinetics = Pref(QString::fromLatin1(kAdLogPeakWithKineticsKey)).getBool(false);
    if (r.withKinetics) {
        for (int k = 0; k < kMeasureCount; ++k) {
            AdSummaryMeasure& m = r.measures[size_t(k)];
            if (m.mode == AdPeak::kPeakMax || m.mode == AdPeak::kPeakMin || m.mode == AdPeak::kPeakBoth) {
                m.kineticsTitles = kineticsText(true, k, true);
                m.kineticsValues = kineticsText(false, k, true);
            }
        }
    }
    return r;
}

QString AdDialog::headerText()
{
    return adSummaryHeadText(summaryRecord(), adWindowSettings().summaryItems) + peakLogText(true);
}

QString AdDialog::peakLogText(bool withHeader)
{
    return adPeakLogText(summaryRecord(), adWindowSettings().summaryItems, withHeader);
}

void AdDialog::updateLegendOnMain(bool rerender)
{
    if (QThread::currentThread() == QCoreApplication::instance()->thread())
        updateLegend(rerender);
    else
        qvRunOnMainSync([this, rerender] { updateLegend(rerender); });
}

QString AdDialog::infoText() const { return const_cast<AdDialog*>(this)->headerText(); }

statusT AdDialog::clearWindowData()
{
    if (checkBusy() == 0) {
        saveBackHeader(false);
        samples.setShape(0, 0);
        freeFilteredCopies();
        setDataLoaded(false);
    }
    // Events found in samples that are gone (or about to be replaced) mark nothing any more:
    // an emptied average window would draw the last average's events over the next one.
    // The event information lets such a detector go too.
    if (eventDetect) {
        eventDetect->clearDetections();
        eventDetect->invalidateResults();
    }
    return 0;
}

statusT AdDialog::releaseData() { return clearWindowData(); }

void AdDialog::setFile(const fileT& f)
{
    AdConv::setFile(f);
    sweepCount = -1;
}

statusT AdDialog::saveToFile(int whence)
{
    if (!adWindowSettings().usePrefPeakSet || !savedPeakSetTaken)
        return AdConv::saveToFile(whence);
    // The window measures with the independent settings; the stored header keeps the sweep's
    // own, as the last read left them.
    AdPeakSet shown{};
    toPeakSet(&shown);
    fromPeakSet(&savedPeakSet, true);
    const statusT st = AdConv::saveToFile(whence);
    fromPeakSet(&shown, false);
    return st;
}

statusT AdDialog::saveAsCommand()
{
    saveBackHeader(false);
    fileT out;
    if (statusT st = runElOpSaveAsPanel(this, &out, false, nullptr))
        return st;
    constexpr uint32_t creator = ('q' << 24) | ('v' << 16) | ('R' << 8) | 'n';
    constexpr uint32_t type = ('q' << 24) | ('v' << 16) | ('A' << 8) | 'd';
    if (out.isExist())
        return appendSegmentsToFile(&out, creator, type);
    if (statusT st = out.create(creator, type))
        return st;
    const fileT previous(datafile);
    setFile(out);
    const statusT st = saveToFile(2);
    if (st != 0) {
        // A record that could not be written leaves no empty or partial file behind, and the
        // window stays on the file it came from.
        out.deleteFile();
        setFile(previous);
    }
    return st;
}

statusT AdDialog::saveBackHeader(bool inDestructor)
{
    if (isOpen() && window() && window()->isVisibleNS()) {
        const QByteArray field = commentFieldBytes();
        if (field != commentString().toUtf8()) {
            setComment(field.constData());
            saveBackHeaderNeeded_ = true;
        }
    }
    if (adWindowSettings().autoSaveBackHeader)
        return AdConv::saveBackHeader(inDestructor);
    return 0;
}

statusT AdDialog::setDisplayRange(double a, double b)
{
    const statusT st = AdConv::setDisplayRange(a, b);
    needsRerender = 1;
    // The window's time-frequency charts mark the displayed range: they redraw with it (31016).
    if (!frequencyCharts.isEmpty()) {
        QList<QPointer<AdFrequencyChart>> charts;
        for (AdFrequencyChart* c : frequencyCharts)
            charts.append(c);
        const int64_t me = int64_t(static_cast<windowT*>(this));
        auto tell = [charts, me] {
            messageT m;
            m.code = 31016;
            m.value1 = me;
            for (const QPointer<AdFrequencyChart>& c : charts)
                if (c)
                    c->message(&m);
        };
        if (qvIsMainThread())
            tell();
        else
            dispatch_async(dispatch_get_main_queue(), tell);
    }
    return st;
}

void AdDialog::channelOffsetChanged(int) { needsRerender = 1; }

void AdDialog::toAdConvHeader(AdConvHeader* h)
{
    AdPeak::toAdConvHeader(h);
    double origin[2] = {storedOrigin[0], storedOrigin[1]}, size[2] = {storedSize[0], storedSize[1]};
    currentGeometry(origin, size);
    const double ox = origin[0], oy = origin[1], w = size[0], hh = size[1];
    auto to16 = [](double v) { return std::isfinite(v) ? int16_t(uint16_t(int64_t(v))) : int16_t(0); };
    const int16_t x = to16(ox + std::min(w, 0.0)), y = to16(oy + std::min(hh, 0.0));
    const int16_t ww = to16(std::fabs(w)), wh = to16(std::fabs(hh));
    storeU16(&h->dialogPosX, uint16_t(x), isIntel);
    storeU16(&h->dialogPosY, uint16_t(y), isIntel);
    storeU16(&h->winwidth, uint16_t(ww), isIntel);
    storeU16(&h->winheight, uint16_t(wh), isIntel);
    storeU16(&h->correlationFlag, correlationShown ? 1 : 0, isIntel);
}

bool AdDialog::currentGeometry(double origin[2], double size[2])
{
    if (!isOpen())
        return false;
    const rectT<double> r = windowT::getRect(this, 0x21);
    origin[0] = r.o.x + std::min(r.s.x, 0.0);
    origin[1] = r.o.y + std::min(r.s.y, 0.0);
    if (QWidget* v = laidOutViewForInitialSize(*this)) {
        size[0] = v->width();
        size[1] = v->height();
    } else {
        size[0] = size[1] = 0;
    }
    return true;
}

void AdDialog::closeKeepingGeometry()
{
    if (!isOpen())
        return;
    double origin[2], size[2];
    currentGeometry(origin, size);
    storedOrigin[0] = origin[0];
    storedOrigin[1] = origin[1];
    storedSize[0] = size[0];
    storedSize[1] = size[1];
    close();
}

statusT AdDialog::fromAdConvHeader(const AdConvHeader* h)
{
    if (statusT st = AdPeak::fromAdConvHeader(h))
        return st;
    storedOrigin[0] = int16_t(loadU16(&h->dialogPosX, isIntel));
    storedOrigin[1] = int16_t(loadU16(&h->dialogPosY, isIntel));
    storedSize[0] = int16_t(loadU16(&h->winwidth, isIntel));
    storedSize[1] = int16_t(loadU16(&h->winheight, isIntel));
    correlationShown = loadU16(&h->correlationFlag, isIntel) != 0;
    return 0;
}

statusT AdDialog::makeSeglistRec(SeglistRec* rec, const PacketLocation& loc, const ElOpHeader* header)
{
    if (statusT st = AdConv::makeSeglistRec(rec, loc, header))
        return st;
    AdWindowSettings& set = adWindowSettings();
    const bool advance = set.advanceAfterLog;
    const uint16_t items = set.summaryItems;
    set.advanceAfterLog = false;
    set.summaryItems = uint16_t(items & ~adSummary::kDataID);
    statusT st;
    {
        AdDialog scratch;
        st = scratch.getHeader(header);
        if (st == 0) {
            rec->info.clear();
            rec->info.append(scratch.headerText());
        }
    }
    set.advanceAfterLog = advance;
    set.summaryItems = items;
    return st;
}

statusT AdDialog::readSweep(int64_t whence, int step, int flag)
{
    if (!isOpen())
        if (int64_t st = openSidePanels())
            return statusT(st);
    if (statusT st = readSweepKeepingSettings(whence, step, flag))
        return st;
    isPeak = false;
    for (int i = 0; i < kMeasureCount; ++i)
        if (Peak* p = peak(i); p && p->peakchan >= 0)
            isPeak = true;
    // A header without stored measures leaves the previous sweep's results in place: measure
    // again so that what is shown belongs to this sweep.
    if (isPeak)
        measureAll();
    if (isOpen())
        setControlState(kTagPeakSwitch, isPeak);
    setWindowTitle(dataIDString().left(11));
    updateLegend(true);
    // The peak plot draws its record cursor at the shown sweep's time.
    if (peakPlot.invalidate)
        peakPlot.invalidate();
    if (drawer)
        drawer->show();
    updatePeakDialog(false);
    return 0;
}

statusT AdDialog::readSweepKeepingSettings(int64_t whence, int step, int flag)
{
    const bool keepFilter = Pref(QStringLiteral("AdDialogKeepPrevDigitalFilter")).getBool(false);
    const AdWindowSettings& set = adWindowSettings();
    const bool keep = databuf_valid && (set.keepDisplayOnRead || set.keepPeakSetOnRead || keepFilter);
    AdConvHeader scratch;
    std::memset(&scratch, 0, sizeof scratch);
    AdConvFilter keptFilters[kMaxChannels];
    const bool scratchOrder = isIntel;
    if (keep) {
        toAdConvHeader(&scratch);
        std::copy(std::begin(filters), std::end(filters), keptFilters);
    }
    if (statusT st = readFromFile(int(whence), step, flag != 0))
        return st;
    // The sweep just read brought its own measures; keeping the peak set puts the shown ones
    // back (the on/off switches stay those of the new sweep) and evaluates them on the new data.
    auto measureAgain = [this] {
        for (int i = 0; i < kMeasureCount; ++i)
            if (Peak* p = peak(i)) {
                if (p->isValid())
                    p->measure();
                else
                    p->resultValid = false;
            }
    };
    if (keep) {
        // The scratch header is in the byte order of the sweep it was taken from, which need
        // not be that of the sweep just read.
        const bool readOrder = isIntel;
        isIntel = scratchOrder;
        if (set.keepDisplayOnRead) {
            // The display part comes with the previous sweep's comment: the new sweep keeps its
            // own, or stepping through a file would show, and save back, one comment everywhere.
            char own[sizeof comment];
            std::memcpy(own, comment, sizeof own);
            AdConv::fromAdConvHeader(&scratch);
            std::memcpy(comment, own, sizeof own);
        }
        const bool keepPeaks = set.keepPeakSetOnRead && !set.usePrefPeakSet;
        if (keepPeaks)
            fromPeakSet(reinterpret_cast<const AdPeakSet*>(scratch.adpk), true);
        isIntel = readOrder;
        if (keepPeaks)
            measureAgain();
    }
    if (keep && keepFilter) {
        for (int c = 0; c < kMaxChannels; ++c) {
            const AdConvFilter& a = filters[c];
            const AdConvFilter& b = keptFilters[c];
            bool same = a.type == b.type;
            if (same && (a.type == 1 || a.type == 2 || a.type == 7))
                same = a.k == b.k;
            else if (same && (a.type == 3 || a.type == 5))
                same = a.k == b.k && a.param[0] == b.param[0] && a.param[1] == b.param[1] && a.param[2] == b.param[2];
            else if (same && a.type == 6)
                // A wavelet filter has no order: its family and member count instead.
                same = a.k == b.k && a.param[1] == b.param[1] && a.param[2] == b.param[2]
                       && std::trunc(a.waveletFamily) == std::trunc(b.waveletFamily) && a.waveletMember == b.waveletMember;
            if (!same) {
                filters[c] = b;
                filteredCopies[c].resize(0);
            }
        }
    }
    toPeakSet(&savedPeakSet);
    savedPeakSetTaken = true;
    if (set.usePrefPeakSet) {
        fromPeakSet(reinterpret_cast<const AdPeakSet*>(set.prefPeakSet.data()), true);
        measureAgain();
    }
    return 0;
}

// ---- AdDialogOffline ---------------------------------------------------------------------------

AdDialogOffline::AdDialogOffline(bool deleteOnClose_, bool isDocument_)
    : AdConv(0, nullptr, 100), deleteOnClose(deleteOnClose_), isDocument(isDocument_)
{
}

AdDialogOffline::~AdDialogOffline()
{
    // Nothing while the program quits; from another thread the record goes through the main
    // queue.
    postMessageToWindows(31018, 0, 0);
}

void AdDialogOffline::requestClose()
{
    if (deleteOnClose)
        delete this;
    else
        hide();
}

void AdDialogOffline::closeAtQuit()
{
    // The correlation windows shown below it go with it at quit (nothing else would delete
    // them); closed at any other time, the window leaves them up with the curves they hold.
    AdDialogCorrelation::closeShown(this);
    if (deleteOnClose)
        delete this;
    else
        close();
}

int64_t AdDialogOffline::doCommand(messageT* msg)
{
    if (!msg)
        return 270;
    if (msg->code == 30055)
        return header_overwritable ? 0 : 270;
    if (msg->code == cmd::duplicateInstance) {
        auto* copy = new AdDialogOffline;
        saveBackHeader(false);
        PacketLocation loc;
        loc.file.set(datafile);
        loc.fpos = fpos;
        const statusT st = copy->openDataFile(&loc);
        if (st != 0) {
            delete copy;
            return st;
        }
        const rectT<double> mine = windowT::getRect(this, 0x21);
        copy->moveTo(vec2<double>(mine.o.x + 20, mine.o.y + 20));
        return 0;
    }
    return AdDialog::doCommand(msg);
}

// ---- DovekAd -------------------------------------------------------------------------------

DovekAd::DovekAd() : AdConv(0, nullptr, 100), AdDialogOffline(true, true) {}

DovekAd::~DovekAd() = default;

statusT DovekAd::saveToFile(int) { return 256; }
statusT DovekAd::saveBackHeader(bool) { return 0; }
statusT DovekAd::showRecord(int64_t, int, int) { return 256; }
QString DovekAd::boardName() const { return QStringLiteral("Dovek Lab"); }

void DovekAd::updateLegend(bool rerender)
{
    AdDialogOffline::updateLegend(rerender);
    if (isOpen())
        hideControl(kTagOverlayNumber);
}

void DovekAd::requestClose() { hide(); }
