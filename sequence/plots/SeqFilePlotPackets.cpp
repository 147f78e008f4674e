#include "SeqFilePlotPackets.h"

#include "SeqImageOnDisk.h"
#include "qvStatus.h"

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

statusT SeqOwnPacketWalk::read(SeqFilePlot::Packet* p) {
  if (showPacketNumber) showPacketNumber(image_.packetIndex() + 1);
  p->recordTimeSec = double(image_.recordTimeSec);
  p->raw1.clear();
  p->raw2.clear();
  p->hasSecondChannel = false;
  if (image_.roiList.count() == 0) return 0;
  if (const statusT st = image_.calcRoiTimeCourses()) return st;
  // The first data frame follows the leading extra frames (dark, background ...).
  const auto* disk = dynamic_cast<const SeqImageOnDisk*>(&image_);
  const int64_t frame = disk ? disk->leadingExtraFrames() : 0;
  const TimeCourseSeries::Values& means = image_.series[0].arrays[0];
  const TimeCourseSeries::Values& backgrounds = image_.series[0].arrays[1];
  if (!means.present() || frame >= means.frames()) return 0;
  for (int64_t r = 0; r < image_.roiList.count() && r < means.width; ++r)
    p->raw1.push_back(means.at(r, frame) - (backgrounds.present() ? backgrounds.at(r, frame) : 0.0f));
  return 0;
}

statusT seqFilePlotCollect(SeqFilePlot& plot, SeqImage& image, std::function<bool()> cancel,
                           std::function<void(int64_t)> showPacketNumber) {
  const int format = int(image.formatCode);
  // The program's own data files (format 0) are read through a second image, not built yet.
  if (format != SeqFilePlot::kFormatOwnPackets)
    return errorMessageText(QStringLiteral("File plot is not supported for this file format."));
  SeqOwnPacketWalk walk(image);
  walk.cancel = std::move(cancel);
  walk.showPacketNumber = std::move(showPacketNumber);
  return plot.collect(format, walk);
}
