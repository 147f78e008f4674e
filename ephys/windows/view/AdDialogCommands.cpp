// The File menu's import and export items of the A/D window, the visible-controller
// collection, the one-page layout copy and the followers of the shown sweep.
#include "ephys/windows/view/AdDialog.h"
#include "fcs/AdDialogCorrelation.h"
#include "ephys/windows/view/AdFFTWindow.h"

#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdPrintSheets.h"
#include "ui/CursorNS.h"
#include "ephys/windows/view/adExportDialogs.h"
#include "events/eventDetect.h"
#include "events/eventDetectFile.h"
#include "events/eventDetectInfo.h"
#include "events/eventDetectOverlayLines.h"
#include "events/eventDetectRun.h"
#include "events/view/EventEnsembleController.h"
#include "ephys/data/EventMarkOps.h"
#include "events/eventDetectParams.h"
#include "ui/menuT.h"
#include "ui/exportSavePanel.h"
#include "ui/messageT.h"
#include "platform/gui/WindowNS.h"

#include <QAction>
#include <QFileDialog>
#include <QGridLayout>
#include <QList>
#include <QMenu>

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kItemEventsBinary = 1000;
constexpr int64_t kItemEventsText = 1001;

AdDialog::FilePanel& adFilePanelSlot()
{
    static AdDialog::FilePanel panel;
    return panel;
}

// A non-native panel, so that the accessory can stand below the file list.
QString adRunQtFilePanel(QWidget* parent, const AdDialog::FilePanelRequest& r)
{
    // A save panel refuses the file a window was read from before it asks to replace it.
    ExportSavePanel panel(parent, r.title, QString(), QString());
    panel.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    panel.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!r.message.isEmpty())
        panel.setLabelText(QFileDialog::LookIn, r.message);
    if (!r.directory.isEmpty())
        panel.setDirectory(r.directory);
    if (!r.fileType.isEmpty()) {
        panel.setNameFilter(QStringLiteral("(*.%1)").arg(r.fileType));
        panel.setDefaultSuffix(r.fileType);
    }
    if (!r.suggestedName.isEmpty())
        panel.selectFile(r.suggestedName);
    if (r.accessory)
        if (auto* grid = qobject_cast<QGridLayout*>(panel.layout()))
            grid->addWidget(r.accessory, grid->rowCount(), 0, 1, grid->columnCount());
    const bool ok = panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty();
    if (r.accessory) {
        // The accessory goes back to its owner, whatever the panel did with it.
        r.accessory->hide();
        r.accessory->setParent(nullptr);
    }
    return ok ? panel.selectedFiles().first() : QString();
}

// The window's sweep as its event detector reads it: the detector's channel in its units, as
// the window shows it (filtered when the channel's filter is on).
class AdWindowEventTrace : public EventDetectTrace {
public:
    explicit AdWindowEventTrace(AdDialog& w) : w_(w), data_(w.channelData(channel())) {}
    bool isDataReady() const override { return data_ != nullptr; }
    int64_t dataLength() const override { return data_ ? std::max(0, w_.sampling_num) : 0; }
    double valueAt(int64_t i) const override
    {
        const AdConvChannel& ch = w_.channels[channel()];
        return (double(data_[i]) - ch.scale0) * ch.scale;
    }
    double intervalMs() const override { return w_.intervalSec() * 1000.0; }
    QString unit() const
    {
        const AdConvChannel& ch = w_.channels[channel()];
        return ch.unitText();
    }

private:
    int channel() const
    {
        const int c = w_.eventDetect ? w_.eventDetect->chan : 0;
        return std::clamp(c, 0, std::max(0, std::min(w_.channel_num, 8) - 1));
    }
    AdDialog& w_;
    const short* data_;
};

} // namespace

void AdDialog::setFilePanel(FilePanel panel) { adFilePanelSlot() = std::move(panel); }

QString AdDialog::runFilePanel(QWidget* parent, const FilePanelRequest& request)
{
    if (!adFilePanelSlot())
        return adRunQtFilePanel(parent, request);
    const QString path = adFilePanelSlot()(parent, request);
    // Whatever answered the panel, an export never writes over an open window's file.
    if (request.save && !path.isEmpty()) {
        if (const statusT st = refuseOpenSource(path)) {
            alertErrorCode(st);
            return QString();
        }
    }
    return path;
}

bool AdDialog::hasDetectedEvents() const
{
    if (!eventDetect)
        return false;
    for (const EventDetectSet& set : eventDetect->sets)
        if (set.events.count() > 0)
            return true;
    return false;
}

bool AdDialog::rebuildEventBaselineIfEmpty()
{
    if (!eventDetect || !eventDetectOverlayNeedsBaseline(*eventDetect))
        return false;
    const AdWindowEventTrace trace(*this);
    return eventDetectRebuildBaseline(*eventDetect, trace) == 0;
}

statusT AdDialog::importDetectedEvents()
{
    ensureEventDetect();
    FilePanelRequest r;
    r.save = false;
    r.message = QStringLiteral("Choose Event Detect data file.");
    const QString path = runFilePanel(window(), r);
    if (path.isEmpty())
        return kErrCancel;
    const statusT st = eventDetectReadFile(eventDetect.get(), path);
    EventDetectInfoDialog::setEventDetect(eventDetect.get());
    needsRerender = 1;
    invalidate(nullptr);
    return st;
}

std::shared_ptr<EventEnsembleExp> AdDialog::eventEnsembleExp()
{
    if (!eventDetect)
        return nullptr;
    const AdWindowEventTrace trace(*this);
    return eventEnsembleExpFromDetector(*eventDetect, trace, dataIDString(), trace.unit(), commentMarkTimes(&eventMarks));
}

void installAdWindowEnsembleDrop()
{
    EventEnsembleController::setAdWindowDrop([](const QByteArray& data) -> std::shared_ptr<EventEnsembleExp> {
        AdDialog* w = AdDialog::fromPasteboardReference(data);
        return w ? w->eventEnsembleExp() : nullptr;
    });
}

namespace {

// The save panel of a detected-events export, named after the window's data: the chosen path,
// empty after Cancel.
QString adEventsExportPath(AdDialog& w, const QString& title, const QString& message)
{
    AdDialog::FilePanelRequest r;
    r.title = title;
    r.message = message;
    r.suggestedName = eventDetectFileSuggestedName(w.dataIDString());
    return AdDialog::runFilePanel(w.window(), r);
}

} // namespace

statusT AdDialog::exportDetectedEventsText()
{
    if (!hasDetectedEvents())
        return kErrNotSupported;
    const QString path = adEventsExportPath(*this, QStringLiteral("Export to text files"),
                                            QStringLiteral("Export detected events as text file(s).  '.txt' is added."));
    if (path.isEmpty())
        return kErrCancel;
    const AdWindowEventTrace trace(*this);
    return eventDetectWriteTextFiles(*eventDetect, trace, trace.unit(), path);
}

QString AdDialog::detectedEventsTable(int set)
{
    if (!eventDetect || set < 0 || set > 3)
        return QString();
    const AdWindowEventTrace trace(*this);
    return eventTableText(eventDetect->sets[set], trace, trace.unit());
}

statusT AdDialog::exportDetectedEvents()
{
    if (!hasDetectedEvents())
        return kErrNotSupported;
    const QString path = adEventsExportPath(*this, QStringLiteral("Export to a binary file"),
                                            QStringLiteral("Export detected events as a binary file."));
    if (path.isEmpty())
        return kErrCancel;
    return eventDetectWriteFile(*eventDetect, path);
}

int64_t AdDialog::fileMenuCommand(messageT* msg, bool* handled)
{
    *handled = true;
    switch (msg->code) {
    case 30011:   // the Import menu is being built
        if (auto* menu = reinterpret_cast<menuT*>(msg->value1))
            menu->insertItem(kItemEventsBinary, QStringLiteral("Detected Events (binary)"), -1, 0, 0, false);
        return 0;
    case 30012:
        if (msg->value1 == kItemEventsBinary)
            return importDetectedEvents();
        return kErrNotSupported;
    case 30013:   // the Export menu is being built
        if (auto* menu = reinterpret_cast<menuT*>(msg->value1)) {
            const bool enabled = hasDetectedEvents();
            for (QAction* a :
                 {menu->insertItem(kItemEventsBinary, QStringLiteral("Detected Events (binary)"), -1, 0, 0, false),
                  menu->insertItem(kItemEventsText, QStringLiteral("Detected Events (text)"), -1, 0, 0, false)})
                if (a)
                    a->setEnabled(enabled);
        }
        return 0;
    case 30014:
        if (msg->value1 == kItemEventsBinary && hasDetectedEvents())
            return exportDetectedEvents();
        if (msg->value1 == kItemEventsText && hasDetectedEvents())
            return exportDetectedEventsText();
        break;
    case 30016:
        return exportAsText();
    case cmd::print:
        return adPrintWithDialog(*this);
    case cmd::exportIgor:
        return exportToIgor();
    case 30068: {
        WindowNS* w = window();
        if (w && w->isVisibleNS()) {
            if (auto* list = reinterpret_cast<QList<WindowControllerNS*>*>(msg->value1))
                list->append(controller());
            return 0;
        }
        break;
    }
    case cmd::appendToFrontLayout: {
        // The copy-to-layout button for one page, whatever the window's page count says.
        const uint32_t pages = layoutPageCount;
        layoutPageCount = 1;
        action(kTagCopyToLayout);
        layoutPageCount = pages;
        return 0;
    }
    case 31015:
        if (msg->value1 == reinterpret_cast<int64_t>(static_cast<windowT*>(this))) {
            // The correlation panel and the spectrum window follow the sweep their own A/D
            // window shows.
            // The window of the sweep shown before gives way, as when the window is shown again,
            // so the window never shows two; a hidden window's comes back when it is shown.
            if (correlation && correlation->isCorrelationOn() && window() && window()->isVisibleNS()) {
                AdDialogCorrelation::closeShown(this);
                correlation->panelShown = true;
                openCorrelationBeside();
                correlation->updateCorrelation();
            }
            if (fftWindow)
                fftWindow->calcFFT();
        }
        break;
    default:
        break;
    }
    *handled = false;
    return 0;
}

statusT AdDialog::exportAsText() { return adExportTextPanel(*this); }

statusT AdDialog::exportToIgor()
{
    cursorSet(cursorForID(0));
    return adExportToIgorDialog(*this);
}
