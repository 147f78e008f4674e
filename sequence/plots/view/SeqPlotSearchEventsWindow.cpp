#include "sequence/plots/view/SeqPlotSearchEventsWindow.h"

#include "platform/gui/ControlActionNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "image/tools/imageWindowObject.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/view/SeqPlotOptionsDialog.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "events/eventDetect.h"
#include "ui/formBuilding.h"
#include "platform/dispatch/qvDispatch.h"
#include "core/qvStatus.h"
#include "ui/messageT.h"
#include "core/saturatingCast.h"
#include "platform/gui/EventNS.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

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
  } buttons[] = {{4, "Detection..."}, {7, "Preferences..."}, {5, "Trim by size"}, {6, "Trim by area"},
                 {2, "Restore and close"}, {3, "Keep selected"}};
  for (const auto& b : buttons) {
    auto* button = tagged(new QPushButton(QObject::tr(b.title)), b.tag);
    setControlActionNS(button, "action:", owner);
    row->addWidget(button);
  }
  layout->addLayout(row);
  return w;
}

QString searchNumberText(double v) { return QString::number(v, 'g', 6); }

// The search preferences: sizes 20-22, shift 23, trim condition 24.
constexpr const char* kSearchPrefsNib = "DialogSeqPlotSearchEventsPrefs";

WindowNS* buildSearchPrefsDialog(WindowControllerNS* owner) {
  WindowNS* w = newSeqPlotDialogWindow(QObject::tr("Search preferences"), QSizeF(320, 220));
  auto* layout = new QVBoxLayout(w->contentView());
  auto* grid = new QGridLayout;
  const struct {
    int tag;
    const char* label;
  } fields[] = {{20, "smallest square:"}, {21, "largest square:"}, {22, "size divisor:"},
                {23, "position divisor:"}, {24, "trim after a run (1 area, 2 size, 0 none):"}};
  int row = 0;
  for (const auto& f : fields) {
    grid->addWidget(new QLabel(QObject::tr(f.label)), row, 0);
    grid->addWidget(tagged(new QLineEdit, f.tag), row++, 1);
  }
  layout->addLayout(grid);
  addOkCancel(w, layout, owner);
  return w;
}

}  // namespace

void SeqPlotSearchEventsWindow::registerNibs() {
  if (!nibNS::hasNib(kNib)) nibNS::registerNib(kNib, buildSearchEventsWindow);
  if (!nibNS::hasNib(kSearchPrefsNib)) nibNS::registerNib(kSearchPrefsNib, buildSearchPrefsDialog);
}

int64_t SeqPlotSearchEventsWindow::runPrefsDialog() {
  registerNibs();
  dialogT d(kSearchPrefsNib);
  if (!d.isOpen()) return kErrGeneral;
  const SearchEventsPrefs p = loadSearchEventsPrefs();
  d.setInt(20, p.sizeMin);
  d.setInt(21, p.sizeMax);
  d.setInt(22, p.sizeInc);
  d.setString(23, QString::number(double(p.shift), 'g', 6));
  d.setInt(24, p.trimCond);
  d.show();
  return runSeqPlotDialogItems(&d, [&d](int64_t item) -> int64_t {
    if (item == 2) return kErrCancel;
    if (item != 1) return -1;
    SearchEventsPrefs typed;
    typed.sizeMin = saturatingTrunc<int32_t>(d.getDouble(20));
    typed.sizeMax = saturatingTrunc<int32_t>(d.getDouble(21));
    typed.sizeInc = saturatingTrunc<int32_t>(d.getDouble(22));
    typed.shift = float(d.getDouble(23));
    typed.trimCond = saturatingTrunc<int32_t>(d.getDouble(24));
    storeSearchEventsPrefs(typed);
    return 0;
  });
}

int64_t SeqPlotSearchEventsWindow::doCommand(messageT* msg) {
  if (!msg) return dialogT::doCommand(msg);
  switch (msg->code) {
    case cmd::undo - 1:
      return tree_.canUndo() ? 0 : kErrGeneral;
    case cmd::redo - 1:
      return tree_.canRedo() ? 0 : kErrGeneral;
    case cmd::undo:
    case cmd::redo:
      if (msg->code == cmd::undo ? !tree_.canUndo() : !tree_.canRedo()) return kErrGeneral;
      if (msg->code == cmd::undo)
        tree_.undo();
      else
        tree_.redo();
      rebuildTree();
      return 0;
    default:
      return dialogT::doCommand(msg);
  }
}

bool SeqPlotSearchEventsWindow::keyDown(const EventNS& event) {
  // Backspace, and the Delete key a PC keyboard has beside it for the same.
  if (event.keyChar() != keyNS::Delete && event.keyChar() != keyNS::ForwardDelete) return dialogT::keyDown(event);
  // Only selected squares go: a selected event row does not take its square with it.
  std::vector<SearchResultTree::Item> going;
  if (QTreeWidget* t = treeView())
    for (QTreeWidgetItem* item : t->selectedItems()) {
      if (item->parent()) continue;
      const int index = t->indexOfTopLevelItem(item);
      if (index >= 0 && size_t(index) < tree_.content.size()) going.push_back(tree_.content[size_t(index)]);
    }
  if (!going.empty()) {
    tree_.remove(going);
    rebuildTree();
  }
  return true;
}

SeqPlotSearchEventsWindow::SeqPlotSearchEventsWindow(SeqPlotWindowT* plotWindow)
    : dialogT((registerNibs(), kNib)), plotWindow_(plotWindow) {
  loadSearchEventsPrefs();  // writes the missing defaults
  if (WindowNS* w = window(); w && plotWindow_->window())
    w->setTitle(QStringLiteral("Search events [%1]").arg(plotWindow_->window()->title()));
  setString(10, QString());
  if (QTreeWidget* t = treeView())
    selectionWatch_ = QObject::connect(t, &QTreeWidget::itemSelectionChanged, t, [this] { showSelection(); });
}

SeqPlotSearchEventsWindow::~SeqPlotSearchEventsWindow() {
  // The tree goes with the window: the rows it drops are no selection of the user's.
  QObject::disconnect(selectionWatch_);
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
  // A run lasts until its finish is handled here: one whose scan ended but whose finish is still
  // on its way would otherwise trim and reset the next run's tree.
  if (!seq || running_ || plot->detectors.empty()) return false;
  SearchFrames frames;
  // The squares are measured in the channel the plot shows.
  if (searchFramesOfImage(seq, searchChannelOfPlotKind(plot->kind), &frames) != 0) return false;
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
  auto onMain = [alive](std::function<void()> f) {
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
  running_ = true;
  setRunTitle(QStringLiteral("Stop"));
  return true;
}

void SeqPlotSearchEventsWindow::addCandidate(const SearchCandidate& c) {
  // What a run finds is no step of the user's: nothing to undo.
  tree_.content.push_back(std::make_shared<SearchCandidate>(c));
  tree_.rearrange();
  rebuildTree();
}

void SeqPlotSearchEventsWindow::finishRun(statusT) {
  running_ = false;
  tree_.trim(loadSearchEventsPrefs().trimCond);
  rebuildTree();
  setRunTitle(QStringLiteral("Run"));
  setString(10, QString());
}

void SeqPlotSearchEventsWindow::waitForRun() {
  search_.wait();
  // What the run posted, its finish last, arrives through the main queue.
  for (int i = 0; i < 1000 && running_; ++i) {
    QApplication::processEvents();
    qvDrainMainQueue();
  }
}

void SeqPlotSearchEventsWindow::rebuildTree() {
  QTreeWidget* t = treeView();
  if (!t) return;
  // The rows are made anew: the candidates and events that were selected stay selected, and the
  // image hears of the selection only when it changed (rows deleted, or the tree emptied).
  std::vector<std::pair<const SearchCandidate*, int>> selected;
  for (QTreeWidgetItem* item : t->selectedItems()) {
    QTreeWidgetItem* top = item->parent() ? item->parent() : item;
    const int index = t->indexOfTopLevelItem(top);
    if (index >= 0 && size_t(index) < shownRows_.size())
      selected.emplace_back(shownRows_[size_t(index)], item->parent() ? top->indexOfChild(item) : -1);
  }
  const QSignalBlocker quiet(t);
  t->clear();
  shownRows_.clear();
  for (const SearchResultTree::Item& c : tree_.content) {
    auto* row = new QTreeWidgetItem(t, {c->title(), searchNumberText(c->peakAmp),
                                        c->hasPeakPerSd ? searchNumberText(c->peakPerSd) : QStringLiteral("-"),
                                        searchNumberText(c->areaUnderCurve), searchNumberText(c->duration)});
    // The event rows are listed in the squares' order too.
    for (size_t k : searchEventRowOrder(*c)) {
      const SearchEvent& e = c->children[k];
      new QTreeWidgetItem(row, {e.title(), searchNumberText(e.peakAmp),
                                e.hasPeakPerSd ? searchNumberText(e.peakPerSd) : QStringLiteral("-"),
                                searchNumberText(e.areaUnderCurve), searchNumberText(e.duration)});
    }
    shownRows_.push_back(c.get());
  }
  size_t kept = 0;
  for (const auto& [candidate, child] : selected) {
    const auto at = std::find(shownRows_.begin(), shownRows_.end(), candidate);
    if (at == shownRows_.end()) continue;
    QTreeWidgetItem* top = t->topLevelItem(int(at - shownRows_.begin()));
    QTreeWidgetItem* item = child < 0 ? top : top->child(child);
    if (!item) continue;
    item->setSelected(true);
    ++kept;
  }
  if (kept != selected.size()) showSelection();
}

const SearchCandidate* SeqPlotSearchEventsWindow::firstSelected(int64_t* event) const {
  *event = -1;
  QTreeWidget* t = treeView();
  if (!t) return nullptr;
  for (int i = 0; i < t->topLevelItemCount() && size_t(i) < shownRows_.size(); ++i) {
    QTreeWidgetItem* top = t->topLevelItem(i);
    const SearchCandidate* c = shownRows_[size_t(i)];
    if (top->isSelected()) {
      *event = searchShownEvent(*c);
      return c;
    }
    const std::vector<size_t> order = searchEventRowOrder(*c);
    for (int j = 0; j < top->childCount() && size_t(j) < order.size(); ++j)
      if (top->child(j)->isSelected()) {
        *event = int64_t(order[size_t(j)]);
        return c;
      }
  }
  return nullptr;
}

void SeqPlotSearchEventsWindow::showSelection() {
  SeqImage* seq = plotWindow_->owner();
  if (!seq) return;
  int64_t event = -1;
  const SearchCandidate* c = firstSelected(&event);
  SeqFrameGeometry g;
  const vec2<int> binning = seq->frameGeometry(&g) ? g.binning : vec2<int>{1, 1};
  searchShowCandidateRoi(seq, c, binning);
  seq->selectFrame(searchShownFrame(c, event), true);
  seq->markViewForRedraw();
  plotWindow_->invalidate(nullptr);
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
      if (running_)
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
    case 7:
      runPrefsDialog();
      return -1;
    default:
      return -1;
  }
  // The ending: the ROIs of before (2), or the chosen squares in place of the temporary ones (3).
  QObject::disconnect(selectionWatch_);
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
  // The plot window, the image window and the image side panel stay usable beside the search
  // (another frame looked at, the display changed, a row's square seen on the image), without
  // their close boxes while it runs: the search measures the image and shows its squares there.
  std::vector<std::pair<QPointer<WindowNS>, uint32_t>> beside;
  auto allow = [&w, &beside](WindowNS* other) {
    if (!other || std::any_of(beside.begin(), beside.end(), [other](const auto& b) { return b.first == other; }))
      return;
    w.alsoTakingInput.push_back(other);
    beside.emplace_back(other, other->styleMask());
    other->setStyleMask(other->styleMask() & ~WindowNS::Closable);
  };
  allow(plotWindow->window());
  if (SeqImage* seq = plotWindow->owner())
    if (windowT* host = imageWindowObject(seq)) allow(host->window());
  allow(BioImageUtilDlg::shared().window());
  w.show();
  w.open();
  const int64_t answer = runSeqPlotDialogItems(&w, [&w](int64_t item) { return w.handleItem(item); });
  for (const auto& [other, style] : beside)
    if (other) other->setStyleMask(style);
  return answer;
}
