#include "lib/QvNeuron/ns/src/gui/view/QvNeuronJobSheet.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSubsampleDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"
#include "platform/dispatch/qvDispatch.h"

#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <cstring>

namespace {

QWidget* widgetOf(GuiWindow window)
{
    QObject* o = static_cast<QObject*>(window);
    while (o && !o->isWidgetType())
        o = o->parent();
    return qobject_cast<QWidget*>(o);
}

}   // namespace

int guiOpenFileDialog(GuiWindow window, const char* title, char* pathOut, uint64_t pathSize, const char* allowedTypes,
                      const char* startFolder)
{
    if (!pathOut || pathSize == 0)
        return 0;
    QWidget* parent = widgetOf(window);
    QFileDialog panel(parent, QString::fromUtf8(title ? title : ""));
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setAcceptMode(QFileDialog::AcceptOpen);
    if (parent)
        panel.setWindowModality(Qt::WindowModal);
    if (startFolder && *startFolder)
        panel.setDirectory(QString::fromUtf8(startFolder));
    if (allowedTypes && *allowedTypes) {
        QStringList patterns;
        for (const QString& t : QString::fromUtf8(allowedTypes).split(';', Qt::SkipEmptyParts))
            patterns << QStringLiteral("*.") + t.trimmed();
        panel.setNameFilter(patterns.join(' '));
    }
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return 0;
    const QByteArray path = panel.selectedFiles().first().toUtf8();
    if (uint64_t(path.size()) >= pathSize)
        return 0;   // a cut path would name another file
    std::memcpy(pathOut, path.constData(), size_t(path.size()));
    pathOut[path.size()] = '\0';
    return 1;
}

// --- Installation -------------------------------------------------------------------------------

namespace {

QvNeuronWindowControllerCommon* controllerOfWindow(GuiWindow window)
{
    return window ? qvNeuronControllerOf(guiObjectOf(window)) : nullptr;
}

// Window work from a job's thread goes to the main queue; the window may be gone by then.
void onMain(GuiWindow window, std::function<void(QvNeuronWindowControllerCommon*)> work)
{
    QPointer<QObject> target(guiObjectOf(window));
    qvRunOnMainOrPost([target, work = std::move(work)] {
        if (target)
            if (QvNeuronWindowControllerCommon* c = qvNeuronControllerOf(target.data()))
                work(c);
    });
}

}   // namespace

void qvNeuronInstallWorkspaceHooks()
{
    qvNeuronInstallGuiBridge();
    GuiJobHooks jobs;
    jobs.showProgress = [](GuiWindow window) {
        // A job on the main thread gets its sheet here; a background job's caller attached it.
        onMain(window, [](QvNeuronWindowControllerCommon* c) { c->beginProgressSheet(QString()); });
    };
    jobs.hideProgress = [](GuiWindow window) {
        onMain(window, [](QvNeuronWindowControllerCommon* c) { c->endProgressSheet(); });
    };
    jobs.updateProgress = [](GuiWindow window, float percent) {
        if (QvNeuronWindowControllerCommon* c = controllerOfWindow(window))
            c->updateProgress(percent);
    };
    jobs.setProgressTitle = [](GuiWindow window, const char* title) {
        if (QvNeuronWindowControllerCommon* c = controllerOfWindow(window))
            c->setProgressTitle(title);
    };
    jobs.wasProgressCancelled = [](GuiWindow window) {
        QvNeuronWindowControllerCommon* c = controllerOfWindow(window);
        return c && c->wasProgressCancelled() != 0;
    };
    guiSetJobHooks(&jobs);

    GuiMenuHooks menus;
    menus.setEnabled = [](GuiWindow window, int id, bool flag) {
        if (QvNeuronWindowControllerCommon* c = controllerOfWindow(window))
            c->SetMenuItemEnabled(id, flag);
    };
    menus.setChecked = [](GuiWindow window, int id, bool flag) {
        if (QvNeuronWindowControllerCommon* c = controllerOfWindow(window))
            c->SetMenuItemChecked(id, flag);
    };
    menus.isChecked = [](GuiWindow window, int id) {
        QvNeuronWindowControllerCommon* c = controllerOfWindow(window);
        return c && c->IsMenuItemChecked(id);
    };
    guiSetMenuHooks(&menus);

    WorkspaceHooks ws = workspaceHooks();
    ws.redrawDisplay = [](_WorkspaceResource* w) {
        onMain(w->window, [](QvNeuronWindowControllerCommon* c) { c->SendMessage(nsMsg::Repaint, 0, 0); });
    };
    ws.redrawAll = ws.redrawDisplay;
    ws.sendCommand = [](_WorkspaceResource* w, uint32_t command) {
        onMain(w->window, [command](QvNeuronWindowControllerCommon* c) {
            // The main window answers the 3-D viewer's commands too: they go to the viewer
            // (nowhere while it is closed); the display window's own go through its dispatch.
            const int32_t id = command <= uint32_t(INT32_MAX) ? int32_t(command) : 0;
            if (!nsFindCommand(NsCommandScope::Display, id) && nsFindCommand(NsCommandScope::ThreeD, id)) {
                viewer3dSendCommand(id);
                return;
            }
            if (auto* display = qobject_cast<QvNeuronDisplayWindow*>(c))
                display->mainWindowCommand(id, 0, 0);
            else
                c->SendMessage(nsMsg::Command, command, 0);
        });
    };
    workspaceSetHooks(&ws);
    qvNeuronInstallFilterDialogs();
}
