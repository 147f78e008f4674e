#include "ephys/online/view/Stimulator.h"

#include "ephys/online/view/AdOnline.h"
#include "app/model/logText.h"
#include "ui/wincNS.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/formBuilding.h"
#include "core/saturatingCast.h"
#include "ephys/online/stimWaveform.h"
#include "ui/windowList.h"
#include "ui/CursorNS.h"
#include "ui/ViewCategoriesNS.h"
#include "ui/messageT.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/adOpenByDataID.h"
#include "platform/gui/EventNS.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace {

const char* const kOutputNames[8] = {"DA0", "DA1", "DA2", "DA3", "TTL0", "TTL1", "TTL2", "TTL3"};

// The number fields take the pointer's moves themselves (a text field keeps them from its
// window), so they hand each move, entry and exit to the window's pointer-moved handler.
class StimPointerRelay : public QObject {
public:
    StimPointerRelay(WindowControllerNS* owner, QObject* parent) : QObject(parent), owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::Enter:
        case QEvent::Leave:
            if (owner_) {
                EventNS ev;
                ev.type = EventTypeNS::MouseMoved;
                owner_->mouseMoved(ev);
            }
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, e);
    }

private:
    QPointer<WindowControllerNS> owner_;
};

// "Stimulator": one row per output (use box, command field, error mark), then the user
// variables, the counter and the buttons; the sweep view of the record fills the rest.
WindowNS* buildStimulator(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(100, 100), QSizeF(466, 464)));
    w->setTitle(QStringLiteral("Stimulator"));
    auto* relay = new StimPointerRelay(owner, w);
    auto relayed = [relay](QLineEdit* f) {
        f->setMouseTracking(true);
        f->installEventFilter(relay);
        return f;
    };
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    for (int k = 0; k < 8; ++k) {
        auto* use = tagged(new QCheckBox(QString::fromLatin1(kOutputNames[k])), Stimulator::useTag(k));
        auto* cmd = tagged(new QLineEdit, Stimulator::commandTag(k));
        auto* mark = tagged(new QLabel(QStringLiteral("!")), Stimulator::markTag(k));
        setControlActionNS(use, "action:", owner);
        setControlActionNS(cmd, "action:", owner);
        grid->addWidget(use, k, 0);
        grid->addWidget(cmd, k, 1);
        grid->addWidget(mark, k, 2);
    }
    layout->addLayout(grid);
    auto* vars = new QHBoxLayout;
    const char* names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        vars->addWidget(new QLabel(QString::fromLatin1(names[i])));
        auto* f = relayed(tagged(new QLineEdit, 92 + 2 * i));
        setControlActionNS(f, "action:", owner);
        vars->addWidget(f);
    }
    vars->addWidget(new QLabel(QStringLiteral("c")));
    auto* counter = relayed(tagged(new QLineEdit, 102));
    setControlActionNS(counter, "action:", owner);
    vars->addWidget(counter);
    layout->addLayout(vars);
    auto* buttons = new QHBoxLayout;
    auto* on = tagged(new QCheckBox(QStringLiteral("on")), 90);
    auto* comment = tagged(new QCheckBox(QStringLiteral("to comment")), 100);
    auto* update = tagged(new QPushButton(QStringLiteral("Update")), 89);
    auto* sweep = tagged(new QPushButton(QStringLiteral("Sweep")), 98);
    for (QWidget* b : {static_cast<QWidget*>(on), static_cast<QWidget*>(comment), static_cast<QWidget*>(update),
                       static_cast<QWidget*>(sweep)}) {
        setControlActionNS(b, "action:", owner);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // Whether a board takes the outputs: without one the user is told so here.
    auto* board = tagged(new QLabel, Stimulator::kTagBoardStatus);
    board->setWordWrap(true);
    layout->addWidget(board);
    // The built waveform, shown as the record of an A/D window.
    layout->addWidget(newMainSweepView(owner), 1);
    // The pointer over the user-variable fields and the counter changes the cursor.
    w->setAcceptsMouseMovedEvents(true);
    return w;
}

void registerStimulatorNib()
{
    static bool done = false;
    if (!done) {
        done = true;
        nibNS::registerNib(QString::fromLatin1(Stimulator::kNibName), buildStimulator);
    }
}

} // namespace

StimOutput::StimOutput() { std::memset(&param, 0, sizeof param); }

int Stimulator::useTag(int k)
{
    static const int tags[8] = {97, 67, 69, 71, 73, 75, 77, 79};
    return tags[k];
}
int Stimulator::commandTag(int k) { return 66 + 2 * k; }
int Stimulator::markTag(int k) { return 81 + k; }

void Stimulator::setCommand(StimulatorParamUnitT& p, const std::string& text)
{
    std::memset(p.cmdStr, 0, sizeof p.cmdStr);
    std::memcpy(p.cmdStr, text.data(), std::min<size_t>(text.size(), sizeof p.cmdStr - 1));
}

Stimulator::Stimulator() : AdConv(7, nullptr, 100)
{
    setCommand(da[0].param, "0,30;.5*sin(.1m),120;0");
    da[0].param.useSw = 1;
    setCommand(da[1].param, "0,10;[[y*(n+1),2*(n+1);0,2*(n+1)],5],3");
    da[1].param.useSw = 1;
    setCommand(da[2].param, "0,20;m/20 - 2,60;0");
    da[2].param.useSw = 1;
    AdConv::setDisplayRange(disp_starttime, std::max(0.1, disp_starttime));
    for (AdConvChannel& ch : channels) {
        ch.scale = defaultScale();
        ch.scale0 = 0;
        ch.setUnit("mV");
        ch.scaleMode = 1;
        ch.gain = 12800;
        ch.setOffset(-6400);
    }
}

Stimulator::~Stimulator()
{
    for (StimDigitalOutput& d : dout)
        d.samples.setSize(0);
}

int64_t Stimulator::openWindow()
{
    if (isOpen())
        return 0;
    registerStimulatorNib();
    const int64_t st = createController(kNibName, new AdDialogNS, nullptr);
    if (st == 0)
        refreshControls();
    return st;
}

bool Stimulator::activate(bool becameMain)
{
    if (owner && !owner->sampleSource()) {
        refreshControls();
        if (!toldNoBoard_) {
            toldNoBoard_ = true;
            appendToLog(QStringLiteral("\n[%1 stimulator: %2]").arg(clockTimeString(), QString::fromLatin1(kNoBoardText)));
        }
    }
    return AdDialog::activate(becameMain);
}

statusT Stimulator::clearData()
{
    const statusT st = AdDialog::clearData();
    for (StimDigitalOutput& d : dout)
        d.samples.setSize(0);
    return st;
}

void Stimulator::updateLegend(bool rerender)
{
    AdDialog::updateLegend(rerender);
    if (isOpen())
        refreshControls();
}

int64_t Stimulator::doCommand(messageT* msg)
{
    if (msg) {
        switch (msg->code) {
        case 30028: case 30029: case 30030: case 30031: case 30036: case 30037:
            return kErrNotSupported;
        default:
            break;
        }
    }
    return AdDialog::doCommand(msg);
}

void Stimulator::drawTraces(QPainter& painter, const QRectF& r)
{
    const double width = adDefaultLineWidth();
    const int shown = std::clamp<int32_t>(channel_num, 0, kMaxChannels);
    for (int c = 0; c < shown; ++c)
        if (channels[c].dispsw)
            drawChannelTrace(c, painter, r, adChannelColor(c), width);
}

int Stimulator::digitalChannel() const
{
    int j = 0;
    for (const StimOutput& o : da)
        if (o.param.useSw)
            ++j;
    for (const StimDigitalOutput& d : dout)
        if (d.param.useSw)
            return j;
    return -1;
}

void Stimulator::drawChannelTrace(int channel, QPainter& painter, const QRectF& r, const QColor& colour,
                                  double lineWidth, bool yDown)
{
    if (channel != digitalChannel()) {
        AdDialog::drawChannelTrace(channel, painter, r, colour, lineWidth, yDown);
        return;
    }
    static const QList<qreal> kDashes[4] = {{}, {2, 1}, {2, 2}, {1, 2}};
    for (int k = 0; k < 4; ++k) {
        const StimDigitalOutput& d = dout[k];
        // The line is drawn from its own buffer, which must cover the sweep.
        if (d.param.useSw && d.samples.count() >= std::max<int64_t>(1, sampling_num))
            drawSweep(*this, channel, painter, r, colour, lineWidth, yDown, d.samples.data(), kDashes[k]);
    }
}

int Stimulator::numberCount(const QString& text)
{
    // Numbers as the waveform language reads the user variables (x(i) is number i).
    listT<double> numbers;
    readNumberList(text.toUtf8().constData(), &numbers);
    return int(std::min<int64_t>(numbers.count(), 1000));
}

bool Stimulator::mouseMoved(const EventNS& event)
{
    AdDialog::mouseMoved(event);
    bool over = false;
    for (int tag : {92, 94, 96}) {
        QWidget* field = viewWithTag(tag);
        const int n = field ? numberCount(getString(tag)) : 0;
        if (n > 1)
            break;
        if (n == 1 && isMouseIn(field)) {
            over = true;
            break;
        }
    }
    over = over || isMouseIn(viewWithTag(102));
    if (over) {
        cursorSet(cursorForID(18005));
        slideCursorShown_ = true;
    } else if (slideCursorShown_) {
        cursorSet(cursorForID(0));
        slideCursorShown_ = false;
    }
    return false;
}

bool Stimulator::keyDown(const EventNS& event)
{
    const char16_t c = event.keyChar();
    if (c != keyNS::Return && c != keyNS::Enter)
        return false;
    if (!isControlEnabled(89))
        return false;
    action(89);
    return true;
}

void Stimulator::refreshControls()
{
    if (!isOpen())
        return;
    bool anyUsed = false;
    for (int k = 0; k < 8; ++k) {
        StimOutput& o = output(k);
        turnControl(useTag(k), o.param.useSw != 0, true);
        setString(commandTag(k), QString::fromUtf8(o.param.cmdStr));
        showControl(markTag(k), o.param.useSw != 0 && o.lastStatus != 0);
        anyUsed = anyUsed || o.param.useSw != 0;
    }
    hiliteControl(89, modified || (anyUsed && !databuf_valid));
    turnControl(90, stimOn, true);
    for (int i = 0; i < 3; ++i)
        setString(92 + 2 * i, QString::fromStdString(userVar[i]));
    turnControl(100, owner && owner->stimparamToCommentSw, true);
    setInt(102, counter);
    setString(kTagBoardStatus, owner && !owner->sampleSource() ? QString::fromLatin1(kNoBoardText) : QString());
}

statusT Stimulator::prepareBuffers()
{
    const int64_t n = std::max<int64_t>(1, sampling_num);
    const int rows = std::max(1, int(channel_num));
    // One row of n samples per channel; the block is reallocated only when its size changes.
    if (samples.setShape(n, rows, false) != 0) {
        AdDialog::clearData();
        return kErrNoMemory;
    }
    for (StimDigitalOutput& d : dout) {
        if (!d.param.useSw) {
            d.samples.setSize(0);
            continue;
        }
        if (d.samples.count() != n && d.samples.resize(n, true) != 0) {
            clearData();
            return kErrNoMemory;
        }
    }
    freeFilteredCopies();
    setDataLoaded(false);
    return 0;
}

// The generator's interval in 10 ns units: the record's interval count times the board's time
// unit.
uint32_t Stimulator::generatorInterval() const
{
    int64_t unit = 100;
    switch (board) {
    case 0: unit = 2000; break;
    case 1: unit = 1000; break;
    case 2:
    case 3: unit = int64_t(channel_num) * 100; break;
    case 4: unit = int64_t(channel_num) * 125; break;
    default: break;
    }
    return saturatingTrunc<uint32_t>(double(interval_unit) * double(unit));
}

// A data reference names a record by its data ID, found as an image finds its A/D data: the
// record an open A/D data window shows, else another record of the same experiment in such a
// window's file (the window moves to it), else a record in the file of a record browser (a new
// window). The stimulator's own record and the sweep being recorded are no data windows.
AdConv* Stimulator::findRecord(const char* dataID) const
{
    return openAdDataFile(QString::fromLatin1(dataID), true);
}

statusT Stimulator::buildWaveforms(int64_t counterValue)
{
    if (!isOpen() || !owner || owner->checkBusy() != 0)
        return kErrGeneral;
    const int64_t c = counterValue < 0 ? owner->sweepIndex : counterValue;
    if (owner->running)
        owner->endSweep(true);
    const int32_t previous = interval_unit;
    interval_unit = std::clamp(owner->interval_unit, minIntervalUnits(), maxIntervalUnits());
    const double period = interval_unit * intervalStep() * 0.001;
    const int64_t n = period > 0 ? std::max<int64_t>(1, saturatingTrunc<int64_t>(duration / period)) : 1;
    if (isSampleCountAllowed(n))
        sampling_num = int32_t(n);
    else
        interval_unit = previous;
    int nDA = 0;
    bool anyDigital = false;
    for (int k = 0; k < 4; ++k) {
        nDA += da[k].param.useSw ? 1 : 0;
        anyDigital = anyDigital || dout[k].param.useSw;
    }
    const int count = nDA + (anyDigital ? 1 : 0);
    if (count == 0) {
        clearData();
        return 0;
    }
    if (setChannelNum(count) != 0)
        channel_num = count;
    AdConv::setDuration(owner->duration + count * intervalSec());
    if (statusT st = prepareBuffers(); st != 0)
        return st;
    setDataLoaded(true);
    usesSweepCounter = false;
    bool allOk = true;
    const int32_t points = int32_t(samples.w_);
    const uint32_t interval = generatorInterval();
    const std::string x = userVar[0], y = userVar[1], z = userVar[2];
    const StimRecordFinder finder = [this](const char* id) { return findRecord(id); };
    StimWaveformRequest request;
    request.points = points;
    request.interval = interval;
    request.counter = saturatingTrunc<int32_t>(double(c));
    request.xText = x.c_str();
    request.yText = y.c_str();
    request.zText = z.c_str();
    request.finder = &finder;
    int j = 0;
    for (int k = 0; k < 4; ++k) {
        StimOutput& o = da[k];
        if (!o.param.useSw)
            continue;
        o.param.cmdStr[sizeof o.param.cmdStr - 1] = 0;
        short* row = samples.at(0, j);
        request.command = o.param.cmdStr;
        request.output = row;
        // The levels are scaled by output k's own channel record, whichever display channel j
        // the samples go to: the record of an output keeps its calibration when the outputs
        // before it are not used.
        const double scale = channels[k].scale;
        request.levelScale = scale != 0 ? 1000.0 / scale : 1000.0;
        o.lastStatus = makeStimWaveform(request);
        if (o.lastStatus != 0) {
            std::fill(row, row + points, short(0));
            allOk = false;
        } else if (stimCommandUsesCounter(o.param.cmdStr)) {
            usesSweepCounter = true;
        }
        channels[j].autoRange();
        ++j;
    }
    for (int k = 0; k < 4; ++k) {
        StimDigitalOutput& d = dout[k];
        if (!d.param.useSw)
            continue;
        d.param.cmdStr[sizeof d.param.cmdStr - 1] = 0;
        short* line = d.samples.data();
        request.command = d.param.cmdStr;
        request.output = line;
        request.points = int32_t(std::min<int64_t>(points, d.samples.count()));
        request.levelScale = 1.0;
        d.lastStatus = makeStimWaveform(request);
        request.points = points;
        if (d.lastStatus != 0) {
            std::fill(line, line + d.samples.count(), short(0));
            allOk = false;
        } else {
            const short level = short(3200 + 640 * k);
            for (int64_t i = 0; i < d.samples.count(); ++i)
                if (line[i] != 0)
                    line[i] = level;
            if (stimCommandUsesCounter(d.param.cmdStr))
                usesSweepCounter = true;
            // The highest line built sets the digital channel's range; a failed line draws
            // nothing and sets none.
            channels[nDA].dmin = 0;
            channels[nDA].dmax = short(3200 + 640 * k);
        }
    }
    if (allOk)
        modified = false;
    else if (ApplicationNS* app = NSApp())
        app->beep();
    updateLegend(true);
    return 0;
}

bool Stimulator::action(int64_t tag)
{
    for (int k = 0; k < 8; ++k) {
        StimOutput& o = output(k);
        if (tag == useTag(k)) {
            o.param.useSw = isControlOn(tag) ? 1 : 0;
            buildWaveforms(-1);
            return true;
        }
        if (tag == commandTag(k)) {
            const std::string text = getString(tag).toStdString();
            if (text != o.param.cmdStr) {
                setCommand(o.param, text);
                modified = true;
                hiliteControl(89, true);
            }
            return true;
        }
        if (tag == markTag(k))
            return true;
    }
    switch (tag) {
    case 89:
        buildWaveforms(-1);
        return true;
    case 90:
        stimOn = isControlOn(90);
        if (stimOn)
            buildWaveforms(-1);
        return true;
    case 92:
    case 94:
    case 96: {
        std::string& text = userVar[(tag - 92) / 2];
        const std::string now = getString(tag).toStdString();
        if (now != text) {
            text = now;
            modified = true;
            hiliteControl(89, true);
        }
        return true;
    }
    case 98:
        // The sweep runs in the on-line window, whose ticks take it to its end: hidden, that
        // window would leave it running for good, the Sweep and Update buttons grey.
        if (owner && owner->openWindow() == 0) {
            owner->show();
            owner->panelAction(AdOnline::kTagSingleSweep);
        } else if (ApplicationNS* app = NSApp()) {
            app->beep();
        }
        return true;
    case 100:
        if (owner)
            owner->stimparamToCommentSw = isControlOn(100);
        return true;
    case 102: {
        const int32_t value = std::max(0, getInt(102));
        if (uint32_t(value) != counter) {
            counter = uint32_t(value);
            buildWaveforms(counter);
        }
        setInt(102, counter);
        return true;
    }
    case 1: case 2: case 16: case 43: case 44: case 45: case 46: case 47: case 48: case 49: case 53: case 59:
        return true;
    default:
        return AdDialog::action(tag);
    }
}
