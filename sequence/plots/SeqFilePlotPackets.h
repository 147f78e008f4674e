#pragma once
// The packets a file plot collects from: an image that holds several packets itself (the
// pages of a TIFF file, format 2) is stepped through them from the first, and every packet
// gives, per ROI, mean minus background of its first data frame. The image goes back to the
// packet it was on when the walk ends.

#include "sequence/plots/SeqFilePlot.h"

#include "sequence/core/SeqImageOffline.h"

#include <functional>
#include <memory>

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

// The packets of the program's own data file (format 0), read from the packet the image shows
// to the end of the file by a second, temporary image, so the image itself never changes
// packet. Each packet's ROIs are its own, or the image's when it stores none; both channels
// are measured. While the walk lives the settings kept among packets are off: stepping the
// temporary image would otherwise mark each packet's header for writing back with the
// settings of the packet before it.
class SeqDataFilePacketWalk : public SeqFilePlot::PacketWalk {
 public:
  SeqDataFilePacketWalk(SeqImage& image, int64_t position);
  ~SeqDataFilePacketWalk() override;

  statusT first(SeqFilePlot::Packet* p) override;
  statusT next(SeqFilePlot::Packet* p) override;
  bool cancelled() override { return cancel && cancel(); }
  // "Number of ROIs differ!" as a note.
  void roiCountDiffers() override;

  std::function<bool()> cancel;
  // Told the number of each packet read (the number its data ID ends with).
  std::function<void(int64_t number)> showPacketNumber;

 private:
  statusT read(SeqFilePlot::Packet* p);
  SeqImage& image_;
  int64_t position_;
  std::unique_ptr<SeqImageOffline> temp_;
  BioImage::KeepParamSwitches savedKeep_;
};

// Fills the plot from the image's packets by its file format: the image's own packets for
// format 2, the packets of its data file from the shown one on for format 0 (256 when the
// image shows no packet of a file); "File plot is not supported for this file format." (266)
// for the others. The walk's hooks as above; 0 when the plot was filled.
statusT seqFilePlotCollect(SeqFilePlot& plot, SeqImage& image, std::function<bool()> cancel = nullptr,
                           std::function<void(int64_t)> showPacketNumber = nullptr);
