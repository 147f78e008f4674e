// The spike-timing side of the correlation window: the event-peak export of one curve (to the
// pasteboard, a comma-separated file or R) and the raw spike-timing data set handed to the
// other windows. The times themselves come from the window's spike-timing source.
#include "fcs/view/CorrelationWindow.h"

#include "ui/exportSavePanel.h"
#include "core/openSources.h"
#include "core/qvStatus.h"
#include "core/textFormat.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "plot/AppControl.h"
#include "ui/SlideTextEditNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "ui/windowList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

constexpr const char* kEventPeakNib = "qv_correlationExportSpikeEventListNS";

// The dialog's items.
enum : int64_t {
    kItemOk = 1,
    kItemCancel = 2,
    kItemBinWidth = 3,
    kItemDestination = 4,
    kItemUseBins = 5,
    kItemMaxCount = 6,
    kItemCurve = 7,
    kItemRName = 8,
};

WindowNS* buildEventPeakDialog(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(220, 260, 340, 200), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QObject::tr("export event peak time"));
    auto* layout = new QVBoxLayout(w->contentView());
    layout->addWidget(tagged(new QLabel, kItemCurve));
    auto* grid = new QGridLayout;
    grid->addWidget(taggedAction(new QCheckBox(QObject::tr("bins of [ms]")), kItemUseBins, owner), 0, 0);
    grid->addWidget(taggedAction(new SlideTextEditNS, kItemBinWidth, owner), 0, 1);
    grid->addWidget(tagged(new QLabel, kItemMaxCount), 1, 0, 1, 2);
    grid->addWidget(new QLabel(QObject::tr("to")), 2, 0);
    auto* destination = taggedAction(new QComboBox, kItemDestination, owner);
    destination->addItems({QObject::tr("the clipboard"), QObject::tr("a comma-separated file"), QStringLiteral("R")});
    grid->addWidget(destination, 2, 1);
    grid->addWidget(new QLabel(QObject::tr("R variable")), 3, 0);
    grid->addWidget(tagged(new QLineEdit, kItemRName), 3, 1);
    layout->addLayout(grid);
    addOkCancel(w, layout, owner);
    return w;
}

ExtractedCorrelationWindow::CsvSavePanel& csvSavePanelHook()
{
    static ExtractedCorrelationWindow::CsvSavePanel panel;
    return panel;
}

} // namespace

EventPeakExportSettings& eventPeakExportSettings()
{
    static EventPeakExportSettings settings;
    return settings;
}

void ExtractedCorrelationWindow::setCsvSavePanel(CsvSavePanel panel) { csvSavePanelHook() = std::move(panel); }

QString ExtractedCorrelationWindow::dataName() const
{
    if (doc && !doc->dataName().isEmpty())
        return doc->dataName();
    // Curves read from a file are named as their window is, after the file.
    const WindowNS* win = window();
    const QString title = win ? win->title() : QString();
    return title.isEmpty() ? QStringLiteral("untitled") : title;
}

void ExtractedCorrelationWindow::exportEventPeakTimes(uint64_t row)
{
    ResolvedRow r;
    if (resolveBrowserID(&r, row) != 0)
        return;
    EventPeakExportRequest q;
    q.sheetOf = this;
    q.pointIndex = r.pointIndex;
    q.unitIndex = r.unitIndex;
    q.proposedName = QStringLiteral("%1_%2").arg(dataName(), rowName(r));
    q.countsFrames = lagsCountFrames();
    q.maxCountPerBin = [this, r](double width) { return maxEventCountPerBin(r.unitIndex, r.pointIndex, width); };
    q.peakTimes = [this, r](double width, QString* text, std::vector<int32_t>* counts, std::vector<double>* times) {
        eventPeakTimes(r.unitIndex, r.pointIndex, width, text, counts, times);
    };
    runEventPeakExport(q);
}

void runEventPeakExport(const EventPeakExportRequest& q)
{
    if (!nibNS::hasNib(kEventPeakNib))
        nibNS::registerNib(kEventPeakNib, buildEventPeakDialog);
    dialogT d(kEventPeakNib);
    if (!d.isOpen())
        return;
    if (WindowNS* win = d.window(); win && q.sheetOf && q.sheetOf->window())
        win->beginSheetOn(q.sheetOf->window());
    EventPeakExportSettings& s = eventPeakExportSettings();
    d.setStringf(kItemCurve, "pos: %d chan: %d", int(q.pointIndex), int(q.unitIndex));
    if (auto* field = qobject_cast<SlideTextEditNS*>(d.viewWithTag(kItemBinWidth))) {
        SlideTextEdit* te = field->slideTextEdit();
        te->integerValues = false;
        te->linearStep = false;
        te->autoStep = true;
        te->autoStepKind = 10;
        te->minValue = 0.01;
        te->maxValue = 1000.0;
        te->format = cstring(QStringLiteral("%.1f"));
    }
    d.setStringf(kItemBinWidth, "%.1f", s.binWidth);
    d.setControlState(kItemUseBins, s.useBins);
    d.setInt(kItemDestination, s.destination);
    d.show();
    // The caption names the source's time unit (set once the window shows: showing it gives the
    // nib's own titles back).
    if (auto* bins = qobject_cast<QCheckBox*>(d.viewWithTag(kItemUseBins)))
        bins->setText(q.countsFrames ? QObject::tr("bins of [frame]") : QObject::tr("bins of [ms]"));
    int64_t item = 0;
    for (;;) {
        // The largest count per bin, for the bin width the dialog shows now.
        const bool bins = d.isControlOn(kItemUseBins);
        d.showControl(kItemMaxCount, bins);
        if (bins)
            d.setStringf(kItemMaxCount, "max event count / bin: %d",
                         int(q.maxCountPerBin ? q.maxCountPerBin(d.getDouble(kItemBinWidth)) : 0));
        item = d.runModalLoop(false);
        if (item == kItemOk || item == kItemCancel)
            break;
    }
    if (item != kItemOk) {
        d.close();
        return;
    }
    s.useBins = d.isControlOn(kItemUseBins);
    s.binWidth = std::clamp(d.getDouble(kItemBinWidth), 0.01, 1000.0);
    s.destination = std::clamp(int32_t(d.getInt(kItemDestination)), int32_t(EventPeakExportSettings::kPasteboard),
                               int32_t(EventPeakExportSettings::kR));
    const QString rName = rVariableName(d.getString(kItemRName));
    d.close();
    const double binWidth = s.useBins ? s.binWidth : 0.0;

    if (s.destination == EventPeakExportSettings::kR) {
        Rscript app;
        std::vector<int32_t> counts;
        std::vector<double> times;
        counts.reserve(10000);
        times.reserve(10000);
        if (q.peakTimes)
            q.peakTimes(binWidth, nullptr, &counts, &times);
        const int64_t st = binWidth > 0
                               ? exportPlotToR(app, rName, counts.data(), int64_t(counts.size()), false)
                               : exportPlotToR(app, rName, times.data(), int64_t(times.size()), false);
        if (st != 0)
            alertErrorCode(statusT(st));
        return;
    }
    QString text;
    text.reserve(10000);
    if (q.peakTimes)
        q.peakTimes(binWidth, &text, nullptr, nullptr);
    if (text.isEmpty())
        return;
    if (s.destination == EventPeakExportSettings::kPasteboard) {
        PasteboardNS& pb = PasteboardNS::general();
        pb.clearContents();
        pb.writeObjects({PasteboardWriterNS::string(text)});
        return;
    }
    const QString proposed = exportFileNameOf(q.proposedName);
    const QString path = csvSavePanelHook()
                             ? csvSavePanelHook()(proposed)
                             : exportSaveFileName(nullptr, QString(), proposed + QStringLiteral(".csv"),
                                                  QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QFile f(path);
    const QByteArray bytes = text.toUtf8();
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        alertErrorCode(kErrGeneral);
}

void ExtractedCorrelationWindow::exportRawSpikeTiming()
{
    // The spike-timing and Igor windows act on the record; nothing is sent while quitting.
    if (void* set = spikeTimingBrowser())
        postMessageToWindows(31062, 0, int64_t(reinterpret_cast<intptr_t>(set)));
}

} // namespace qv
