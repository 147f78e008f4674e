#pragma once
// What the 2-D trajectory drawer shows, without a display: its rows (the marked trajectories with
// their location runs and points) and their cell texts, where the drawer hangs beside the image
// window, the MSD plot's scale drag and ticks, and the instantaneous diffusion along a
// trajectory. The drawer names its spot and run by position, checked against the tracker each
// time, so a refresh that drops runs never leaves it pointing at freed ones.

#include "sequence/core/QDotTrajectories.h"
#include "tracking/QDotBrowser.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// The rows of the drawer's list: for every trajectory with the new-spot mark a trajectory row,
// then for each of its location runs a run row followed by one row per point of the run.
std::vector<QDotBrowserRow> qdotDrawerRows(const QDotTrackerT& tracker);
// The run (null for a trajectory row or a stale row) and the trajectory of a row.
const spotT* qdotDrawerSpot(const QDotTrackerT& tracker, const QDotBrowserRow& row);
const segmentT* qdotDrawerRun(const QDotTrackerT& tracker, const QDotBrowserRow& row);
// The text of `column` of a row: 1002 number or frame, 1003 frames, 1004 points, 1005 D,
// 1006 location, 1007 "L, Dmac", 1008 and 1009 a point's x and y. False for other columns.
bool qdotDrawerCellText(const QDotTrackerT& tracker, const QDotBrowserRow& row, int column, QString* text);
// Sort order of two rows by a column: location sorts by trajectory, D by D, others by position.
double qdotDrawerCompare(const QDotTrackerT& tracker, const QDotBrowserRow& a, const QDotBrowserRow& b, int column);

// "MSD plot to Clipboard" of the drawer's rows, the last first: a run or point row gives the MSD
// of its run's points as a part of the trajectory, a trajectory row that of all its points.
QString qdotDrawerMsdText(QDotTrackerT& tracker, const std::vector<QDotBrowserRow>& rows);

// The drawer's top-left point beside an image window frame given as origin and size in
// coordinates that rise upwards: one point right of the right edge, top edges level.
std::pair<double, double> qdotDrawerTopLeft(double x, double y, double w, double h);

// The MSD plot's full scale after a vertical drag from y0 (scale s0) to y: 10 points down
// doubles it; never below 0.01 um^2.
float qdotMsdDragScale(double y, double y0, double s0);
struct QDotMsdTicks {
    int decimals = 0;
    std::vector<float> values;   // step, 2 step, ... up to the full scale
};
QDotMsdTicks qdotMsdTicks(float scale);
// Horizontal position of lag i of L lags over X0 .. X0 + W; vertical position of MSD v.
int qdotMsdLagX(int i, int X0, int W, int L);
int qdotMsdValueY(float v, int B, int hNeg, float scale);

// D (um^2/s) at every point of a trajectory from the window of the next min(window, n - i)
// points, by the tracker's estimator; NaN where it cannot estimate.
std::vector<double> qdotInstantD(QdotTrackerParamT& params, const std::vector<CoordT>& points, int window);

// In-place quicksort with a comparison of element addresses (negative, zero, positive); not
// stable. Median of three as pivot, followed through the swaps.
template <typename T>
void blockQuickSort(T* elements, int64_t count, const std::function<int32_t(const T*, const T*)>& compare)
{
    while (count >= 2) {
        int64_t m = (count - 1) / 2, last = count - 1;
        using std::swap;
        if (compare(&elements[0], &elements[m]) > 0)
            swap(elements[0], elements[m]);
        if (compare(&elements[m], &elements[last]) > 0) {
            swap(elements[m], elements[last]);
            if (compare(&elements[0], &elements[m]) > 0)
                swap(elements[0], elements[m]);
        }
        int64_t pivot = m, i = 0, j = last;
        for (;;) {
            while (compare(&elements[i], &elements[pivot]) < 0)
                ++i;
            while (compare(&elements[pivot], &elements[j]) < 0)
                --j;
            if (j <= i)
                break;
            swap(elements[i], elements[j]);
            if (pivot == i)
                pivot = j;
            else if (pivot == j)
                pivot = i;
            ++i;
            --j;
        }
        // The smaller side recursively, the larger one in this loop: the depth stays logarithmic.
        if (j + 1 < count - (j + 1)) {
            blockQuickSort(elements, j + 1, compare);
            elements += j + 1;
            count -= j + 1;
        } else {
            blockQuickSort(elements + j + 1, count - (j + 1), compare);
            count = j + 1;
        }
    }
}
