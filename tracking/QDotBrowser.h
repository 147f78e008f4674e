#pragma once
// The trajectory list of the quantum-dot tracker: one row per trajectory, its chunks below it
// and their points below them; sorting, verified marks, moving chunks into the garbage
// trajectory or into a trajectory of their own, deleting the garbage, and the MSD of the
// selection as text. The browser edits the tracker it is attached to and never owns it.
//
// Drags of rows ("QDOTITEM") carry this process's id and the browser's key in a registry of the
// live browsers, never an address: a drop is taken only from the same browser of this process.

#include "core/qvStatus.h"
#include "sequence/core/QDotTrajectories.h"
#include "tracking/QDotCircular.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct QDotBrowserRow {
    int32_t spotOrdinal = 0;     // position of the trajectory in the tracker's list
    int32_t segmentOrdinal = -1; // position of the chunk in its trajectory; -1 for a trajectory row
    int32_t pointIndex = -1;     // position of the point in its chunk; -1 unless a point row
    int32_t pointCount = 0;      // points of the trajectory (trajectory row) or of the chunk
};

// One row's part of the MSD text: "MSD of spot %d" ("MSD of (part of) spot %d" for a part of the
// trajectory) and the lag time / MSD lines of `points`, the first min(count, 30) lags.
QString qdotMsdBlock(QdotTrackerParamT& params, const std::vector<CoordT>& points, bool partOfSpot, int32_t spotOrdinal);

class QDotBrowserT {
public:
    static constexpr const char* kDragType = "QDOTITEM";

    explicit QDotBrowserT(QDotTrackerT* tracker);
    ~QDotBrowserT();
    QDotBrowserT(const QDotBrowserT&) = delete;
    QDotBrowserT& operator=(const QDotBrowserT&) = delete;

    QDotTrackerT* tracker() const { return tracker_; }
    const std::vector<QDotBrowserRow>& rows() const { return rows_; }
    // Rebuilds the rows from the tracker: a trajectory row, then for each chunk a chunk row and
    // its point rows. The remembered selection is dropped: after a rebuild it may name
    // trajectories or chunks that are gone.
    void refresh();

    // The remembered selection (ordinals; -1 none).
    int32_t currentSpot = -1, currentSegment = -1, currentPoint = -1;

    // The text of column `column` of row `id` (1-based); false for columns left to the owner.
    bool itemText(int64_t id, int column, QString* text) const;
    // Negative when row a sorts before row b by `column`.
    double compareItems(int64_t a, int64_t b, int column) const;

    // Menu codes 1 "Set to Verified", 2 "Set to Unverified", 3 "Delete" (discard) on the rows.
    bool doMenuCommand(int code, const std::vector<int64_t>& ids);
    // Moves the rows' chunks (all chunks for a trajectory row) into the garbage trajectory, made
    // on first use; with `split`, or while `shiftHeld` answers true (asked for each row), a
    // chunk into a new trajectory of its own. The garbage trajectory's own row deletes it when
    // `confirmDiscardGarbage` agrees. 0; 256 for no ids, a split trajectory row, a chunk of the
    // garbage or a refused discard.
    // A discard that stops part-way keeps the rows it handled before the stop; the rows are then
    // rebuilt all the same, and `discardMoved` tells the owner to refresh its views, since a list
    // left as it was would name trajectories and chunks that have moved.
    statusT discardItems(const std::vector<int64_t>& ids, bool split = false);
    bool discardMoved = false;   // the last discardItems moved or removed something
    bool (*confirmDiscardGarbage)() = nullptr;
    bool (*shiftHeld)() = nullptr;

    // "MSD of spot %d" and the lag time / MSD lines of each row (last to first).
    QString msdText(const std::vector<int64_t>& ids);

    // Menu code 5: the circular analysis of each row's whole trajectory (last to first), its waves
    // handed to Igor Pro; the Log lines, one per trajectory whose hand-over succeeded (a failed
    // one gives no line). `imageBase` is the image's file name without its extension, `inputs`
    // the image's frame interval and pixel size; `igorStatus` gets the first failed hand-over's
    // status (0 when all went), for the window to tell.
    QStringList circularAnalysis(const std::vector<int64_t>& ids, const QString& imageBase,
                                 const QDotCircularInputs& inputs, statusT* igorStatus = nullptr);

    // The drag data of the rows, and whether a drop of `data` onto `item` (0: the empty area)
    // came from this very browser; such a drop onto the empty area discards the rows.
    QByteArray dragData(const std::vector<int64_t>& ids) const;
    bool acceptDrop(const QByteArray& data, int64_t item);

    // Moves chunk `segment` of trajectory `from` (all its chunks for -1) to the end of trajectory
    // `to` (-1: nowhere, the chunk goes); a trajectory left without chunks is removed, the later
    // positions (the garbage trajectory's too) moving down by one.
    void moveSegments(int64_t to, int64_t from, int64_t segment);

private:
    void removeSpot(int64_t index);
    std::vector<int64_t>* positions_ = nullptr;   // the trajectories' places during a discard
    QDotTrackerT* tracker_;
    std::vector<QDotBrowserRow> rows_;
    uint64_t key_;
};
