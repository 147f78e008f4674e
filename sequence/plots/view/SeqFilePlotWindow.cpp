#include "sequence/plots/view/SeqFilePlotWindow.h"
#include "scripting/igorText.h"

#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/CancelKeysNS.h"
#include "sequence/plots/SeqFilePlotPackets.h"
#include "sequence/plots/SeqImageIgorExport.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/view/SeqPlotToIgorDialog.h"
#include "core/fileT.h"
#include "ephys/formats/igorHost.h"
#include "ui/messageT.h"
#include "core/qvStatus.h"

#include <QFileInfo>

#include <cstring>

SeqFilePlotWindow::SeqFilePlotWindow(SeqFilePlot* plot, SeqImage* owner, const BioImageRatio* ratio)
    : SeqPlotWindowT(plot, owner, ratio) {}

SeqFilePlotWindow::~SeqFilePlotWindow() = default;

SeqFilePlot* SeqFilePlotWindow::filePlot() const { return static_cast<SeqFilePlot*>(plot()); }

double SeqFilePlotWindow::currentTime() const {
  // The file plot's points are packets, not the image's frames.
  auto* disk = dynamic_cast<SeqImageOnDisk*>(owner());
  if (!disk) return 0;
  // The packet's record time is in whole seconds; its first data frame's time is kept in
  // milliseconds.
  return double(disk->recordTimeSec) - filePlot()->baseTime + disk->frameTimeSec(disk->leadingExtraFrames()) * 0.001;
}

std::vector<SeqPlotMenuItem> SeqFilePlotWindow::contextMenuItems() const {
  SeqPlotMenuState s = menuState();
  // Child plots are made of a sequence's own plots only.
  s.sequencePlot = false;
  s.pixelCountPlotAllowed = false;
  return seqPlotContextMenu(s);
}

int64_t SeqFilePlotWindow::doCommand(messageT* msg) {
  if (msg && msg->code == cmd::exportIgor) {
    auto* image = dynamic_cast<SeqImageOnDisk*>(owner());
    return image ? seqFilePlotExportToIgor(*filePlot(), *image) : kErrGeneral;
  }
  return SeqPlotWindowT::doCommand(msg);
}

void SeqFilePlotWindow::requestClose() {
  close();
  filePlot()->clearPoints();
  if (SeqImage* image = owner(); image && SeqImage::hooks().arrangeChildWindows) SeqImage::hooks().arrangeChildWindows(image);
}

SeqFilePlot::IgorSource seqFilePlotIgorSource(SeqImageOnDisk& image) {
  SeqFilePlot::IgorSource src;
  fileT file(image.file);
  file.setupURL();
  src.fileBase = QFileInfo(file.url.toLocalFile()).completeBaseName();
  src.dataId = QString::fromLatin1(image.dataID, int(strnlen(image.dataID, sizeof image.dataID)));
  src.secondChannel = image.channelCount() >= 2;
  src.timeUnit = image.plotTimeUnit;
  src.frameIntervalSec = double(image.frameIntervalTicks()) * image.timeUnitMs * 0.001;
  src.roiColors = image.roiColors;
  src.showsCalcium = image.ratio.showsCalcium();
  const BioImageRatio* ratio = &image.ratio;
  src.ratio = [ratio](float a, float b) { return float(ratio->value(a, b)); };
  return src;
}

statusT seqFilePlotExportToIgor(SeqFilePlot& plot, SeqImageOnDisk& image) {
  // One export, one Igor Text hand-over.
  IgorHandOverScope handOver(seqFilePlotIgorSource(image).dataId);
  return handOver.end([&]() -> statusT {
    if (plot.pointCount() == 0) return kErrGeneral;
    if (!igorHost().isInstalled()) return igorNotFound();
    SeqFilePlot::IgorSource src = seqFilePlotIgorSource(image);
    QString title = SeqFilePlot::exportTitle(src.dataId);
    // The image wave is named as the sequence's own export names it: the data ID, the current
    // frame of an image of several frames, "_img".
    QString wave = seqIgorImageWaveName(src.dataId, image.frameCount, image.currentFrame);
    SeqIgorDialogOffer offer;
    offer.raw1 = true;
    offer.timeCourses = true;
    offer.raw2 = offer.ratio = src.secondChannel;
    offer.zSlices = std::max<int64_t>(1, image.zCount);
    if (const statusT st = statusT(DialogSeqPlotToIgor::run(offer, &title, &wave, &image))) return st;
    const IgorExportSettings& s = igorExportSettings();
    const QString layoutName = s.makeLayout && s.layoutNamedByData ? SeqFilePlot::exportTitle(src.dataId) : QString();
    // Without the image the plot names the layout itself.
    src.layoutContent = [&image, &s, layoutName, title, wave] {
      const bool named = s.withImage && !layoutName.isEmpty();
      return sendIgorLayoutContent(image, s, named ? std::optional(layoutName) : std::nullopt, title, wave, true);
    };
    return plot.exportToIgor(s, src);
  }());
}

statusT seqFilePlotCollectFromPanel(SeqFilePlot& plot, SeqImage& image) {
  BioImageUtilDlg& panel = BioImageUtilDlg::shared();
  const auto showNumber = [&panel](int64_t number) {
    if (panel.isOpen()) panel.setInt(19, number);
  };
  // The walk runs on the main thread: the poll lets the field repaint and the keys arrive.
  return seqFilePlotCollect(plot, image, [] { return pollCancelKeysNS(); }, showNumber);
}
