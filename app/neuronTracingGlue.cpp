#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "platform/gui/WindowNS.h"
#include "ui/windowT.h"

#include "app/neuronTracingGlue.h"

#include "app/BioImageWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronJobSheet.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLRender.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronGLWindow.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nskeys.h"
#include "lib/QvNeuron/ns/src/gui/nsmodeledit.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDialogCommands.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronFilePanels.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSliceViewer.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nspickdepth.h"
#include "lib/QvNeuron/ns/src/gui/nstools-magnet.h"
#include "lib/QvNeuron/ns/src/gui/nstools-roi.h"
#include "lib/QvNeuron/ns/src/gui/nstools-trace.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "app/model/openerHooks.h"
#include "app/ResultWindow.h"
#include "app/shellGlue.h"
#include "lib/QvNeuron/ns/src/gui/nshelp.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include "platform/dispatch/qvDispatch.h"
#include "ui/windowList.h"

#include <QAction>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstddef>
#include <utility>
#include <vector>

void openNeuronTracingWithImport(SeqImageOnDisk* image)
{
    if (!image)
        return;
    openNeuronTracingWindow(image);
    const std::vector<QvNeuronTracerWindow*> windows = neuronTracingWindowsOf(image);
    if (windows.empty())
        return;
    QvNeuronTracerWindow* first = windows.front();
    if (QvNeuronDisplayWindow* controller = first->displayController()) {
        QAction item;
        item.setData(qlonglong(QvNeuronDisplayWindow::kCmdImportSwc));
        controller->performAction("menuItem:", &item);
    }
    // The import may have run a panel; the window is still the image's when it comes back.
    const std::vector<QvNeuronTracerWindow*> still = neuronTracingWindowsOf(image);
    if (still.empty() || still.front() != first)
        return;
    BioImageWindow* imageWindow = BioImageWindow::windowFor(image);
    if (imageWindow && imageWindow->window() && first->window())
        moveWindowSideBySide(first->window(), imageWindow->window(), 0, 0, true);
}

statusT importSwcIntoFrontTracer(const QString& path)
{
    // The tracer traces on an image: the tracing goes to the front image's tracer window.
    SeqImageOnDisk* image = nullptr;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count() && !image; ++i)
        if (auto* w = dynamic_cast<BioImageWindow*>(*all.elementAt(i)))
            image = w->image;
    if (!image)
        return errorMessage("SWC files are imported in the neuron tracer: open the image the neuron was traced on "
                            "first, then open the SWC file.");
    // Once the opening command has returned, as the image's own tracer command runs: the tracer's
    // read job needs the main loop.
    const QString file = path;
    dispatch_async(dispatch_get_main_queue(), [image, file] {
        if (!BioImageWindow::windowFor(image))
            return;
        openNeuronTracingWindow(image);
        const std::vector<QvNeuronTracerWindow*> windows = neuronTracingWindowsOf(image);
        if (!windows.empty() && windows.front()->displayController())
            windows.front()->displayController()->importSwc(file);
    });
    return 0;
}

namespace {

// The open tracer window working on the workspace, or none (closed meanwhile).
QvNeuronTracerWindow* tracerWindowOfWorkspace(const _WorkspaceResource* ws)
{
    if (!ws)
        return nullptr;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i)
        if (auto* t = dynamic_cast<QvNeuronTracerWindow*>(*all.elementAt(i)); t && t->workspace() == ws)
            return t;
    return nullptr;
}

// The tracing commands reach the tracer window that has control through its main record.
void installTracerCommandHooks()
{
    TracingCommandHooks h;
    h.redrawAll = [] {
        if (tagMainWindow* r = mainWindowRecord())
            mainRedrawAll(*r);
    };
    // A build ends on its own window, found by its workspace: another tracer window may have
    // taken control while it ran, and its settings belong to the image that was built on.
    h.saveFileSettings = [](_WorkspaceResource* ws, const NsSettings* settings) {
        if (QvNeuronTracerWindow* t = tracerWindowOfWorkspace(ws); t && settings)
            mainSaveFileSettings(t->mainRecord(), settings);
    };
    h.acquireControl = [](_WorkspaceResource* ws) {
        if (QvNeuronTracerWindow* t = tracerWindowOfWorkspace(ws)) {
            if (QvNeuronDisplayWindow* c = t->displayController())
                c->acquireControl();
            setMainWindowRecord(&t->mainRecord());
        }
    };
    h.beginSheet = [](_WorkspaceResource* ws) {
        if (QvNeuronTracerWindow* t = tracerWindowOfWorkspace(ws))
            if (QvNeuronDisplayWindow* c = t->displayController())
                c->beginProgressSheet(QString());
    };
    h.endSheet = [](_WorkspaceResource* ws) {
        if (QvNeuronTracerWindow* t = tracerWindowOfWorkspace(ws))
            if (QvNeuronDisplayWindow* c = t->displayController())
                c->endProgressSheet();
    };
    h.enableThreeD = [](bool enabled) { qvNeuronEnableThreeDView(enabled); };
    h.resetThreeD = [](_WorkspaceResource* ws, int orientation) {
        qvNeuronResetThreeDView(&qvNeuronThreeDRecord(), ws, orientation);
    };
    h.showError = [](const char* text) {
        if (tagMainWindow* r = mainWindowRecord(); r && r->host.messageBox)
            r->host.messageBox(QString::fromUtf8(text ? text : ""), QStringLiteral("QvNeuron"), 0x10);
    };
    tracingSetCommandHooks(std::move(h));
}

// "3D Viewer..." of the tracer's View menu.
constexpr int32_t kCmdThreeDViewer = 40033;

QvNeuronDisplayWindow* displayControllerOf(const NsCommandContext& c)
{
    return qobject_cast<QvNeuronDisplayWindow*>(qvNeuronControllerOf(guiObjectOf(c.window)));
}

QvNeuronTracerWindow* tracerOf(const NsCommandContext& c) { return neuronTracingWindowOf(displayControllerOf(c)); }

// The tracer's own commands of the display window: the dispatcher's, then those that need the
// tracer window.
void installTracerCoreCommands()
{
    installDispatcherCommands();
    const auto display = NsCommandScope::Display;
    nsRegisterCommand(display, kCmdThreeDViewer, "core", [](const NsCommandContext& c) {
        // The one 3-D view shows the workspace of the window whose command opened it.
        if (QvNeuronTracerWindow* tracer = tracerOf(c); tracer && tracer->workspace())
            qvNeuronAttachThreeDView(tracer->mainRecord(), nullptr);
    });
}

} // namespace

void shutDownNeuronTracingAtQuit()
{
    // The Log's print handler goes first: the library prints nothing more.
    if (nsShutDownTracerLibraryAtQuit())
        ns_platform_set_print_handler(nullptr);
}

void installNeuronTracingGlue()
{
    // The neuron library starts once: its tables, value types and generators. Its ray directions
    // are built when a ray is first cast or a direction first asked for (the tracer's start
    // builds them), not while the program starts.
    static const bool libraryStarted = [] {
        const bool ok = !ns_error_is_failure(ns_library_init());
        ns_platform_init();
        ns_rand_seed(uint32_t(ns_time()));
        ns_random_seed(uint32_t((ns_time() & 63) + 4));
        return ok;
    }();
    (void)libraryStarted;

    // What the neuron library prints goes to the Log, in posting order, from any thread.
    ns_platform_set_print_handler([](const char* text) {
        const QString piece = QString::fromUtf8(text);
        dispatch_async(dispatch_get_main_queue(), [piece] { ResultWindow::shared().appendText(false, piece); });
    });
    openerHooks().openNeuronTracing = [](SeqImageOnDisk* image) { openNeuronTracingWithImport(image); };
    openerHooks().importSwcInTracer = [](const QString& path) { return importSwcIntoFrontTracer(path); };
    // The image's tracer windows head its Window submenu, one item each, named by channel when
    // the image has several. Listed once, however often the glue is installed.
    static const bool windowMenuListed = [] {
        BioImageWindow::windowMenuProviders().push_back(
            [](SeqImageOnDisk* image, std::vector<std::pair<QString, QWidget*>>* out) {
                auto* traced = dynamic_cast<SeqImageQvNeuron*>(image);
                if (!traced)
                    return;
                size_t at = 0;
                for (size_t c = 0; c < traced->tracerWindows.size(); ++c) {
                    windowT* tracer = traced->tracerWindows[c];
                    WindowNS* win = tracer ? tracer->window() : nullptr;
                    if (!win)
                        continue;
                    const QString title = image->chanN >= 2 ? QStringLiteral("QvNeuron (chan %1)").arg(c + 1)
                                                            : QStringLiteral("QvNeuron");
                    out->insert(out->begin() + std::ptrdiff_t(at++), {title, win});
                }
            });
        return true;
    }();
    (void)windowMenuListed;
    // The images' tracer windows: one per channel, their state kept in the image's records; the
    // message bridge, the job runner's sheet and menus, the workspace's and the display window's
    // hooks, the GL drawing hooks, the depth finder, the seed, ROI, magnet, measure, spine and neurite tools, the 3-D
    // view, the tracing commands' window side and the tracer's menu commands.
    installQvNeuronTracerWindows();
    setNeuronTracerStartup(startNeuronTracer);
    qvNeuronInstallGuiBridge();
    qvNeuronInstallWorkspaceHooks();
    qvNeuronInstallDisplayHooks();
    installPickDepthFinder();
    installSeedTool();
    installRoiTool();
    installMagnetTool();
    installMeasureTool();
    installSpineTool();
    installNeuriteTool();
    qvNeuronGLRenderInstallHooks();
    qvNeuronInstallThreeDView();
    installTracerCommandHooks();
    installTracerCoreCommands();
    qvNeuronInstallKeyCommands();
    // The other parts' commands, after the dispatcher's own so that theirs win where both
    // register a number: files, edits and options with their panels; the slice viewer and help;
    // the 3-D viewer; the dialogs and exports.
    qvNeuronInstallFilePanels();
    installSliceViewerCommands();
    // "Contents..." shows the tracer's pages as the program's own help shows its pages, and
    // says so in the same words when no browser can be started.
    helpSetOpener([](const QString& path) { return showHelpPage(QUrl::fromLocalFile(path)); });
    installViewer3dCommands();
    installTracerDialogCommands();
    // The arrows on the selected radii and spine heads (Neurite, Magnet and Spine modes).
    NsKeyHooks& keys = nsKeyHooks();
    keys.scaleSelectedRadii = [](bool up) {
        if (tagMainWindow* r = mainWindowRecord())
            cmdScaleSelectedRadii(*r, up);
    };
    keys.scaleSelectedSpineHeads = [](bool up) {
        if (tagMainWindow* r = mainWindowRecord())
            cmdScaleSelectedSpineHeads(*r, up);
    };

    // The tracing windows go with their image: chained before the window layer's own handling.
    ImageWindowHooks hooks = ImageBase::windowHooks();
    auto previous = hooks.documentDeleted;
    hooks.documentDeleted = [previous](ImageBase* base) {
        closeNeuronTracingWindowsOf(base);
        if (previous)
            previous(base);
    };
    ImageBase::setWindowHooks(std::move(hooks));
}
