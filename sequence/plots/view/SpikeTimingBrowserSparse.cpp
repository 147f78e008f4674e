#include "sequence/plots/view/SpikeTimingBrowserSparse.h"

#include "sequence/plots/SeqPlotWithCorrelation.h"
#include "platform/gui/WindowNS.h"
#include "ui/messageT.h"

SpikeTimingBrowserSparse::SpikeTimingBrowserSparse(SeqPlotWithCorrelation* plot)
    : SpikeTimingBrowser(0, plot->spikePairs.sums), plot_(plot) {}

std::vector<const SpikeTimingUnit*> SpikeTimingBrowserSparse::selectedUnits() {
  std::vector<const SpikeTimingUnit*> units;
  if (!outlineView()) return units;
  const listT<unsigned long> ids = selectedItemIDs(0, true);
  for (int64_t i = 0; i < ids.count(); ++i)
    if (const SpikeTimingUnit* u = itemAtID(int64_t(ids.data()[i]), nullptr)) {
      // A sum row stands for its only unit, the one the pixel pair names.
      const auto* sum = dynamic_cast<const SpikeTimingSum*>(u);
      if (sum && sum->children.count() > 0) u = sum->children.data();
      units.push_back(u);
    }
  return units;
}

void SpikeTimingBrowserSparse::selectionChanged() {
  const std::vector<int32_t> rows = plot_->selectSpikePairUnits(selectedUnits());
  if (curvesSelected) curvesSelected(rows);
}

SpikeTimingSparseWindow::SpikeTimingSparseWindow(SeqPlotWithCorrelation* plot) : dialogT(nullptr), browser(plot) {}

SpikeTimingSparseWindow::~SpikeTimingSparseWindow() { browser.host = nullptr; }

int64_t SpikeTimingSparseWindow::openWindow() {
  const bool made = isOpen();
  SpikeTimingDialog::registerNib();
  if (!made && createController(SpikeTimingDialog::kNibName) != 0) return kErrGeneral;
  show();
  // The panel starts from its defaults once; later openings keep what the user set.
  if (!made) browser.setupControls(this, SpikeTimingDialog::kOutlineTag, 0, 0, 0);
  browser.defaultFileName = browser.plot()->spikePairs.fileName;
  browser.rebuildOutline();
  if (WindowNS* w = window()) w->setTitle(browser.plot()->spikePairs.fileName);
  return 0;
}

void SpikeTimingSparseWindow::requestClose() { hide(); }

bool SpikeTimingSparseWindow::hasOwnClose() { return true; }

int64_t SpikeTimingSparseWindow::doCommand(messageT* msg) {
  const int64_t st = browser.handleCommand(msg);
  return st == kErrNotSupported ? dialogT::doCommand(msg) : st;
}

bool SpikeTimingSparseWindow::action(int64_t tag) { return browser.controlChanged(tag) ? true : dialogT::action(tag); }
