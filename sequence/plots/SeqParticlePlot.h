#pragma once
// A particle time-course plot of a sequence, without its window: one unit per ROI, its values
// the table the Analyze report filled (particle number, mean area, mean pixel sum or mean
// intensity of the ROI's particles in each frame), over the image's frame times.

#include "sequence/plots/SeqPlotBase.h"

#include <QString>

class SeqImageOnDisk;
class SeqParticlePlotSet;
struct SeqParticlePlotTable;

class SeqParticlePlot : public SeqPlotBase {
 public:
  // Plot `index` of the set (which outlives the plot), named `name`.
  SeqParticlePlot(SeqParticlePlotSet* set, int index, const QString& name);

  const SeqParticlePlotTable& table() const;

  int64_t pointCount() const override;
  int64_t unitCount() const override;
  // The owner's frame times (seconds), or its frame numbers (from 1) when its frames have no
  // times (countsFrames); the frame index without an owner.
  double timeOfPoint(int64_t i) const override;
  void timeBlock(int64_t first, int64_t last, double* out) const override;
  bool countsFrames() const override;
  // Data set 0 only; 0 outside the table. A frame without particles can hold not-a-number.
  float value(int32_t unit, int64_t point, int d) const override;
  // The frames the user left out of the owner's current data segment; none without an owner.
  std::vector<uint8_t> ignoredPoints() const override;
  bool pointIgnored(int64_t i) const override;
  // The smallest and largest finite value the report stored.
  std::pair<double, double> yDataExtent() override;
  // The owner's time unit; kAdTimeUnitFrames when the plot counts frames.
  int timeUnit() const override;
  // Sets the owner's unit for all its plots, as its other plots' Time Unit submenus do; frames are
  // no unit the owner keeps.
  void setTimeUnit(int unit) override;
  int32_t activeUnit() const override;
  // The owner's ROI k: made its active ROI (every window told) by the event navigation, and
  // listed with its rectangle, shape and calibration in the event tables.
  void setActiveUnit(int32_t unit) override;
  rectT<int> unitRect(int32_t unit) const override;
  bool ovalUnits() const override;
  double micronsPerPixel() const override;
  RGBColor unitColor(int32_t unit) const override;
  QString title() const override { return name_; }
  double currentTime() const override;
  BioImage* ownerImage() const override;

 private:
  SeqParticlePlotSet* set_;
  int index_;
  QString name_;
};
