#pragma once
// The trajectory text report: a header with the tracking parameters, then per trajectory a
// summary line and, by mode, its chunks, their points, its synaptic and non-synaptic stretches
// or one line per point, tab-separated. What belongs to the garbage trajectory comes after the
// rest.

#include "core/qvStatus.h"
#include "sequence/core/QDotTrajectories.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

struct QDotTextReport {
    QString main, garbage;
    QString whole() const { return main + garbage; }
};

// Mode of a content choice (0 -> 1, 1 -> 2, 2 -> 5, 3 -> 3, 4 -> 0, 5 -> 4, 6 -> 6, else 4) and
// destination of a destination choice (1 Log 0, 2 file 2, 3 spreadsheet 3, else clipboard 1).
int qdotReportMode(int64_t contentChoice);
int qdotReportDestination(int64_t destinationChoice);

// A column the trajectory list is sorted by, as the chunks of a report follow it: 1004 by point
// count, 1005 by D, 1006 by synaptic point count, any other by frames.
struct QDotReportSort {
    int key = 0;
    bool descending = false;
};

// The report of the trajectories `order` (positions in the tracker's list, as the browser shows
// them) in `mode`, for `destination` (the Log's text starts with a new line). `imageName` is the
// tracked image's name.
// For the 2-D drawer's list (`drawer`) the chunks are the location runs ("segment"), with their
// location, L and Dmac; mode 0 gives the longest run of each location, mode 4 the instantaneous D
// of every point at its time (`frameMs`, in ms; frame x frame interval when not given).
// The chunks of each trajectory are sorted by each of `sorts` in turn from the last to the first,
// so that the first decides and the others order its ties; by frames when there is none.
QDotTextReport qdotTextReport(QDotTrackerT& tracker, const std::vector<int32_t>& order, int mode, int destination,
                              const QString& imageName, bool drawer = false,
                              const std::function<double(int64_t frame)>& frameMs = {},
                              const std::vector<QDotReportSort>& sorts = {});
// The name of a location class: 1 "non-synaptic", 2 "peri-synaptic", 4 "synaptic", else
// "unknown for synaptic".
QString qdotLocationName(int32_t code);
// Writes the report as a plain text file, aside first and then renamed: the text only, without
// the C strings' terminating zero bytes, with the creator "XCEL" and the type "TEXT". 0, 266 with
// "File creation failed! (...)" when the file cannot be made, 263 when a write fails.
statusT writeQdotTextReportFile(const QDotTextReport& report, const QString& path);
