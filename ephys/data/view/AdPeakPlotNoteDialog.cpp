#include "ephys/data/view/AdPeakPlotNoteDialog.h"

#include "ephys/data/view/AdPeakPlotView.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "core/saturatingCast.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr const char* kNoteOutNib = "DialogPeakPlotNoteOut";

enum NoteOutTag : int64_t {
  kNoteOrigin = 4,
  kNoteOriginId = 6,
  kNoteOriginSeconds = 7,
  kNoteList = 8,
  kNoteStatistics = 9,
  kNoteWindowLength = 10,
  kNoteMeans = 13,
  kNoteCounts = 14,
  kNoteStdevs = 15,
  kNoteCvs = 16,
};

struct NoteOutSwitch {
  int64_t tag;
  bool AdPeakPlot::NoteSettings::*field;
  const char* title;
};
constexpr NoteOutSwitch kNoteStatSwitches[] = {
    {kNoteMeans, &AdPeakPlot::NoteSettings::means, "mean"},
    {kNoteCounts, &AdPeakPlot::NoteSettings::counts, "n"},
    {kNoteStdevs, &AdPeakPlot::NoteSettings::stdevs, "standard deviation"},
    {kNoteCvs, &AdPeakPlot::NoteSettings::cvs, "coefficient of variation"},
};

WindowNS* buildNoteOutSheet(WindowControllerNS* owner) {
  auto* w = new WindowNS(QRectF(QPointF(260, 300), QSizeF(360, 330)), WindowNS::Titled);
  w->setShowsMenuBar(false);
  w->setTitle(QStringLiteral("Peak plot note"));
  auto* layout = new QVBoxLayout(w->contentView());
  auto* origin = tagged(new MatrixNS, kNoteOrigin);
  origin->addCell(QStringLiteral("origin at the sweep"), 0, 0, 1);
  origin->addCell(QStringLiteral("origin at (s)"), 1, 0, 2);
  setControlActionNS(origin, "action:", owner);
  auto* originRow = new QHBoxLayout;
  originRow->addWidget(origin);
  auto* fields = new QVBoxLayout;
  fields->addWidget(tagged(new QLineEdit, kNoteOriginId));
  fields->addWidget(tagged(new QLineEdit, kNoteOriginSeconds));
  originRow->addLayout(fields);
  layout->addLayout(originRow);
  layout->addWidget(tagged(new QCheckBox(QStringLiteral("list every sweep")), kNoteList));
  auto* stats = tagged(new QCheckBox(QStringLiteral("statistics per time window")), kNoteStatistics);
  setControlActionNS(stats, "action:", owner);
  layout->addWidget(stats);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("window length (s)"), tagged(new QLineEdit, kNoteWindowLength));
  layout->addLayout(form);
  for (const NoteOutSwitch& s : kNoteStatSwitches)
    layout->addWidget(tagged(new QCheckBox(QString::fromLatin1(s.title)), s.tag));
  addOkCancel(w, layout, owner);
  return w;
}

// The origin fields follow the matrix; the statistics choices follow their switch.
void noteOutFollow(dialogT& dlg) {
  const bool byId = dlg.getInt(kNoteOrigin) == 1;
  dlg.showControl(kNoteOriginId, byId);
  dlg.showControl(kNoteOriginSeconds, !byId);
  const bool stats = dlg.isControlOn(kNoteStatistics);
  for (const NoteOutSwitch& s : kNoteStatSwitches) dlg.hiliteControl(s.tag, stats);
}

}  // namespace

statusT peakPlotNoteDialogWith(AdPeakPlot::NoteSettings* settings, windowT* parent,
                               const std::function<int64_t(dialogT&)>& pass) {
  if (!nibNS::hasNib(QString::fromLatin1(kNoteOutNib)))
    nibNS::registerNib(QString::fromLatin1(kNoteOutNib), buildNoteOutSheet);
  dialogT dlg(kNoteOutNib);
  if (!dlg.isOpen()) return 256;
  AdPeakPlot::NoteSettings& s = *settings;
  dlg.setInt(kNoteOrigin, s.originCell == 1 ? 1 : 2);
  dlg.setString(kNoteOriginId, s.originDataID);
  dlg.setInt(kNoteOriginSeconds, s.originSeconds);
  dlg.turnControl(kNoteList, s.listEvery, true);
  dlg.turnControl(kNoteStatistics, s.statistics, true);
  dlg.setInt(kNoteWindowLength, s.windowSeconds);
  for (const NoteOutSwitch& sw : kNoteStatSwitches) dlg.turnControl(sw.tag, s.*sw.field, true);
  noteOutFollow(dlg);
  if (parent) dlg.beginSheet(parent);
  for (;;) {
    const int64_t item = pass(dlg);
    if (item == 2) return 257;
    if (item != 1) {
      noteOutFollow(dlg);
      continue;
    }
    s.originCell = dlg.getInt(kNoteOrigin) == 1 ? 1 : 2;
    s.originDataID = dlg.getString(kNoteOriginId);
    s.originSeconds = saturatingTrunc<int64_t>(dlg.getDouble(kNoteOriginSeconds));
    s.listEvery = dlg.isControlOn(kNoteList);
    s.statistics = dlg.isControlOn(kNoteStatistics);
    s.windowSeconds = dlg.getInt(kNoteWindowLength);
    for (const NoteOutSwitch& sw : kNoteStatSwitches) s.*sw.field = dlg.isControlOn(sw.tag);
    return 0;
  }
}

void installPeakPlotNoteSheet() {
  AdPeakPlot::setNoteDialog([](AdPeakPlot* plot, AdPeakPlot::NoteSettings* settings) {
    auto* w = plot ? static_cast<AdPeakPlotWindowT*>(plot->window.get()) : nullptr;
    windowT* parent = w && w->isOpen() ? w : nullptr;
    return peakPlotNoteDialogWith(settings, parent, [](dialogT& d) { return d.runModalLoop(false); }) == 0;
  });
}
