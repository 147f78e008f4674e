#include "sequence/plots/SeqFilePlotPackets.h"

#include "ephys/data/PacketLocation.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/qvStatus.h"

SeqOwnPacketWalk::SeqOwnPacketWalk(SeqImage& image) : image_(image) {}

SeqOwnPacketWalk::~SeqOwnPacketWalk() {
  // Back to the packet the image showed before the walk.
  if (startPacket_ >= 0 && image_.packetIndex() != startPacket_) image_.goToPacket(startPacket_, false);
}

statusT SeqOwnPacketWalk::first(SeqFilePlot::Packet* p) {
  if (startPacket_ < 0) startPacket_ = image_.packetIndex();
  if (const statusT st = image_.goToPacket(0, false)) return st;
  return read(p);
}

statusT SeqOwnPacketWalk::next(SeqFilePlot::Packet* p) {
  if (const statusT st = image_.stepPacket(true, false)) return st;
  return read(p);
}

namespace {

// Per ROI, mean minus background of the image's first data frame (the frame after the leading
// extra frames: dark, background ...), for the first channel or, with `bothChannels`, for the
// second too when the image has one.
statusT filePlotRoiValues(SeqImage& image, SeqFilePlot::Packet* p, bool bothChannels) {
  p->raw1.clear();
  p->raw2.clear();
  p->hasSecondChannel = false;
  if (image.roiList.count() == 0) return 0;
  if (const statusT st = image.calcRoiTimeCourses()) return st;
  const auto* disk = dynamic_cast<const SeqImageOnDisk*>(&image);
  const int64_t frame = disk ? disk->leadingExtraFrames() : 0;
  const bool second = bothChannels && disk && disk->chanN >= 2;
  for (int c = 0; c < (second ? 2 : 1); ++c) {
    const TimeCourseSeries::Values& means = image.series[c].arrays[0];
    const TimeCourseSeries::Values& backgrounds = image.series[c].arrays[1];
    if (!means.present() || frame >= means.frames()) break;
    std::vector<float>& out = c == 0 ? p->raw1 : p->raw2;
    for (int64_t r = 0; r < image.roiList.count() && r < means.width; ++r)
      out.push_back(means.at(r, frame) - (backgrounds.present() ? backgrounds.at(r, frame) : 0.0f));
    if (c == 1) p->hasSecondChannel = true;
  }
  return 0;
}

// The number a data ID ends with ("cell000012" is 12); 0 without one.
int64_t filePlotPacketNumber(const QString& dataId) {
  qsizetype i = dataId.size();
  while (i > 0 && dataId[i - 1].isDigit()) --i;
  bool ok = false;
  const int64_t n = dataId.mid(i, 15).toLongLong(&ok);
  return ok ? n : 0;
}

}  // namespace

statusT SeqOwnPacketWalk::read(SeqFilePlot::Packet* p) {
  if (showPacketNumber) showPacketNumber(image_.packetIndex() + 1);
  p->recordTimeSec = double(image_.recordTimeSec);
  return filePlotRoiValues(image_, p, false);
}

SeqDataFilePacketWalk::SeqDataFilePacketWalk(SeqImage& image, int64_t position)
    : image_(image), position_(position), savedKeep_(BioImage::keepParams) {
  BioImage::keepParams.master = false;
}

SeqDataFilePacketWalk::~SeqDataFilePacketWalk() {
  temp_.reset();
  BioImage::keepParams = savedKeep_;
}

statusT SeqDataFilePacketWalk::first(SeqFilePlot::Packet* p) {
  temp_ = std::make_unique<SeqImageOffline>(1);
  PacketLocation at;
  at.file = image_.file;
  at.fpos = position_;
  if (const statusT st = temp_->openDataFile(&at, false)) return st;
  return read(p);
}

statusT SeqDataFilePacketWalk::next(SeqFilePlot::Packet* p) {
  if (!temp_) return kErrGeneral;
  if (const statusT st = temp_->stepPacket(true, false)) return st;
  return read(p);
}

void SeqDataFilePacketWalk::roiCountDiffers() { alertNote(QString(), 0, "Number of ROIs differ!"); }

statusT SeqDataFilePacketWalk::read(SeqFilePlot::Packet* p) {
  if (showPacketNumber) showPacketNumber(filePlotPacketNumber(temp_->dataIDString()));
  p->recordTimeSec = double(temp_->recordTimeSec);
  // A packet that stores no ROIs is measured with the image's own.
  if (temp_->roiList.count() == 0)
    for (int64_t r = 0; r < image_.roiList.count(); ++r) temp_->roiList.add(*image_.roiList.elementAt(r));
  return filePlotRoiValues(*temp_, p, true);
}

statusT seqFilePlotCollect(SeqFilePlot& plot, SeqImage& image, std::function<bool()> cancel,
                           std::function<void(int64_t)> showPacketNumber) {
  const int format = int(image.formatCode);
  if (format == SeqFilePlot::kFormatDataFile) {
    // The packet the image shows, as a position in its data file.
    std::vector<BioImagePacketRow> rows;
    int64_t current = -1;
    if (!image.packetSource || image.packetSource->packetList(&rows, &current) != 0 || current < 0 ||
        current >= int64_t(rows.size()))
      return kErrGeneral;
    // The walk reads the packets from the file: the image's own changes go there first. A file
    // that cannot take them (write-protected) is still plotted, with what it holds.
    image.saveBackHeader();
    SeqDataFilePacketWalk walk(image, rows[size_t(current)].position);
    walk.cancel = std::move(cancel);
    walk.showPacketNumber = std::move(showPacketNumber);
    return plot.collect(format, walk);
  }
  if (format != SeqFilePlot::kFormatOwnPackets)
    return errorMessageText(QStringLiteral("File plot is not supported for this file format."));
  SeqOwnPacketWalk walk(image);
  walk.cancel = std::move(cancel);
  walk.showPacketNumber = std::move(showPacketNumber);
  return plot.collect(format, walk);
}
