#pragma once
// A tracer record over a workspace with a small traced neuron, whose window side (message boxes,
// status fields, redraws, check marks, panels) is recorded, for the file, edit and option
// commands reached by their command numbers.

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"
#include "lib/QvNeuron/ns/src/gui/nsoptions.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <string>
#include <vector>

namespace tfix {

// Soma at the origin, a stem to (0,6) forking to (4,9) and (-4,9): basal dendrites.
inline const char* const kForkSwc =
    "1 1 0 0 0 1 -1\n"
    "2 3 0 3 0 0.5 1\n"
    "3 3 0 6 0 0.5 2\n"
    "4 3 4 9 0 0.5 3\n"
    "5 3 -4 9 0 0.5 3\n";

class TracerRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
        ASSERT_TRUE(dir_.isValid());
        ws_ = workspaceCreate(nullptr);
        ASSERT_NE(ws_, nullptr);
        ASSERT_FALSE(ns_error_is_failure(workspaceSetVoxelSize(ws_, 1, 1, 1)));
        record_.workspace = ws_;
        record_.tool = kToolNeurite;
        MainWindowHost& h = record_.host;
        h.messageBox = [this](const QString& text, const QString& caption, uint32_t type) {
            messages_.push_back(text.toStdString());
            captions_.push_back(caption.toStdString());
            types_.push_back(type);
            return answer_;
        };
        h.statusBarSetField = [this](int field, const QString& text) { status_[field] = text.toStdString(); };
        h.repaintDisplay = [this] { ++displayRedraws_; };
        h.repaintThreeD = [this] { ++threeDRedraws_; };
        h.checkMenuItem = [this](int32_t command, bool on) { marks_[command] = on; };
        h.sendToDisplay = [this](uint32_t message, intptr_t w, intptr_t l) {
            sent_.push_back({int64_t(message), int64_t(w), int64_t(l)});
            return intptr_t(0);
        };
        record_.threeDOpen = true;
        savedState_ = mainTracerState();
        mainTracerState().configPath = path("config");
        mainTracerState().neuritesSaved = false;
        mainTracerState().neuriteFileBase.clear();
        NsFilePanels panels;
        panels.savePanel = [this](GuiWindow, const QString& title, const QString& message, const QStringList& types) {
            panelTitles_.push_back(title.toStdString());
            panelMessages_.push_back(message.toStdString());
            panelTypes_.push_back(types.join(QLatin1Char(',')).toStdString());
            return savePath_;
        };
        panels.openPanel = [this](GuiWindow, const QString& title, const QStringList& types) {
            panelTitles_.push_back(title.toStdString());
            panelTypes_.push_back(types.join(QLatin1Char(',')).toStdString());
            return openPath_;
        };
        panels.swcDialog = [this](GuiWindow, NsSwcHeader* header, bool* sectioning) {
            ++swcDialogs_;
            dialogHeader_ = *header;
            *sectioning = swcSectioning_;
            return swcAnswer_;
        };
        nsSetFilePanels(std::move(panels));
        // The options the commands set are the process's: kept here, put back at the end.
        renderOptions_ = *ns_render_options();
        const TracingOptions& t = tracingOptions();
        kernels_ = {t.kernelType.load(), t.interpType.load(), t.spineKernelType.load(), t.spineInterpType.load()};
        cpuCount_ = tracingCpuCount();
        projectionType_ = workspaceOptions().projectionType.load();
        threeDHooks_ = nsThreeDTracerHooks();
        installModelFileCommands();
    }
    void TearDown() override
    {
        nsSetFilePanels({});
        nsResetOptions();
        *ns_render_options() = renderOptions_;
        TracingOptions& t = tracingOptions();
        t.kernelType = kernels_[0];
        t.interpType = kernels_[1];
        t.spineKernelType = kernels_[2];
        t.spineInterpType = kernels_[3];
        tracingSetCpuCount(cpuCount_);
        workspaceOptions().projectionType = projectionType_;
        nsSetThreeDTracerHooks(&threeDHooks_);
        mainTracerState() = savedState_;
        workspaceFree(ws_);
    }

    QString path(const char* name) const { return QDir(dir_.path()).filePath(QString::fromUtf8(name)); }
    void writeText(const QString& file, const char* text)
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The fork as the traced (filtered) model.
    void loadFork()
    {
        const QString file = path("fork-in.swc");
        writeText(file, kForkSwc);
        ASSERT_FALSE(ns_error_is_failure(
            ns_model_read_swc(workspaceFilteredModel(ws_), nullptr, QFile::encodeName(file).constData(), 0, nullptr)));
        ns_model_edges_function_from_vertices(workspaceFilteredModel(ws_));
        ASSERT_TRUE(ns_model_functions_known(workspaceFilteredModel(ws_)));
    }
    NsModel* model() { return workspaceFilteredModel(ws_); }
    // The command as the display window dispatches it.
    bool run(int32_t command)
    {
        NsCommandContext c;
        c.record = &record_;
        c.workspace = ws_;
        c.command = command;
        return nsDispatchCommand(NsCommandScope::Display, c);
    }
    std::optional<bool> checked(int32_t command)
    {
        NsCommandContext c;
        c.record = &record_;
        c.command = command;
        return nsCommandChecked(NsCommandScope::Display, c);
    }

    NsCommandRegistryGuard registry_;
    QTemporaryDir dir_;
    _WorkspaceResource* ws_ = nullptr;
    tagMainWindow record_;
    MainTracerState savedState_;
    NsRenderOptions renderOptions_;
    std::array<uint32_t, 4> kernels_{};
    uint64_t cpuCount_ = 1;
    uint32_t projectionType_ = 0;
    NsThreeDTracerHooks threeDHooks_;
    int answer_ = 6;
    std::vector<std::string> messages_, captions_;
    std::vector<uint32_t> types_;
    std::map<int, std::string> status_;
    std::map<int32_t, bool> marks_;
    std::vector<std::array<int64_t, 3>> sent_;
    int displayRedraws_ = 0, threeDRedraws_ = 0;
    QString savePath_, openPath_;
    std::vector<std::string> panelTitles_, panelMessages_, panelTypes_;
    int swcDialogs_ = 0;
    bool swcAnswer_ = true, swcSectioning_ = false;
    NsSwcHeader dialogHeader_;
};

} // namespace tfix
