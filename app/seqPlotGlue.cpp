#include "app/seqPlotGlue.h"

#include "app/BioImageWindow.h"
#include "app/ResultWindow.h"
#include "app/appMenus.h"
#include "app/fileOpenPanel.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotAnalyze.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "app/prefs/prefRecords.h"
#include "platform/gui/WindowNS.h"
#include "ui/wincNS.h"

#include <QString>

void installSeqPlotGlue()
{
    // The sparse-pixel update is installed with the image window's hooks, which also pass it on
    // to the plot's window.
    static PrefRecordFunctions analysisSettings(
        [](std::vector<uint8_t>& block) {
            block.assign(size_t(kSeqPlotAnalyzeRecordSize), 0);
            storeSeqPlotAnalyzeParam(block.data());
            return true;
        },
        [](const std::vector<uint8_t>& block) {
            loadSeqPlotAnalyzeParam(block.data(), int64_t(block.size()));
        });
    PrefRecordRegistry::shared().setOwner(prefrec::kTypeRecord, 2207, &analysisSettings);
    SeqPlotWindowT::hooks().imageWindow = [](SeqImage* seq) -> windowT* {
        return BioImageWindow::windowFor(dynamic_cast<SeqImageOnDisk*>(seq));
    };
    SeqPlotWindowT::hooks().eventMarks = [](SeqImage* seq) { return SeqPlot::recordEventMarks(seq); };
    // The plot window's analysis report and its Option-click read-out go to the Log window.
    SeqPlotWindowT::hooks().appendToLog = [](const QString& text) { appendToLog(text); };
    // The Option-click read-out also brings the Log to the front, where the line is seen.
    SeqPlotWindowT::hooks().appendReadoutToLog = [](const QString& text) {
        ResultWindow& log = ResultWindow::shared();
        log.appendAndShow(text);
        if (WindowNS* w = log.isOpen() ? log.window() : nullptr; w && !w->isMainWindow())
            w->makeKeyAndOrderFront();
    };
    // File › Export › Text as File names its file in the program's save panel.
    SeqPlotWindowT::hooks().savePanel = [](const QString& proposedName, const QString& message) {
        return runSavePanel(proposedName, message);
    };
    // The context menu's "Export" is the File › Export submenu of the plot's window.
    SeqPlotWindowT::hooks().makeExportSubmenu = []() -> std::unique_ptr<menuT> {
        return std::make_unique<FileMenuExportSubmenuT>();
    };
}
