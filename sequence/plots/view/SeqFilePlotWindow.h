#pragma once
// The window of the file plot (one value per ROI for every packet of a data file): the menu of
// the time-course plots without the child plots, and its "Export to Igor", which asks for the
// layout choices and sends the layout's image, title and note before the plot's waves.

#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/view/SeqPlotWindow.h"

class SeqImageOnDisk;

class SeqFilePlotWindow : public SeqPlotWindowT {
 public:
  SeqFilePlotWindow(SeqFilePlot* plot, SeqImage* owner, const BioImageRatio* ratio = nullptr);
  ~SeqFilePlotWindow() override;

  SeqFilePlot* filePlot() const;
  std::vector<SeqPlotMenuItem> contextMenuItems() const override;
  // "Export to Igor" (30020) runs seqFilePlotExportToIgor on the owner; the rest as any plot.
  int64_t doCommand(messageT* msg) override;
  // The close box (and File > Close) closes the window and empties the plot: its points are
  // collected anew from the side panel.
  void requestClose() override;
  bool hasOwnClose() override { return true; }
  // Where the packet the image shows stands among the file's packets: its record time (whole
  // seconds) less the first packet's, plus the time of its first data frame; 0 without a
  // file-backed image.
  double currentTime() const override;
};

// What the file plot's export needs of its image: the data file's name without extension, the
// data ID, the second channel, the time unit and frame interval, the ROI colours and the ratio.
SeqFilePlot::IgorSource seqFilePlotIgorSource(SeqImageOnDisk& image);

// The file plot sent to Igor Pro: 256 without points, 266 without Igor Pro; the layout choices
// dialog (raw2 and the ratio offered only with a second channel; its Cancel 257 is returned),
// then the image, title and note of the layout and the plot's waves and graphs.
statusT seqFilePlotExportToIgor(SeqFilePlot& plot, SeqImageOnDisk& image);

// The side panel's file plot button: the plot collected over the image's packets
// (seqFilePlotCollect), the panel's field 19 showing the number of each packet as it is read,
// and Ctrl+period or Escape, looked for between packets, ending the walk with the points
// gathered so far (the user's other input is held back meanwhile).
statusT seqFilePlotCollectFromPanel(SeqFilePlot& plot, SeqImage& image);
