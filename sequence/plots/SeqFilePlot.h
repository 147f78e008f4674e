#pragma once
// The file plot, without its window: one value per ROI for every image record (packet) of a
// data file, plotted against the packet's recording time, to follow slow changes over a series
// of records. Each point has room for 20 ROIs per channel; ROIs beyond the twentieth are left
// out of the points and the export.

#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/plots/SeqPlotBase.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class SeqImage;

class SeqFilePlot : public SeqPlotBase {
 public:
  static constexpr int32_t kKind = 1011;
  static constexpr int kRoiSlots = 20;
  // How the packets are reached: the image steps through its own packets (the packet counter is
  // then added, in seconds, to each record time), or a second image reads the packets of the
  // data file.
  enum Format { kFormatDataFile = 0, kFormatOwnPackets = 2 };

  struct PlotUnit {
    double timeMs = 0;
    float raw1[kRoiSlots] = {};
    float raw2[kRoiSlots] = {};  // 0 without a second channel
    int32_t rois = 0;            // the ROIs the point holds
  };
  // One packet as the collection reads it: its record time and, per ROI, mean minus background
  // of the first data frame for each channel (as many as were computed).
  struct Packet {
    double recordTimeSec = 0;
    std::vector<float> raw1, raw2;
    bool hasSecondChannel = false;
  };
  // The packets of an image or file. first() and next() fill the packet; a nonzero answer of
  // first() is the collection's, of next() ends the loop. cancelled() is polled between packets
  // (command-period); roiCountDiffers() is told once when a packet's ROI count differs from the
  // first packet's.
  class PacketWalk {
   public:
    virtual ~PacketWalk() = default;
    virtual statusT first(Packet* p) = 0;
    virtual statusT next(Packet* p) = 0;
    virtual bool cancelled() { return false; }
    virtual void roiCountDiffers() {}
  };

  // The value axis starts over 0 .. 255 until the points are fitted: a camera run that does not
  // rescale the plot to its points draws them on that span.
  SeqFilePlot() {
    kind = kKind;
    setYRange(0, 255.0);
  }

  // The owner's data file name without its extension, asked when the title is shown (a Save As
  // renames it); none: the empty name.
  std::function<QString()> ownerFileBase;
  // The owner's ratio settings (the owner outlives its plots); null: the first channel is shown.
  const BioImageRatio* ownerRatio = nullptr;
  // The owner image (it outlives its plots): its ROI colours, active ROI and plot display
  // switches draw the curves as in its other plots, and its plots' time unit shows the times.
  // Null: red curves, no switch, seconds.
  SeqImage* owner = nullptr;
  // "<file> filePlot".
  QString windowTitle() const override {
    return QStringLiteral("%1 filePlot").arg(ownerFileBase ? ownerFileBase() : QString());
  }

  std::vector<PlotUnit> points;
  double baseTime = 0;  // seconds: the first packet's time
  int32_t roiCount = 0;  // ROIs the points hold (at most 20)
  std::pair<double, double> valueExtent{0, 0};

  // Replaces every point by the packets of `walk`. 0; 256 for another format; the data-file
  // walk with no ROI in its first packet answers "ROI is not set" (266); the first packet's
  // failure is returned; a later failure or a cancel ends the loop and keeps the points.
  statusT collect(int format, PacketWalk& walk);
  // Empties the plot: no point, no ROI, no second channel, an empty value extent.
  void clearPoints();
  // Appends a point of `rois` values per channel (raw2 may be null: zeros), at most 20 kept;
  // widens the value extent by the values shown and moves the end of the time range to the
  // point. A point with raw2 gives the plot its second channel.
  void appendPoint(double timeMs, const float* raw1, const float* raw2, int64_t rois);

  int64_t pointCount() const override { return int64_t(points.size()); }
  int64_t unitCount() const override { return roiCount; }
  double timeOfPoint(int64_t i) const override;
  void timeBlock(int64_t first, int64_t last, double* out) const override;
  // One data set: per point ROI k's first-channel value or, when the plot shows the ratio, the
  // ratio of its two channels by the owner's ratio settings; 0 for any other data set.
  float value(int32_t unit, int64_t point, int d) const override;
  // Whether the points hold second-channel values (packets that had a second channel).
  bool holdsSecondChannel() const { return secondChannel_; }
  // The plot shows the ratio of the two channels: the owner has two wavelengths (two channels or
  // F2 frames) and the points hold the second channel, which the ratio divides by.
  bool showsRatio() const;
  bool canPlot() const override { return !points.empty(); }
  // "%" while the plot shows the ratio and the owner's ratio settings give ratios in percent;
  // the first channel alone is a pixel value and names no unit.
  QString valueUnitText() const override;
  // ROI k's colour; the owner's active ROI when the points hold it; its last ROI as background
  // when the points hold every ROI; its "Hide Each Plot", "Show Mean", "Show Stdev" and "Show
  // Only Active ROI in plots".
  RGBColor unitColor(int32_t unit) const override;
  int32_t activeUnit() const override;
  int32_t ownerActiveRoi() const override;
  // The owner's ROI k: made its active ROI (every window told) by the event navigation, and
  // listed with its rectangle, shape and calibration in the event tables.
  void setActiveUnit(int32_t unit) override;
  rectT<int> unitRect(int32_t unit) const override;
  bool ovalUnits() const override;
  double micronsPerPixel() const override;
  bool hasBackgroundUnit() const override;
  bool hidesEachCurve() const override;
  bool showsMean() const override;
  bool showsSpread() const override;
  bool showsOnlyActive() const override;
  // The owner's time unit, which the plot's Time Unit submenu sets for all the owner's plots.
  int timeUnit() const override;
  void setTimeUnit(int unit) override;
  std::pair<double, double> yDataExtent() override { return valueExtent; }

  // What the export needs of the image.
  struct IgorSource {
    QString fileBase;  // the data file's name without extension
    QString dataId;    // the image's data ID
    bool secondChannel = false;
    int timeUnit = 0;           // -4 ps .. 3 d
    double frameIntervalSec = 1;  // the image's nominal frame interval
    std::vector<RGBColor> roiColors;
    bool showsCalcium = false;
    // The ratio of the two channels by the image's ratio settings.
    std::function<float(float, float)> ratio;
    // The layout's image, title and note, after the named layout (made here when there is no
    // image) and before the waves; its failure ends the export.
    std::function<statusT()> layoutContent;
  };
  // Sends the points to Igor Pro: the time wave "<file>_filePlot_lapse", then for raw1, raw2
  // and the ratio (raw1 only without a second channel) one wave per ROI and a graph
  // "<file>_filPlt_<set>" with the ROI colours, the line size and, with a layout, its place.
  // 256 without points; 266 without Igor Pro; else the first failing transfer's status.
  statusT exportToIgor(const IgorExportSettings& s, const IgorSource& src);
  // The title and layout name the export starts from: the first 10 characters of the data ID.
  static QString exportTitle(const QString& dataId) { return dataId.left(10); }

 private:
  // Widens the value extent by the values point i shows.
  void widenExtent(size_t i);
  bool secondChannel_ = false;
  bool extentSet_ = false;
};
