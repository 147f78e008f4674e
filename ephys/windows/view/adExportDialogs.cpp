#include "ephys/windows/view/adExportDialogs.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "ephys/formats/AdIgor.h"
#include "ephys/windows/AdWindowSettings.h"
#include "platform/gui/ControlActionNS.h"
#include "ephys/data/EventMarkOps.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ephys/formats/adIgorExport.h"
#include "ephys/formats/adTextExport.h"
#include "ephys/formats/adTimeUnits.h"
#include "ui/dialogT.h"
#include "core/fileT.h"
#include "ui/formBuilding.h"
#include "platform/dispatch/qvAppFlags.h"
#include "ui/windowList.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QByteArray>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

// ---- the text export's accessory ------------------------------------------------------------

int adTextAccessory::matrixCell(QWidget* matrix)
{
    if (!matrix)
        return 0;
    for (auto* b : matrix->findChildren<QRadioButton*>())
        if (b->isChecked())
            return b->property("cellTag").toInt();
    return 0;
}

void adTextAccessory::setMatrixCell(QWidget* matrix, int cell)
{
    if (!matrix)
        return;
    for (auto* b : matrix->findChildren<QRadioButton*>())
        if (b->property("cellTag").toInt() == cell)
            b->setChecked(true);
}

namespace {

// Two radio cells (tags 1 and 2 of the matrix) in a box of their own, so that they exclude
// only each other.
QWidget* adTextMatrix(int64_t tag, const char* first, const char* second)
{
    auto* m = tagged(new QWidget, tag);
    auto* row = new QHBoxLayout(m);
    row->setContentsMargins(0, 0, 0, 0);
    int cell = 1;
    for (const char* title : {first, second}) {
        auto* b = new QRadioButton(QString::fromLatin1(title));
        b->setObjectName(QStringLiteral("cell%1").arg(cell));
        b->setProperty("cellTag", cell++);
        row->addWidget(b);
    }
    return m;
}

template <class W>
W* adTextControl(QWidget* root, int64_t tag)
{
    return qobject_cast<W*>(viewWithTagNS(root, tag));
}

// "ViewAdExportText".
std::unique_ptr<QWidget> buildTextAccessory()
{
    using namespace adTextAccessory;
    auto root = std::make_unique<QWidget>();
    root->setObjectName(QStringLiteral("ViewAdExportText"));
    auto* grid = new QGridLayout(root.get());
    for (int k = 0; k < 8; ++k)
        grid->addWidget(tagged(new QCheckBox(QString::asprintf("ch%d", k + 1)), kChannel1 + k), 0 + k / 4, k % 4);
    auto* unit = tagged(new QComboBox, kTimeUnit);
    for (int code = -2; code <= 3; ++code)
        unit->addItem(QString::fromLatin1(adTimeUnitText(code)));
    grid->addWidget(new QLabel(QStringLiteral("time unit")), 2, 0);
    grid->addWidget(unit, 2, 1);
    grid->addWidget(tagged(new QCheckBox(QStringLiteral("time column")), kTimeColumn), 2, 2);
    grid->addWidget(tagged(new QCheckBox(QStringLiteral("header line")), kHeader), 2, 3);
    grid->addWidget(adTextMatrix(kRange, "whole sweep", "between cursors"), 3, 0, 1, 2);
    grid->addWidget(tagged(new QLabel, kPoints), 3, 2);
    grid->addWidget(tagged(new QLabel, kCursorPoints), 3, 3);
    grid->addWidget(adTextMatrix(kFrom, "from the first sweep", "from the current sweep"), 4, 0, 1, 2);
    auto* pair = new QWidget;
    auto* pairRow = new QHBoxLayout(pair);
    pairRow->setContentsMargins(0, 0, 0, 0);
    pairRow->addWidget(tagged(new QRadioButton(QStringLiteral("to the last sweep")), kToLast));
    pairRow->addWidget(tagged(new QRadioButton(QStringLiteral("sweeps:")), kCountRadio));
    pairRow->addWidget(tagged(new QLineEdit, kCount));
    grid->addWidget(pair, 4, 2, 1, 2);
    grid->addWidget(tagged(new QCheckBox(QStringLiteral("name files by data ID")), kNameByID), 5, 0, 1, 2);
    return root;
}

// Continuing to the last sweep only when starting at the first one.
void adTextAccessoryConsistency(QWidget* root, bool senderIsToLast)
{
    using namespace adTextAccessory;
    auto* toLast = adTextControl<QRadioButton>(root, kToLast);
    auto* countRadio = adTextControl<QRadioButton>(root, kCountRadio);
    QWidget* count = viewWithTagNS(root, kCount);
    if (!toLast || !countRadio || !count)
        return;
    bool enabled = false, hidden = false;
    const bool all = adTextExportConsistency(senderIsToLast, toLast->isChecked(),
                                             matrixCell(viewWithTagNS(root, kFrom)) == 1, &enabled, &hidden);
    const QSignalBlocker b1(toLast), b2(countRadio);
    toLast->setChecked(all);
    countRadio->setChecked(!all);
    toLast->setEnabled(enabled);
    count->setVisible(!hidden);
}

QString adPointsText(int64_t n) { return QString::asprintf("%lld points", static_cast<long long>(n)); }

AdTextSweepContext adTextContextOf(AdDialog& ad)
{
    AdTextSweepContext c;
    c.cursor1 = ad.disp_starttime;
    c.cursor2 = ad.disp_stoptime;
    for (int64_t i = 0; i < ad.eventMarks.count(); ++i)
        c.eventTimes.push_back(ad.eventMarks.at(i)->time);
    if (!isQuitting()) {
        std::vector<ExpTimeInquiry> spans;
        broadcastWindowMessage(31009, int64_t(reinterpret_cast<intptr_t>(&spans)), 0);
        for (const ExpTimeInquiry& q : spans) {
            const auto [a, b] = q.rangeSec();
            c.otherData.push_back({a, b});
        }
    }
    return c;
}

} // namespace

statusT adExportTextPanel(AdDialog& ad)
{
    using namespace adTextAccessory;
    std::unique_ptr<QWidget> accessory = buildTextAccessory();
    QWidget* root = accessory.get();
    AdTextExportOptions& o = adTextExportOptions();
    const int64_t points = ad.sampleCount();
    for (int k = 0; k < 8; ++k) {
        auto* box = adTextControl<QCheckBox>(root, kChannel1 + k);
        box->setChecked((o.channels >> k) & 1);
        box->setEnabled(ad.channel_num > k);
    }
    adTextControl<QCheckBox>(root, kNameByID)->setChecked(o.flags & kAdTextNameByID);
    adTextControl<QCheckBox>(root, kTimeColumn)->setChecked(o.flags & kAdTextTimeColumn);
    adTextControl<QComboBox>(root, kTimeUnit)->setCurrentIndex(std::clamp(int(o.timeUnit), -2, 3) + 2);
    setMatrixCell(viewWithTagNS(root, kRange), (o.flags & kAdTextWholeSweep) ? 1 : 2);
    setMatrixCell(viewWithTagNS(root, kFrom), (o.flags & kAdTextFromFirst) ? 1 : 2);
    adTextControl<QLabel>(root, kPoints)->setText(adPointsText(points));
    adTextControl<QLineEdit>(root, kCount)->setText(QString::number(std::max(o.count, 1)));
    adTextControl<QCheckBox>(root, kHeader)->setChecked(o.flags & kAdTextHeader);
    adTextControl<QRadioButton>(root, kToLast)->setChecked(o.flags & kAdTextToLast);
    adTextControl<QRadioButton>(root, kCountRadio)->setChecked(!(o.flags & kAdTextToLast));
    const double dt = ad.intervalSec();
    if (ad.disp_starttime == 0 && ad.disp_stoptime == ad.duration) {
        viewWithTagNS(root, kRange)->setEnabled(false);
        viewWithTagNS(root, kCursorPoints)->hide();
    } else {
        const int64_t i1 = adPointOfTime(ad.disp_starttime, dt, points);
        const int64_t i2 = adPointOfTime(ad.disp_stoptime, dt, points);
        adTextControl<QLabel>(root, kCursorPoints)->setText(adPointsText(i2 - i1 + 1));
    }
    QObject::connect(adTextControl<QRadioButton>(root, kToLast), &QRadioButton::clicked, root,
                     [root] { adTextAccessoryConsistency(root, true); });
    for (auto* cell : viewWithTagNS(root, kFrom)->findChildren<QRadioButton*>())
        QObject::connect(cell, &QRadioButton::clicked, root, [root] { adTextAccessoryConsistency(root, false); });
    QObject::connect(adTextControl<QRadioButton>(root, kCountRadio), &QRadioButton::clicked, root,
                     [root] { adTextAccessoryConsistency(root, false); });
    adTextAccessoryConsistency(root, false);

    AdDialog::FilePanelRequest r;
    r.message = QStringLiteral("Export as text file(s).");
    r.suggestedName = ad.dataIDString() + QStringLiteral(".txt");
    r.accessory = root;
    const QString path = AdDialog::runFilePanel(ad.window(), r);
    if (path.isEmpty())
        return kErrCancel;

    uint16_t channels = 0;
    for (int k = 0; k < 8; ++k)
        if (adTextControl<QCheckBox>(root, kChannel1 + k)->isChecked())
            channels = uint16_t(channels | (1u << k));
    uint16_t flags = 0;
    auto flag = [&](bool on, uint16_t bit) {
        if (on)
            flags = uint16_t(flags | bit);
    };
    flag(adTextControl<QCheckBox>(root, kNameByID)->isChecked(), kAdTextNameByID);
    flag(adTextControl<QCheckBox>(root, kTimeColumn)->isChecked(), kAdTextTimeColumn);
    flag(matrixCell(viewWithTagNS(root, kRange)) == 1, kAdTextWholeSweep);
    flag(matrixCell(viewWithTagNS(root, kFrom)) == 1, kAdTextFromFirst);
    flag(adTextControl<QRadioButton>(root, kToLast)->isChecked(), kAdTextToLast);
    flag(adTextControl<QCheckBox>(root, kHeader)->isChecked(), kAdTextHeader);
    o.channels = channels;
    o.flags = flags;
    o.timeUnit = int16_t(adTextControl<QComboBox>(root, kTimeUnit)->currentIndex() - 2);
    o.count = std::max(adTextControl<QLineEdit>(root, kCount)->text().toInt(), 1);
    storeAdTextExportSettings(&adWindowSettings());

    const fileT chosen{QUrl::fromLocalFile(path)};
    auto load = [&ad](int mode, int offset) -> statusT { return ad.readSweep(mode == 0 ? 0 : 1, offset, 0); };
    return exportAdTextSweeps(ad, o, chosen, load, [&ad] { return adTextContextOf(ad); });
}

// ---- the Igor Pro dialog ----------------------------------------------------------------------

namespace {

constexpr const char* kIgorNib = "DialogAdExportToIgor";

WindowNS* buildIgorExportDialog(WindowControllerNS* owner)
{
    using namespace adIgorDialog;
    auto* w = new WindowNS(QRectF(QPointF(260, 200), QSizeF(620, 520)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Export to Igor"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto act = [owner](QWidget* c) {
        setControlActionNS(c, "action:", owner);
        return c;
    };
    auto* top = new QGridLayout;
    top->addWidget(act(tagged(new QRadioButton(QStringLiteral("whole sweep")), kWhole)), 0, 0);
    top->addWidget(act(tagged(new QRadioButton(QStringLiteral("displayed part")), kShown)), 0, 1);
    top->addWidget(act(tagged(new QCheckBox(QStringLiteral("make graph")), kMakeGraph)), 1, 0);
    top->addWidget(act(tagged(new QCheckBox(QStringLiteral("scale bars")), kScaleBars)), 1, 1);
    auto* bar = new QHBoxLayout;
    bar->addWidget(tagged(new QLabel(QStringLiteral("time bar")), kScaleBarLabel));
    bar->addWidget(act(tagged(new QLineEdit, kTimeBar)));
    top->addLayout(bar, 1, 2);
    top->addWidget(tagged(new QLabel, kTimeBarUnit), 1, 3);
    top->addWidget(act(tagged(new QCheckBox(QStringLiteral("show axes")), kShowAxes)), 2, 0);
    top->addWidget(act(tagged(new QCheckBox(QStringLiteral("black traces")), kBlack)), 2, 1);
    top->addWidget(act(tagged(new QCheckBox(QStringLiteral("put on layout")), kOnLayout)), 3, 0);
    top->addWidget(act(tagged(new QCheckBox(QStringLiteral("append to the front layout")), kFrontLayout)), 3, 1);
    auto* unit = tagged(new QComboBox, kUnitPopup);
    for (int code = -2; code <= 2; ++code)
        unit->addItem(QString::fromLatin1(adTimeUnit(code)->longName));
    top->addWidget(act(unit), 2, 2);
    top->addWidget(tagged(new QLabel(QStringLiteral("graph name")), kGraphNameLabel), 3, 2);
    top->addWidget(tagged(new QLineEdit, kGraphName), 3, 3);
    layout->addLayout(top);
    auto* rows = new QGridLayout;
    for (int k = 0; k < 8; ++k) {
        const int64_t b = kChannelBase + 9 * k;
        rows->addWidget(act(tagged(new QCheckBox(QString::asprintf("ch%d", k + 1)), b)), k, 0);
        rows->addWidget(tagged(new QLineEdit, b + 1), k, 1);
        auto* side = tagged(new QComboBox, b + 2);
        side->addItems({QStringLiteral("left"), QStringLiteral("right")});
        rows->addWidget(side, k, 2);
        rows->addWidget(tagged(new QLineEdit, b + 3), k, 3);
        rows->addWidget(tagged(new QLabel(QStringLiteral("to")), b + 4), k, 4);
        rows->addWidget(tagged(new QLineEdit, b + 5), k, 5);
        rows->addWidget(tagged(new QLineEdit, b + 6), k, 6);
        rows->addWidget(tagged(new QLabel, b + 7), k, 7);
        rows->addWidget(tagged(new QLineEdit, b + 8), k, 8);
    }
    layout->addLayout(rows);
    addOkCancel(w, layout, owner);
    return w;
}

double adIgorUnitFactor(int64_t code) { return adTimeUnitFactor(int(code)); }

// Enabling and showing as the settings stand.
void adIgorDialogUpdate(dialogT& d, AdDialog& ad, const AdIgorExportSettings& s)
{
    using namespace adIgorDialog;
    const bool graph = s.makeGraph, bars = s.makeGraph && s.scaleBars;
    bool anySelected = false;
    for (int k = 0; k < 8; ++k) {
        const int64_t b = kChannelBase + 9 * k;
        const bool has = k < ad.channel_num;
        const bool on = has && s.channels[size_t(k)].selected != 0;
        anySelected = anySelected || on;
        d.hiliteControl(b, has);
        for (int64_t t : {b + 1, b + 2, b + 3, b + 4, b + 5, b + 7, b + 8})
            d.showControl(t, on);
        d.showControl(b + 6, on && bars);
        d.hiliteControl(b + 7, bars);
    }
    d.hiliteControl(kOK, anySelected);
    d.hiliteControl(kScaleBars, graph);
    d.showControl(kTimeBar, bars);
    d.hiliteControl(kTimeBarUnit, bars);
    d.hiliteControl(kScaleBarLabel, bars);
    d.hiliteControl(kGraphNameLabel, graph);
    for (int64_t t : {kShowAxes, kBlack, kOnLayout})
        d.hiliteControl(t, graph);
    d.hiliteControl(kFrontLayout, !(!graph && s.putOnLayout));
    d.showControl(kGraphName, graph);
    d.setString(kTimeBar, QString::fromStdString(cFixed(s.timeBarLength * adIgorUnitFactor(s.timeUnit), 1)));
    const AdTimeUnit* u = adTimeUnit(int(s.timeUnit));
    d.setString(kTimeBarUnit, u ? QString::fromLatin1(u->longName) : QString());
}

statusT adIgorDefaultExport(AdDialog& ad, const QString& graphName, const std::vector<QString>& waveNames)
{
    return adExportRecordToIgor(ad, graphName, &waveNames);
}

} // namespace

namespace {

// The traces of an overlay window, one per group (its mean, or its one sweep), sent as the
// waves "<name>1", "<name>2", ... of each channel; the first failure ends the sending.
class AdIgorGroupTraces : public AdIgor {
public:
    std::vector<matT<short>> traces;

    statusT sendToIgor(int channel, int64_t first, int64_t last, const char* waveName, bool offsetByFirst,
                       double factor, double barLength, double barHeight, float lineSize, bool makeGraph,
                       const char* graphName, bool scaleBar, bool showAxes, int64_t timeUnit, const uint16_t* color,
                       bool overwrite) override
    {
        for (size_t g = 0; g < traces.size(); ++g) {
            samples = traces[g];
            if (samples.count() != traces[g].count())
                return kErrNoMemory;
            // One group keeps the plain name, as the graph lists it.
            QByteArray name(waveName ? waveName : "");
            if (traces.size() > 1)
                name += QByteArray::number(qulonglong(g + 1));
            if (statusT st = AdIgor::sendToIgor(channel, first, last, name.constData(), offsetByFirst, factor, barLength,
                                                barHeight, lineSize, makeGraph, graphName, scaleBar, showAxes, timeUnit,
                                                color, overwrite))
                return st;
        }
        return 0;
    }
};

// The window's header into the export's own record.
statusT adIgorTakeHeader(AdDialog& ad, AdIgor& record)
{
    std::vector<uint8_t> header(sizeof(AdConvHeader), 0);
    ad.putHeader(reinterpret_cast<ElOpHeader*>(header.data()));
    if (statusT st = record.getHeader(reinterpret_cast<const ElOpHeader*>(header.data())))
        return st;
    record.disp_starttime = ad.disp_starttime;
    record.disp_stoptime = ad.disp_stoptime;
    return 0;
}

// The trace an overlay window shows now, `n` samples of `channels` channels (the window holds no
// samples of its own). A trace shorter than `n` leaves the rest at 0.
statusT currentTraceOf(AdDialogMultiSweep& multi, int64_t n, int channels, matT<short>* trace)
{
    if (n > INT32_MAX)
        return kErrNoMemory;
    *trace = matT<short>(vec2<int>(int(n), channels));
    if (trace->count() != n * channels)
        return kErrNoMemory;
    const int64_t have = std::min<int64_t>(n, multi.sampleCount());
    for (int c = 0; c < channels; ++c)
        if (const short* data = multi.channelData(c))
            std::copy(data, data + have, trace->at(0, c));
    return 0;
}

// An overlay window sends every group, one wave per group and channel; the current group is
// restored afterwards. No group: nothing is sent.
statusT adExportGroupsToIgor(AdDialogMultiSweep& multi, const QString& graphName, const std::vector<QString>* waveNames)
{
    const int32_t groupCount = int32_t(std::min<int64_t>(multi.groups.count(), INT32_MAX));
    if (groupCount <= 0)
        return 0;
    AdIgorGroupTraces record;
    if (statusT st = adIgorTakeHeader(multi, record))
        return st;
    const int channels = std::clamp(record.channel_num, 0, 8);
    const int64_t n = std::max<int64_t>(record.sampling_num, 0);
    const int32_t saved = multi.currentGroup;
    statusT st = 0;
    for (int32_t g = 0; g < groupCount && st == 0; ++g) {
        multi.currentGroup = g;
        matT<short> trace;
        if ((st = currentTraceOf(multi, n, channels, &trace)) != 0)
            break;
        record.traces.push_back(std::move(trace));
    }
    multi.currentGroup = saved;
    if (st != 0)
        return st;
    record.samples = record.traces.front();
    record.setDataLoaded(multi.databuf_valid);
    return adExportToIgor(record, groupCount, adWindowSettings().channelColors, graphName, waveNames, true);
}

} // namespace

statusT adIgorRecordOf(AdDialog& ad, AdIgor& record)
{
    if (statusT st = adIgorTakeHeader(ad, record))
        return st;
    if (auto* multi = dynamic_cast<AdDialogMultiSweep*>(&ad)) {
        const int channels = std::clamp(record.channel_num, 0, 8);
        const int64_t n = std::max<int64_t>(record.sampling_num, 0);
        if (statusT st = currentTraceOf(*multi, n, channels, &record.samples))
            return st;
        record.setDataLoaded(multi->databuf_valid);
        return 0;
    }
    record.samples = ad.samples;
    if (record.samples.count() != ad.samples.count())
        return kErrNoMemory;
    record.setDataLoaded(ad.databuf_valid);
    return 0;
}

statusT adExportRecordToIgor(AdDialog& ad, const QString& graphName, const std::vector<QString>* waveNames)
{
    if (auto* multi = dynamic_cast<AdDialogMultiSweep*>(&ad))
        return adExportGroupsToIgor(*multi, graphName, waveNames);
    AdIgor record;
    if (statusT st = adIgorRecordOf(ad, record))
        return st;
    return adExportToIgor(record, 1, adWindowSettings().channelColors, graphName, waveNames);
}

statusT adExportToIgorDialogWith(AdDialog& ad, const std::function<int64_t(dialogT&)>& pass,
                                 const AdIgorExporter& exporter)
{
    using namespace adIgorDialog;
    static bool registered = false;
    if (!registered) {
        registered = true;
        nibNS::registerNib(QString::fromLatin1(kIgorNib), buildIgorExportDialog);
    }
    AdIgorExportSettings s = adIgorExportSettings();
    QString graphName;
    std::vector<QString> waveNames;
    {
        dialogT d(kIgorNib, nullptr, "electrophysiology.html#exportToIgor");
        if (!d.isOpen())
            return kErrGeneral;
        const bool wholeShown = ad.disp_starttime == 0 && ad.disp_stoptime == ad.duration;
        d.turnControl(kWhole, s.wholeSweep, !wholeShown);
        d.turnControl(kShown, !s.wholeSweep, !wholeShown);
        const QString id = ad.dataIDString();
        for (int k = 0; k < 8; ++k) {
            const int64_t b = kChannelBase + 9 * k;
            const AdIgorExportChannel& c = s.channels[size_t(k)];
            d.turnControl(b, c.selected != 0 && k < ad.channel_num, k < ad.channel_num);
            d.setString(b + 1, QStringLiteral("ad%1_%2").arg(id).arg(k + 1));
            if (auto* side = qobject_cast<QComboBox*>(d.viewWithTag(b + 2)))
                side->setCurrentIndex(std::clamp<int>(c.axisSide, 0, 1));
            d.setInt(b + 3, c.axisStart);
            d.setInt(b + 5, c.axisEnd);
            d.setString(b + 6, QString::fromStdString(cFixed(c.barHeight, 1)));
            if (k < ad.channel_num)
                d.setString(b + 7, ad.channels[k].unitText());
            d.setString(b + 8, QString::fromStdString(cFixed(c.valueFactor, 2)));
        }
        if (auto* unit = qobject_cast<QComboBox*>(d.viewWithTag(kUnitPopup)))
            unit->setCurrentIndex(int(std::clamp<int64_t>(s.timeUnit, -2, 2)) + 2);
        d.turnControl(kMakeGraph, s.makeGraph, true);
        d.turnControl(kScaleBars, s.scaleBars, true);
        d.turnControl(kShowAxes, s.showAxes, true);
        d.turnControl(kBlack, s.blackTraces, true);
        d.turnControl(kOnLayout, s.putOnLayout, true);
        d.turnControl(kFrontLayout, !s.newLayout, true);
        d.setString(kGraphName, QStringLiteral("plot") + id);
        // Beside the record window, on its right.
        const rectT<double> beside = windowT::getRect(&ad, 0x21);
        d.moveTo(vec2<double>(beside.o.x + std::fabs(beside.s.x) + 8, beside.o.y));
        windowT::keepOnScreen(&d, false);
        d.show();
        for (;;) {
            adIgorDialogUpdate(d, ad, s);
            const int64_t item = pass(d);
            if (item == kOK)
                break;
            if (item == kCancel)
                return kErrCancel;
            if (item == 100) {
                adIgorExportSettings() = s;
                return kErrCancel;
            }
            switch (item) {
            case kWhole: s.wholeSweep = true; break;
            case kShown: s.wholeSweep = false; break;
            case kMakeGraph: s.makeGraph = d.isControlOn(item); break;
            case kScaleBars: s.scaleBars = d.isControlOn(item); break;
            case kShowAxes: s.showAxes = d.isControlOn(item); break;
            case kBlack: s.blackTraces = d.isControlOn(item); break;
            case kOnLayout: s.putOnLayout = d.isControlOn(item); break;
            case kFrontLayout: s.newLayout = !d.isControlOn(item); break;
            case kTimeBar: {
                const AdTimeUnit* u = adTimeUnit(int(s.timeUnit));
                s.timeBarLength = float(d.getDouble(kTimeBar) * (u ? u->inverse : 1.0));
                break;
            }
            case kUnitPopup:
                if (auto* unit = qobject_cast<QComboBox*>(d.viewWithTag(kUnitPopup)))
                    s.timeUnit = unit->currentIndex() - 2;
                break;
            default:
                if (item >= kChannelBase && item < kChannelBase + 72 && (item - kChannelBase) % 9 == 0)
                    s.channels[size_t((item - kChannelBase) / 9)].selected = d.isControlOn(item) ? 1 : 0;
                break;
            }
        }
        const int n = std::clamp<int>(ad.channel_num, 0, 8);
        waveNames.assign(size_t(n), QString());
        for (int k = 0; k < n; ++k) {
            AdIgorExportChannel& c = s.channels[size_t(k)];
            if (!c.selected)
                continue;
            const int64_t b = kChannelBase + 9 * k;
            if (s.makeGraph) {
                if (auto* side = qobject_cast<QComboBox*>(d.viewWithTag(b + 2)))
                    c.axisSide = int16_t(std::clamp(side->currentIndex(), 0, 1));
                c.axisStart = int16_t(std::clamp(d.getInt(b + 3), 0, 100));
                c.axisEnd = int16_t(std::clamp(d.getInt(b + 5), 0, 100));
                if (s.scaleBars)
                    c.barHeight = d.getFloat(b + 6);
            }
            c.valueFactor = d.getFloat(b + 8);
            waveNames[size_t(k)] = d.getString(b + 1);
        }
        graphName = d.getString(kGraphName);
        adIgorExportSettings() = s;
        d.hiliteControl(kOK, false);
        d.hiliteControl(kCancel, false);
    }
    return exporter(ad, graphName, waveNames);
}

statusT adExportToIgorDialog(AdDialog& ad)
{
    return adExportToIgorDialogWith(ad, [](dialogT& d) { return d.runModalLoop(false); }, adIgorDefaultExport);
}
