#include "ephys/windows/view/adPeakPlotIgorDialog.h"

#include "ephys/formats/AdPeakIgorDialogModel.h"
#include "ephys/data/AdPeakPlot.h"
#include "ephys/formats/AdPeakPlotIgor.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/CursorNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/controlClassesNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "ephys/formats/igorHost.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr const char* kPeakIgorNib = "AdPeakPlotIgorDialog";

enum : int64_t {
  kPkOK = 1,
  kPkCancel = 2,
  kPkRawOn = 5,
  kPkMeanOn = 6,
  kPkErrorBars = 7,
  kPkMeanWindow = 8,
  kPkZeroDataID = 10,
  kPkZeroSeconds = 11,
  kPkDataIDField = 12,
  kPkSecondsField = 13,
  kPkRawLayout = 16,
  kPkMeanLayout = 17,
  kPkBlack = 18,
  kPkColours = 19,
  kPkPeakWell = 20,
  kPkBaseWell = 24,
  kPkUnitBox = 29,
  kPkShowPeak = 35,
  kPkShowBase = 39,
  kPkPeakLabel = 43,
  kPkBaseLabel = 47,
  kPkEpspNote = 52,
  kPkSaveTable = 100,
  kPkCopyTable = 101,
  kPkZeroFirst = 102,
};

WindowNS* buildPeakIgorDialog(WindowControllerNS* owner) {
  auto* w = new WindowNS(QRectF(QPointF(240, 180), QSizeF(560, 480)), WindowNS::Titled);
  w->setShowsMenuBar(false);
  w->setTitle(QStringLiteral("Export peak plot to Igor"));
  auto* layout = new QVBoxLayout(w->contentView());
  auto act = [owner](QWidget* c) {
    setControlActionNS(c, "action:", owner);
    return c;
  };
  auto* top = new QGridLayout;
  top->addWidget(act(tagged(new QCheckBox(QStringLiteral("raw values")), kPkRawOn)), 0, 0);
  top->addWidget(act(tagged(new QCheckBox(QStringLiteral("on layout")), kPkRawLayout)), 0, 1);
  top->addWidget(act(tagged(new QCheckBox(QStringLiteral("means over time windows")), kPkMeanOn)), 1, 0);
  top->addWidget(act(tagged(new QCheckBox(QStringLiteral("on layout")), kPkMeanLayout)), 1, 1);
  top->addWidget(tagged(new QLabel(QStringLiteral("window")), 14), 1, 2);
  top->addWidget(tagged(new QLineEdit, kPkMeanWindow), 1, 3);
  top->addWidget(tagged(new QLabel(QStringLiteral("sec")), 15), 1, 4);
  top->addWidget(act(tagged(new QCheckBox(QStringLiteral("error bars (SD)")), kPkErrorBars)), 2, 1);
  top->addWidget(new QLabel(QStringLiteral("time zero:")), 3, 0);
  // The time-zero radios and the colour radios each exclude only their own group.
  auto* zeroGroup = new QButtonGroup(w->contentView());
  auto* colourGroup = new QButtonGroup(w->contentView());
  auto radio = [&](const char* title, int64_t tag, QButtonGroup* group) {
    auto* b = tagged(new QRadioButton(QString::fromLatin1(title)), tag);
    group->addButton(b);
    return act(b);
  };
  top->addWidget(radio("first sweep", kPkZeroFirst, zeroGroup), 3, 1);
  top->addWidget(radio("data ID", kPkZeroDataID, zeroGroup), 4, 1);
  top->addWidget(tagged(new QLineEdit, kPkDataIDField), 4, 2);
  top->addWidget(radio("seconds", kPkZeroSeconds, zeroGroup), 5, 1);
  top->addWidget(tagged(new QLineEdit, kPkSecondsField), 5, 2);
  top->addWidget(radio("black traces", kPkBlack, colourGroup), 6, 0);
  top->addWidget(radio("colours of the measures", kPkColours, colourGroup), 6, 1);
  layout->addLayout(top);
  auto* units = new QGridLayout;
  for (int u = 0; u < 4; ++u) {
    units->addWidget(tagged(new QLabel(QStringLiteral("measure %1").arg(u + 1)), kPkUnitBox + u), u, 0);
    units->addWidget(act(tagged(new QCheckBox(QStringLiteral("peak")), kPkShowPeak + u)), u, 1);
    units->addWidget(act(tagged(new QLineEdit, kPkPeakLabel + u)), u, 2);
    units->addWidget(act(tagged(new ColorWellNS, kPkPeakWell + u)), u, 3);
    units->addWidget(act(tagged(new QCheckBox(QStringLiteral("base")), kPkShowBase + u)), u, 4);
    units->addWidget(act(tagged(new QLineEdit, kPkBaseLabel + u)), u, 5);
    units->addWidget(act(tagged(new ColorWellNS, kPkBaseWell + u)), u, 6);
  }
  layout->addLayout(units);
  layout->addWidget(act(tagged(new QCheckBox(QStringLiteral("save the mean table as a file")), kPkSaveTable)));
  layout->addWidget(act(tagged(new QCheckBox(QStringLiteral("copy the mean table")), kPkCopyTable)));
  layout->addWidget(tagged(new QLabel(QStringLiteral("The EPSP values are corrected by the EPSP offset.")), kPkEpspNote));
  addOkCancel(w, layout, owner);
  return w;
}

void peakIgorWell(dialogT& d, int64_t tag, bool shown, const RGB16* c) {
  d.showControl(tag, shown);
  if (!shown || !c) return;
  if (auto* well = qobject_cast<ColorWellNS*>(d.viewWithTag(tag)))
    well->setColor(QColor::fromRgbF(float(c->red / 65535.0), float(c->green / 65535.0), float(c->blue / 65535.0), 1.0f));
}

void peakIgorRefresh(dialogT& d, const AdPeakIgorDialogModel& m, AdPeak* record) {
  const AdPeakIgorDialogState s = m.state();
  d.turnControl(kPkZeroFirst, s.timeZeroRadio == kPkZeroFirst, true);
  d.turnControl(kPkZeroDataID, s.timeZeroRadio == kPkZeroDataID, true);
  d.turnControl(kPkZeroSeconds, s.timeZeroRadio == kPkZeroSeconds, true);
  d.showControl(kPkDataIDField, s.showDataID);
  d.showControl(kPkSecondsField, s.showSeconds);
  d.turnControl(kPkRawOn, s.rawOn, true);
  d.showControl(kPkRawLayout, s.showRawLayout);
  if (s.showRawLayout) d.turnControl(kPkRawLayout, s.rawLayout, true);
  d.turnControl(kPkMeanOn, s.meanOn, true);
  for (int64_t t : {int64_t(kPkMeanLayout), int64_t(14), int64_t(15), int64_t(kPkMeanWindow), int64_t(kPkErrorBars)})
    d.showControl(t, s.showMeanControls);
  d.turnControl(kPkBlack, s.blackTraces, true);
  d.turnControl(kPkColours, !s.blackTraces, true);
  for (size_t u = 0; u < 4; ++u) {
    const AdPeak::Peak* p = record ? record->peak(int(u)) : nullptr;
    QVControl::turn(d.viewWithTag(kPkShowPeak + int64_t(u)), s.showPeak[u]);
    QVControl::turn(d.viewWithTag(kPkShowBase + int64_t(u)), s.showBase[u]);
    d.showControl(kPkPeakLabel + int64_t(u), s.showPeak[u]);
    if (s.showPeak[u]) d.setString(kPkPeakLabel + int64_t(u), QString::fromUtf8(m.copy.peakLabel[u], int(strnlen(m.copy.peakLabel[u], 20))));
    d.showControl(kPkBaseLabel + int64_t(u), s.showBase[u]);
    if (s.showBase[u]) d.setString(kPkBaseLabel + int64_t(u), QString::fromUtf8(m.copy.baseLabel[u], int(strnlen(m.copy.baseLabel[u], 20))));
    peakIgorWell(d, kPkPeakWell + int64_t(u), s.peakWell[u], p ? p->peakColor : nullptr);
    peakIgorWell(d, kPkBaseWell + int64_t(u), s.baseWell[u], p ? p->baseColor : nullptr);
  }
  // The note follows the preference (the model reads it, writing the default back when missing).
  d.showControl(kPkEpspNote, s.showEpspNote);
  if (QWidget* ok = d.viewWithTag(kPkOK)) ok->window()->repaint();
}

bool peakIgorPickColour(RGB16* c) {
  const QColor start = QColor::fromRgbF(float(c->red / 65535.0), float(c->green / 65535.0), float(c->blue / 65535.0));
  const QColor picked = QColorDialog::getColor(start, nullptr, QString());
  if (!picked.isValid()) return false;
  c->red = uint16_t(picked.rgba64().red());
  c->green = uint16_t(picked.rgba64().green());
  c->blue = uint16_t(picked.rgba64().blue());
  return true;
}

}  // namespace

statusT AdPeakPlotIgor::doCommand(int code, cstring* text, AdPeakPlot** self) {
  if (code == 30019) return 0;
  if (code == 30020) return runExportDialog();
  return plot_.doCommand(code, text, self);
}

statusT AdPeakPlotIgor::runExportDialog() {
  return runExportDialogWith([](dialogT& d) { return d.runModalLoop(false); }, peakIgorPickColour);
}

statusT AdPeakPlotIgor::exportToIgor() {
  AdPeakIgorSource source = adPeakIgorSourceOf(plot_);
  source.toPasteboard = [](const QString& text) {
    if (QClipboard* board = QGuiApplication::clipboard()) board->setText(text);
  };
  return adPeakExportToIgor(source);
}

void AdPeakPlotIgor::install() {
  AdPeakPlot::setIgorExport([](AdPeakPlot& plot) { return AdPeakPlotIgor(plot).runExportDialog(); });
}

statusT AdPeakPlotIgor::runExportDialogWith(const Pass& pass, const ColorPicker& pick) {
  static bool registered = false;
  if (!registered) {
    registered = true;
    nibNS::registerNib(QString::fromLatin1(kPeakIgorNib), buildPeakIgorDialog);
  }
  AdPeak* record = plot_.owner;
  std::array<bool, 4> present{};
  for (const AdPeakPlot::Unit& unit : plot_.units)
    for (size_t u = 0; u < 4; ++u)
      if (!(unit.missing & (1u << u))) present[u] = true;
  const int64_t lapse = record ? int64_t(record->exp_time) - plot_.originTime : 0;
  AdPeakIgorDialogModel model(record ? record->data_id : nullptr,
                              int32_t(std::clamp<int64_t>(lapse, INT32_MIN, INT32_MAX)), present);
  AdPeakIgorSettings& c = model.copy;
  {
    dialogT d(kPeakIgorNib);
    if (!d.isOpen()) return kErrGeneral;
    d.turnControl(kPkSaveTable, c.saveTable != 0, true);
    d.turnControl(kPkCopyTable, c.copyTable != 0, true);
    for (int64_t u = 0; u < 4; ++u) {
      if (present[size_t(u)]) continue;
      d.hiliteControl(kPkUnitBox + u, false);
      d.turnControl(kPkShowPeak + u, false, false);
      d.turnControl(kPkShowBase + u, false, false);
    }
    d.setInt(kPkMeanWindow, c.meanWindowSec);
    d.turnControl(kPkMeanLayout, c.meanLayout != 0, true);
    d.turnControl(kPkErrorBars, c.errorBars != 0, true);
    d.setString(kPkDataIDField, QString::fromUtf8(c.timeZeroDataID, int(strnlen(c.timeZeroDataID, sizeof c.timeZeroDataID))));
    d.setInt(kPkSecondsField, c.timeZeroSec);
    d.show();
    for (;;) {
      peakIgorRefresh(d, model, record);
      const AdPeakIgorDialogState shown = model.state();
      const int64_t item = pass(d);
      if (item == kPkCancel) return kErrCancel;
      // A label takes what its field holds whenever the dialog acts, not only after Return: the
      // next refresh would otherwise put the old label back over the typed one, and OK would
      // export it.
      for (size_t u = 0; u < 4; ++u) {
        if (shown.showPeak[u]) model.item(int(kPkPeakLabel) + int(u), d.getString(kPkPeakLabel + int64_t(u)));
        if (shown.showBase[u]) model.item(int(kPkBaseLabel) + int(u), d.getString(kPkBaseLabel + int64_t(u)));
      }
      if (item == kPkOK) break;
      if ((item >= kPkPeakWell && item < kPkPeakWell + 4) || (item >= kPkBaseWell && item < kPkBaseWell + 4)) {
        const bool peak = item < kPkBaseWell;
        const AdPeak::Peak* p = record ? record->peak(int(item - (peak ? kPkPeakWell : kPkBaseWell))) : nullptr;
        RGB16* colour = p ? (peak ? p->peakColor : p->baseColor) : nullptr;
        if (colour && pick) {
          RGB16 edited = *colour;
          if (pick(&edited)) *colour = edited;
        }
        continue;
      }
      if (item >= kPkPeakLabel && item < kPkBaseLabel + 4)
        model.item(int(item), d.getString(item));
      else
        model.item(int(item));
    }
    // The fields being typed in end their editing before they are read.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    model.accept(d.isControlOn(kPkSaveTable), d.isControlOn(kPkCopyTable), int(int16_t(d.getInt(kPkMeanWindow))),
                 d.getString(kPkDataIDField), d.getInt(kPkSecondsField));
    d.hiliteControl(kPkOK, false);
  }
  cursorPush(cursorForID(8000));
  const statusT status = exportToIgor();
  cursorPop();
  if (status != 0) return status;
  igorActivate();
  return 0;
}
