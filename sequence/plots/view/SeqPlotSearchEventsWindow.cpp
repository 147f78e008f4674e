#include "SeqPlotSearchEventsWindow.h"

#include "ControlActionNS.h"
#include "SeqImage.h"
#include "SeqPlot.h"
#include "SeqPlotOptionsDialog.h"
#include "SeqPlotWindow.h"
#include "WindowControllerNS.h"
#include "WindowNS.h"
#include "eventDetect.h"
#include "formBuilding.h"
#include "qvDispatch.h"
#include "qvStatus.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

SeqPlotSearchEventsWindow* gSearchWindow = nullptr;

WindowNS* buildSearchEventsWindow(WindowControllerNS* owner) {
  WindowNS* w = newSeqPlotDialogWindow(QObject::tr("Search events"), QSizeF(560, 420));
  auto* layout = new QVBoxLayout(w->contentView());
  auto* top = new QHBoxLayout;
  auto* run = tagged(new QPushButton(QObject::tr("Run")), 1);
  setControlActionNS(run, "action:", owner);
  top->addWidget(run);
  top->addWidget(tagged(new QLabel, 10));
  auto* progress = tagged(new QProgressBar, 11);
  progress->setRange(0, 100);
  top->addWidget(progress, 1);
  layout->addLayout(top);
  auto* tree = tagged(new QTreeWidget, 12);
  tree->setColumnCount(5);
  tree->setHeaderLabels({QObject::tr("square / event"), QObject::tr("peak"), QObject::tr("peak/SD"),
                         QObject::tr("area"), QObject::tr("duration (s)")});
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(tree, 1);
  auto* row = new QHBoxLayout;
  const struct {
    int tag;
    const char* title;
  } buttons[] = {{4, "Detection..."}, {5, "Trim by size"}, {6, "Trim by area"}, {2, "Restore and close"},
                 {3, "Keep selected"}};
  for (const auto& b : buttons) {
    auto* button = tagged(new QPushButton(QObject::tr(b.title)), b.tag);
    setControlActionNS(button, "action:", owner);
    row->addWidget(button);
  }
  layout->addLayout(row);
  return w;
}

QString searchNumberText(double v) { return QString::number(v, 'g', 6); }

}  // namespace

void SeqPlotSearchEventsWindow::registerNibs() {
  if (!nibNS::hasNib(kNib)) nibNS::registerNib(kNib, buildSearchEventsWindow);
}

SeqPlotSearchEventsWindow::SeqPlotSearchEventsWindow(SeqPlotWindowT* plotWindow)
    : dialogT((registerNibs(), kNib)), plotWindow_(plotWindow) {
  loadSearchEventsPrefs();  // writes the missing defaults
  if (WindowNS* w = window(); w && plotWindow_->window())
    w->setTitle(QStringLiteral("Search events [%1]").arg(plotWindow_->window()->title()));
  setString(10, QString());
}

SeqPlotSearchEventsWindow::~SeqPlotSearchEventsWindow() {
  search_.requestStop();
  search_.wait();
  if (gSearchWindow == this) gSearchWindow = nullptr;
}

SeqPlotSearchEventsWindow* SeqPlotSearchEventsWindow::current() { return gSearchWindow; }

void SeqPlotSearchEventsWindow::setRunTitle(const QString& title) {
  if (auto* b = dynamic_cast<QPushButton*>(viewWithTag(1))) b->setText(title);
}

QString SeqPlotSearchEventsWindow::runTitle() const {
  auto* b = dynamic_cast<QPushButton*>(viewWithTag(1));
  return b ? b->text() : QString();
}

QTreeWidget* SeqPlotSearchEventsWindow::treeView() const { return dynamic_cast<QTreeWidget*>(viewWithTag(12)); }

void SeqPlotSearchEventsWindow::open() {
  SeqPlotBase* plot = plotWindow_->plot();
  if (plot->detectors.empty()) plot->detectors.push_back(plot->makeDetector(0));
  if (SeqImage* seq = plotWindow_->owner()) before_.take(*seq);
}

bool SeqPlotSearchEventsWindow::startRun() {
  SeqImage* seq = plotWindow_->owner();
  SeqPlotBase* plot = plotWindow_->plot();
  if (!seq || search_.isRunning() || plot->detectors.empty()) return false;
  SearchFrames frames;
  if (searchFramesOfImage(seq, 0, &frames) != 0) return false;
  tree_ = SearchResultTree();
  rebuildTree();
  EventDetectRec settings{};
  plot->detectors.front()->getParamToRec(settings, true);
  // The temporary ROIs: what was there goes, a 1 x 1 square stands in while the search runs.
  searchCleanRois(seq, plot->hasBackgroundUnit());
  seq->roiList.add(Roi(rectT<double>(0, 0, 1, 1)));
  seq->roisChanged();
  std::vector<double> timesMs(size_t(std::max<int64_t>(frames.frameCount, 0)));
  for (size_t i = 0; i < timesMs.size(); ++i) timesMs[i] = plot->timeOfPoint(int64_t(i)) * 1000.0;

  const std::weak_ptr<int> alive = life_;
  auto onMain = [alive, this](std::function<void()> f) {
    dispatch_async(dispatch_get_main_queue(), [alive, f] {
      if (alive.lock()) f();
    });
  };
  search_.onSize = [this, onMain](int32_t size) {
    onMain([this, size] { setString(10, QStringLiteral("%1 x %1").arg(size)); });
  };
  search_.onProgress = [this, onMain](double percent) {
    onMain([this, percent] {
      if (auto* bar = dynamic_cast<QProgressBar*>(viewWithTag(11))) bar->setValue(int(std::lround(percent)));
    });
  };
  search_.onCandidate = [this, onMain](const SearchCandidate& c) { onMain([this, c] { addCandidate(c); }); };
  search_.onFinish = [this, onMain](statusT st) { onMain([this, st] { finishRun(st); }); };
  const rectT<int> area(frames.originX, frames.originY, frames.width, frames.height);
  SearchDetectFn detect = [settings, timesMs](const float* v, int64_t n) {
    return searchDetectWithSettings(settings, timesMs, v, n);
  };
  if (!search_.start(std::move(frames), area, loadSearchEventsPrefs(), std::move(detect), timesMs)) return false;
  setRunTitle(QStringLiteral("Stop"));
  return true;
}

void SeqPlotSearchEventsWindow::addCandidate(const SearchCandidate& c) {
  tree_.add({std::make_shared<SearchCandidate>(c)});
  tree_.rearrange();
  rebuildTree();
}

void SeqPlotSearchEventsWindow::finishRun(statusT) {
  tree_.trim(loadSearchEventsPrefs().trimCond);
  rebuildTree();
  setRunTitle(QStringLiteral("Run"));
  setString(10, QString());
}

void SeqPlotSearchEventsWindow::waitForRun() {
  search_.wait();
  // What the run posted arrives through the main queue.
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
}

void SeqPlotSearchEventsWindow::rebuildTree() {
  QTreeWidget* t = treeView();
  if (!t) return;
  t->clear();
  for (const SearchResultTree::Item& c : tree_.content) {
    auto* row = new QTreeWidgetItem(t, {c->title(), searchNumberText(c->peakAmp),
                                        c->hasPeakPerSd ? searchNumberText(c->peakPerSd) : QStringLiteral("-"),
                                        searchNumberText(c->areaUnderCurve), searchNumberText(c->duration)});
    for (const SearchEvent& e : c->children)
      new QTreeWidgetItem(row, {e.title(), searchNumberText(e.peakAmp),
                                e.hasPeakPerSd ? searchNumberText(e.peakPerSd) : QStringLiteral("-"),
                                searchNumberText(e.areaUnderCurve), searchNumberText(e.duration)});
  }
}

void SeqPlotSearchEventsWindow::selectCandidates(const std::vector<int64_t>& rows) {
  QTreeWidget* t = treeView();
  if (!t) return;
  t->clearSelection();
  for (int64_t r : rows)
    if (QTreeWidgetItem* item = t->topLevelItem(int(r))) item->setSelected(true);
}

std::vector<const SearchCandidate*> SeqPlotSearchEventsWindow::selectedCandidates() const {
  std::vector<const SearchCandidate*> out;
  QTreeWidget* t = treeView();
  if (!t) return out;
  for (QTreeWidgetItem* item : t->selectedItems()) {
    // An event row stands for its square.
    QTreeWidgetItem* top = item->parent() ? item->parent() : item;
    const int index = t->indexOfTopLevelItem(top);
    if (index >= 0 && size_t(index) < tree_.content.size()) out.push_back(tree_.content[size_t(index)].get());
  }
  return out;
}

int64_t SeqPlotSearchEventsWindow::handleItem(int64_t item) {
  SeqImage* seq = plotWindow_->owner();
  SeqPlotBase* plot = plotWindow_->plot();
  switch (item) {
    case 1:
      if (search_.isRunning())
        search_.requestStop();
      else
        startRun();
      return -1;
    case 2:
    case 3:
      search_.requestStop();
      quitMode_ = item;
      waitForRun();
      break;
    case 4:
      if (!plot->detectors.empty()) plot->detectors.front()->runDialog(false);
      return -1;
    case 5:
    case 6:
      tree_.trim(item == 5 ? 2 : 1);
      rebuildTree();
      return -1;
    default:
      return -1;
  }
  // The ending: the ROIs of before (2), or the chosen squares in place of the temporary ones (3).
  if (seq) {
    if (quitMode_ == 2)
      before_.restore(seq);
    else {
      SeqFrameGeometry g;
      const vec2<int> binning = seq->frameGeometry(&g) ? g.binning : vec2<int>{1, 1};
      searchApplySquares(seq, plot->hasBackgroundUnit(), selectedCandidates(), binning);
    }
  }
  plot->needsEventDetection = true;
  return quitMode_ == 2 ? kErrCancel : 0;
}

int64_t SeqPlotSearchEventsWindow::run(SeqPlotWindowT* plotWindow) {
  if (gSearchWindow) {
    gSearchWindow->show();
    windowT::select(gSearchWindow);
    return 0;
  }
  SeqPlotSearchEventsWindow w(plotWindow);
  if (!w.isOpen()) return kErrGeneral;
  gSearchWindow = &w;
  if (WindowNS* plotWin = plotWindow->window()) w.alsoTakingInput.push_back(plotWin);
  w.show();
  w.open();
  return runSeqPlotDialogItems(&w, [&w](int64_t item) { return w.handleItem(item); });
}
