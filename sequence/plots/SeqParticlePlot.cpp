#include "sequence/plots/SeqParticlePlot.h"

#include "ephys/formats/adTimeUnits.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/measure/SeqParticleTimeCourse.h"
#include "sequence/plots/SeqPlot.h"

SeqParticlePlot::SeqParticlePlot(SeqParticlePlotSet* set, int index, const QString& name)
    : set_(set), index_(index), name_(name) {}

const SeqParticlePlotTable& SeqParticlePlot::table() const { return set_->table(index_); }

int64_t SeqParticlePlot::pointCount() const { return table().frameCount; }
int64_t SeqParticlePlot::unitCount() const { return table().roiCount; }

double SeqParticlePlot::timeOfPoint(int64_t i) const {
  // Where the time-course plots place the frame: its time, or its number without frame times.
  SeqImageOnDisk* owner = set_->owner();
  return owner ? owner->plotTimeOfFrame(i) : double(i);
}

void SeqParticlePlot::timeBlock(int64_t first, int64_t last, double* out) const {
  if (SeqImageOnDisk* owner = set_->owner())
    owner->plotTimesOfFrames(first, last, out);
  else
    for (int64_t i = first; i <= last; ++i) out[i - first] = double(i);
}

bool SeqParticlePlot::countsFrames() const {
  SeqImageOnDisk* owner = set_->owner();
  return owner && !owner->hasFrameTimes();
}

float SeqParticlePlot::value(int32_t unit, int64_t point, int d) const {
  return d == 0 ? table().at(point, unit) : 0.f;
}

std::vector<uint8_t> SeqParticlePlot::ignoredPoints() const {
  SeqImageOnDisk* owner = set_->owner();
  return owner ? owner->ignoredFrameList(false) : std::vector<uint8_t>();
}

bool SeqParticlePlot::pointIgnored(int64_t i) const {
  SeqImageOnDisk* owner = set_->owner();
  return owner && owner->isFrameIgnored(i);
}

std::pair<double, double> SeqParticlePlot::yDataExtent() { return {table().rangeMin, table().rangeMax}; }

int SeqParticlePlot::timeUnit() const {
  SeqImageOnDisk* owner = set_->owner();
  return countsFrames() ? kAdTimeUnitFrames : owner ? owner->plotTimeUnit : 0;
}

void SeqParticlePlot::setTimeUnit(int unit) {
  SeqImageOnDisk* owner = set_->owner();
  if (!owner || unit == kAdTimeUnitFrames) return;
  owner->plotTimeUnit = unit;
  // The owner's plots redraw in the new unit (31052).
  owner->sendToChildWindows(31052);
}

int32_t SeqParticlePlot::activeUnit() const {
  SeqImageOnDisk* owner = set_->owner();
  return owner ? owner->activeRoiIndex() : -1;
}

void SeqParticlePlot::setActiveUnit(int32_t unit) { seqPlotMakeRoiActive(set_->owner(), unit); }

rectT<int> SeqParticlePlot::unitRect(int32_t unit) const {
  SeqImageOnDisk* owner = set_->owner();
  return owner ? seqImageRoiRectInt(owner, unit, -1) : rectT<int>();
}

bool SeqParticlePlot::ovalUnits() const {
  SeqImageOnDisk* owner = set_->owner();
  return owner && owner->ovalRois;
}

double SeqParticlePlot::micronsPerPixel() const {
  SeqImageOnDisk* owner = set_->owner();
  return owner ? double(owner->pixelSizeUm) : 0.0;
}

RGBColor SeqParticlePlot::unitColor(int32_t unit) const {
  SeqImageOnDisk* owner = set_->owner();
  if (owner && unit >= 0 && size_t(unit) < owner->roiColors.size()) return owner->roiColors[size_t(unit)];
  return SeqPlotBase::unitColor(unit);
}

double SeqParticlePlot::currentTime() const {
  SeqImageOnDisk* owner = set_->owner();
  return owner ? timeOfPoint(owner->currentFrame) : 0;
}

BioImage* SeqParticlePlot::ownerImage() const { return set_->owner(); }
