#pragma once
// The sequence settings inside every stored image parameter record (348 bytes at offset 270):
// time-course ROI rectangles, the plot windows' frames and y-axis ranges, the display time
// range, the ROI colours, the time unit and eight per-image switches.
//
// The image keeps a copy of the last record applied, normalised to little-endian order and the
// extended colour layout (`stored.seqParam`): the plot frames and ranges live there until the
// plot windows exist (and the window layer reads them from there), and the switches no part
// reads yet travel through it unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/geometry.h"

class SeqImageOnDisk;

namespace seqrec {
constexpr size_t kSize = 348;
constexpr size_t roiCount = 0, rois = 2, raw1Frame = 162, raw2Frame = 170, ratioFrame = 178, colors = 186,
                 fromSec = 306, toSec = 310, raw1Range = 314, raw2Range = 322, ratioRange = 330, fileFrame = 338,
                 timeUnit = 346, switches = 347;
constexpr int kMaxRois = 20;
constexpr uint8_t kPerFrameRects = 0x01, kUniformShapes = 0x02, kMaskSwitch = 0x04, kTiledPlots = 0x08,
                  kOvalRois = 0x10;
// The extended layout's plots, each a frame pair (left, top / right, bottom) at `frame` and a
// range pair (bottom, top) of compact display values 16 bytes on.
struct ExtraPlot {
    int32_t kind;
    size_t frame;
};
constexpr ExtraPlot kExtraPlots[5] = {{1003, 186}, {1004, 210}, {1006, 234}, {1007, 258}, {1009, 282}};
}  // namespace seqrec

// A compact display value of a y-axis bound: 0 is 0; else bit 15 the sign, bits 5-14 a mantissa
// m over 1024, bit 4 a negative exponent, bits 0-3 its decimal magnitude. Magnitudes beyond the
// code's reach store the largest value (10^15 and above) or 0 (below 10^-16); NaN stores 0.
uint16_t seqCompactDisplayCode(double v);

// Fills a record with the defaults, little-endian (colours from the program-wide ROI table).
void seqParamSetDefaults(uint8_t* record);

// Applies a sequence settings record (in the given order and colour layout) to the image; the
// record itself is left as it was. An all-zero record applies the defaults. The ROI list is
// rebuilt from the rectangles only when they differ from what the image would store now, so
// that applying the image's own record again keeps ROIs of several shapes and those beyond the
// twenty. 0.
int seqApplySettingsRecord(SeqImageOnDisk& image, const uint8_t* record, bool extendedLayout, bool littleEndian);
// Applies only the ROI rectangles (`shapes`) and the ROI colours (`colours`) of such a record, as
// the whole record would apply them. 0.
int seqApplySettingsRecordRois(SeqImageOnDisk& image, const uint8_t* record, bool extendedLayout, bool littleEndian,
                               bool shapes, bool colours);

// Fills a whole record from the image, in the given order, always in the extended layout.
void seqStoreSettingsRecord(SeqImageOnDisk& image, uint8_t* record, bool littleEndian);

// The plot windows as the window layer keeps them (none installed: the stored values stand).
// `kind`: 1001 raw1 .. 1009 ratioF3F4, 1010 the sparse-pixel plot, 1011 the file plot.
struct SeqSettingsPlotHooks {
    // The window's frame in screen coordinates while the window exists; false without one.
    std::function<bool(SeqImageOnDisk& image, int32_t kind, rectT<double>* frame)> windowFrame;
    // The plot's y-axis range (bottom, top) while the plot exists; false without one.
    std::function<bool(SeqImageOnDisk& image, int32_t kind, std::pair<double, double>* range)> yRange;
    // A record's range given to an existing plot.
    std::function<void(SeqImageOnDisk& image, int32_t kind, double bottom, double top)> setYRange;
};
SeqSettingsPlotHooks& seqSettingsPlotHooks();

// The initial window frame of a plot kind kept in the image's normalised record (x, y, width,
// height); false for a kind the record has no frame of.
bool seqStoredPlotFrame(const SeqImageOnDisk& image, int32_t kind, rectT<double>* frame);
// The y-axis range of a plot kind kept there; false for a kind without one.
bool seqStoredPlotRange(const SeqImageOnDisk& image, int32_t kind, std::pair<double, double>* range);
