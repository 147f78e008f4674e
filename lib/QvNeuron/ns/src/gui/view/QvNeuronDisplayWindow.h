#pragma once
// QvNeuronDisplayWindow: the controller of a neuron-tracing display window. It keeps the
// window's model (the traced neuron shown over the image) and answers the menu action
// "menuItem:" by the command number in the item's tag; of the tracer's commands it carries out
// "Import SWC..." (40094) and ignores the others.
//
// Import SWC reads an SWC file into a new model, marks its vertices as manually traced, logs the
// duplicate vertices, self-loops and duplicate edges it finds (removing nothing), gives the
// vertices the next import number (1, 2, 3 ... over the whole run), applies the translation and
// shrinkage of the tracer's configuration file, logs the mean distance to the window's model,
// merges it into that model and redraws. A file that cannot be read is reported and nothing is
// merged. Main thread only.

#include "lib/QvNeuron/ns/src/gui/view/QvNeuronViewNS.h"
#include "lib/QvNeuron/ns/src/model/nsmodel.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronWindowControllerCommon.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QAction;

class QvNeuronDisplayWindow : public QvNeuronWindowControllerCommon {
    Q_OBJECT
public:
    static constexpr int64_t kCmdImportSwc = 40094;

    QvNeuronDisplayWindow();
    ~QvNeuronDisplayWindow() override;

    // The window's model and its view.
    NsModel* model() const { return model_.get(); }
    QvNeuronViewNS* view() const { return view_; }
    void setView(QvNeuronViewNS* view);

    // "menuItem:" with the item as sender: the item's tag is the command.
    void menuItem(QAction* item);
    // The tracer's command dispatch: 40094 imports; every other number does nothing.
    void mainWindowCommand(int64_t command, int notify);
    // Imports an SWC file; with an empty path the user picks it ("Import SWC", type "swc");
    // cancelling changes nothing.
    void importSwc(const QString& path);

    // The open panel: (window, title, allowed types) -> the chosen path, empty when cancelled.
    // Tests answer it instead of a person; an empty function restores the platform panel.
    using OpenPanel = std::function<QString(WindowNS* window, const QString& title, const QStringList& types)>;
    static void setOpenPanel(OpenPanel panel);
    // The tracer's configuration file (groups "shrinkage" and "translate" with keys x, y, z).
    static void setConfigPath(const QString& path);
    static QString configPath();
    // The number the next imported file gives its vertices.
    static uint32_t nextImportNumber();

    // ResponderNS
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;

private:
    void refresh();

    std::unique_ptr<NsModel> model_;
    QPointer<QvNeuronViewNS> view_;
};
