#pragma once
// The packets a file plot collects from: an image that holds several packets itself (the
// pages of a TIFF file, format 2) is stepped through them from the first, and every packet
// gives, per ROI, mean minus background of its first data frame. The image goes back to the
// packet it was on when the walk ends.

#include "SeqFilePlot.h"

#include <functional>

class SeqImage;

class SeqOwnPacketWalk : public SeqFilePlot::PacketWalk {
 public:
  explicit SeqOwnPacketWalk(SeqImage& image);
  ~SeqOwnPacketWalk() override;

  statusT first(SeqFilePlot::Packet* p) override;
  statusT next(SeqFilePlot::Packet* p) override;
  bool cancelled() override { return cancel && cancel(); }

  // Polled between packets (Command-period); told the number (index + 1) of each packet read.
  std::function<bool()> cancel;
  std::function<void(int64_t number)> showPacketNumber;

 private:
  statusT read(SeqFilePlot::Packet* p);
  SeqImage& image_;
  int64_t startPacket_ = -1;
};

// Fills the plot from the image's packets by its file format: the image's own packets for
// format 2; "File plot is not supported for this file format." (266) for the others (the
// program's own data files among them, for now). The walk's
// hooks as above; 0 when the plot was filled.
statusT seqFilePlotCollect(SeqFilePlot& plot, SeqImage& image, std::function<bool()> cancel = nullptr,
                           std::function<void(int64_t)> showPacketNumber = nullptr);
