#pragma once
// The Cellpose bridge: cells of a range of frames are segmented by Cellpose, run as its own
// process (the interpreter of the preference "cellposePython", default "python3", with
// "-m cellpose" and arguments, never through a shell), and their outlines become polygon ROIs
// that follow each cell from frame to frame by nearest centroids.
//
// The worker only runs the process and reads the outline text; the ROIs are changed on the main
// thread, and only while the sequence still exists.

#include "sequence/core/SeqImage.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

using CellOutline = std::vector<vec2<int>>;

// The outlines of Cellpose's outline text: one per line, integers separated by punctuation
// (x0, y0, x1, y1, ...) up to the first character that is neither, each point multiplied by the
// binning; lines of fewer than 3 points are dropped. Text that is not UTF-8 gives none.
std::vector<CellOutline> cellposeOutlinesFromText(const QByteArray& text, vec2<int> binning);
// The same from a file (at most 256 MB are read); an unreadable file gives none.
std::vector<CellOutline> seqImageReadPolygonFile(const QString& path, vec2<int> binning);
// "import polygon ROIs from a text file...": one polygon ROI per outline, from frame 0. The
// number of ROIs added.
int64_t seqImageImportPolygonFile(SeqImage* seq, const QString& path);

struct CellposeSettings {
    QString interpreter = QStringLiteral("python3");
    int32_t diameter = 30;
    QString model;       // empty: none passed
    bool verbose = false;
    double timeoutSec = 20;
    int32_t maxDistance = 20;  // unbinned pixels
};
// Reads the preferences, writing the defaults of missing keys (not the model's).
CellposeSettings loadCellposeSettings();
// The settings a run uses: as loadCellposeSettings, but a missing time-out or largest tracking
// distance reads as 0 and is not written.
CellposeSettings cellposeRunSettings();

// The arguments after the interpreter for one image file.
QStringList cellposeArguments(const CellposeSettings& s, const QString& imagePath);
// The interpreter the preference "cellposePython" names ("python3" when none), read without
// writing the preference.
QString cellposeInterpreter();
// The check itself: whether the interpreter starts and finds the cellpose module. It waits up
// to 70 s for Python, so it runs on a worker, never on the main thread. 0; 266 with `why` set.
statusT cellposeProbe(const QString& interpreter, QString* why);
// The answer kept for the interpreter, never waiting: 1 Cellpose can run, -1 it cannot (`why`
// says why), 0 not yet known. The first call for an interpreter starts the check on a worker,
// once for the run of the program; its answer is kept on the main thread, where
// cellposeAvailabilityKnown() then hears of it. Main thread.
int cellposeAvailability(const QString& interpreter, QString* why = nullptr);
// Called on the main thread as each answer arrives (the program brings its open menus up to date).
std::function<void()>& cellposeAvailabilityKnown();
// Whether Cellpose can run with the interpreter: 0; 266 with a message saying why not. Waits
// for the kept answer while it services the main queue (the program stays responsive).
statusT cellposeAvailable(const CellposeSettings& s);
// Where the output of each Cellpose process goes once it ended (the window layer installs the
// Log); from the run's worker thread. Nothing is kept without it.
std::function<void(const QString& text)>& cellposeOutput();
// Segments one image file and reads "<name>_cp_outlines.txt" beside it: 0; 266 when the process
// cannot start or ends without outlines; 268 when none came within twice the time-out. `said`
// (when given) receives the command line and what the process printed.
statusT cellposeSegmentFile(const CellposeSettings& s, const QString& imagePath, vec2<int> binning,
                            std::vector<CellOutline>* outlines, QString* said = nullptr);

// One cell of one frame during tracking.
struct CellposeCell {
    CellOutline outline;
    vec2<double> centroid{0, 0};
    int64_t roi = -1;    // the ROI this cell belongs to
    int64_t link = -1;   // the cell of the next frame it was linked to
    int64_t best = -1;
    double bestDistance = 0;
    std::vector<double> distances;  // squared, to every cell of the next frame
};
std::vector<CellposeCell> cellposeCells(std::vector<CellOutline> outlines);
// Greedy linking of the previous frame's cells to the current ones, nearest centroid pairs first,
// up to the squared distance `limit2` (equal links); linked cells take the previous cell's ROI.
void cellposeLink(std::vector<CellposeCell>& previous, std::vector<CellposeCell>& current, int64_t limit2);
// The seeds of a run that does not start at frame 0: the outline of every ROI in effect at F.
std::vector<CellposeCell> cellposeSeeds(const SeqImage* seq, int64_t frame);
// Gives the current cells to the ROIs from frame F on: a cell without ROI becomes a new polygon
// ROI, the others replace their ROI's shape from F.
void cellposeApplyFrame(SeqImage* seq, std::vector<CellposeCell>& current, int64_t frame);

// A run over frames first .. last (clamped): `writeFrame` (main thread) writes frame F as an
// image file for Cellpose and answers its path (empty: no cells for F); the file is removed after.
// Two frames are with Cellpose at a time (frame F + 2 goes once frame F's process ended).
// Each frame's ROI changes happen on the main thread in frame order, as that frame is done
// (roisChanged and dataChanged follow); `progress` then hears the frame (the window shows it).
// `said` hears, on the main thread, each frame's command line and what Cellpose printed. `stop`
// ends the run at the next frame: a frame already with Cellpose is waited for and left unused. Main thread: runs the main queue until the worker ends. 0;
// 266 when Cellpose is not available (nothing changes).
statusT seqImageCellposeRun(SeqImage* seq, int64_t first, int64_t last, const CellposeSettings& s,
                            const std::function<QString(int64_t frame)>& writeFrame, std::atomic<bool>* stop,
                            const std::function<void(int64_t frame)>& progress = {},
                            const std::function<void(const QString& text)>& said = {});
