#include "sequence/plots/view/SeqPlotOptionsDialog.h"

#include "platform/gui/ControlActionNS.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqPlotMenu.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "core/qvStatus.h"
#include "ui/windowList.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

WindowNS* buildSeqPlotOptions(WindowControllerNS* owner) {
  WindowNS* w = newSeqPlotDialogWindow(QObject::tr("Plot Options"), QSizeF(320, 220));
  auto* layout = new QVBoxLayout(w->contentView());
  auto* grid = new QGridLayout;
  auto* boxA = tagged(new QCheckBox(QObject::tr("Option A")), 7);
  auto* boxB = tagged(new QCheckBox(QObject::tr("Option B")), 8);
  grid->addWidget(boxA, 0, 0, 1, 2);
  grid->addWidget(boxB, 1, 0, 1, 2);
  const struct {
    int tag;
    const char* label;
  } fields[] = {{6, "Line value:"}, {4, "A/D sweep line width:"}, {10, "A/D band edge 1 (%):"}, {11, "A/D band edge 2 (%):"}};
  int row = 2;
  for (const auto& f : fields) {
    grid->addWidget(new QLabel(QObject::tr(f.label)), row, 0);
    grid->addWidget(tagged(new QLineEdit, f.tag), row, 1);
    ++row;
  }
  layout->addLayout(grid);
  addOkCancel(w, layout, owner);
  return w;
}

}  // namespace

WindowNS* newSeqPlotDialogWindow(const QString& title, QSizeF size) {
  auto* w = new WindowNS(QRectF(QPointF(200, 300), size), WindowNS::Titled | WindowNS::Closable);
  w->setShowsMenuBar(false);
  w->setTitle(title);
  return w;
}

int64_t runSeqPlotDialogItems(windowT* dialog, const std::function<int64_t(int64_t item)>& handle) {
  for (;;) {
    const int64_t answer = handle(dialog->runModalLoop(false));
    if (answer >= 0) {
      dialog->close();
      return answer;
    }
  }
}

void registerSeqPlotOptionsNib() {
  if (!nibNS::hasNib(kSeqPlotOptionsNib)) nibNS::registerNib(kSeqPlotOptionsNib, buildSeqPlotOptions);
}

void fillSeqPlotOptionsDialog(windowT* d) {
  const SeqPlotOptions& o = seqPlotOptions();
  d->turnControl(7, !o.switchA, true);
  d->turnControl(8, !o.switchB, true);
  d->setInt(6, o.lineValue);
  d->setInt(4, o.adLineWidth);
  d->setInt(10, o.adBandEdge1);
  d->setInt(11, o.adBandEdge2);
}

void finishSeqPlotOptionsDialog(windowT* d, int64_t item) {
  if (item != 1) return;
  storeSeqPlotOptionFields(&seqPlotOptions(), d->isControlOn(7), d->isControlOn(8), d->getInt(6), d->getInt(4),
                           d->getInt(10), d->getInt(11));
  postMessageToWindows(31052);
}

int64_t runSeqPlotOptionsDialog(SeqPlotWindowT*) {
  registerSeqPlotOptionsNib();
  dialogT d(kSeqPlotOptionsNib);
  if (!d.isOpen()) return kErrGeneral;
  fillSeqPlotOptionsDialog(&d);
  d.show();
  int64_t item = 0;
  do item = d.runModalLoop(false);
  while (item != 1 && item != 2);
  finishSeqPlotOptionsDialog(&d, item);
  return item == 1 ? 0 : kErrCancel;
}
