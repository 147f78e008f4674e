#include "ephys/windows/view/adImportFromIgor.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/formats/AdIgor.h"
#include "platform/gui/ControlActionNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "ephys/formats/igorHost.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>
#include <vector>

int ImportIgorWaveTableController::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(wavelist.size());
}

QVariant ImportIgorWaveTableController::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= wavelist.size())
    return QVariant();
  return wavelist[index.row()];
}

namespace {

constexpr const char* kIgorImportNib = "DialogAdImportFromIgor";

WindowNS* buildIgorImportDialog(WindowControllerNS* owner) {
  using namespace adIgorImportDialog;
  auto* w = new WindowNS(QRectF(QPointF(260, 200), QSizeF(320, 360)), WindowNS::Titled);
  w->setShowsMenuBar(false);
  w->setTitle(QStringLiteral("Import from Igor"));
  auto* layout = new QVBoxLayout(w->contentView());
  layout->addWidget(new QLabel(QStringLiteral("Waves of the front graph in Igor Pro:")));
  auto* table = tagged(new QTableView, kTable);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->horizontalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->verticalHeader()->hide();
  layout->addWidget(table);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* cancel = tagged(new QPushButton(QStringLiteral("Cancel")), kCancel);
  auto* ok = tagged(new QPushButton(QStringLiteral("OK")), kOK);
  ok->setDefault(true);
  setControlActionNS(cancel, "action:", owner);
  setControlActionNS(ok, "action:", owner);
  row->addWidget(cancel);
  row->addWidget(ok);
  layout->addLayout(row);
  return w;
}

// The waves read into a record of the Igor transfer, then its header and samples into the
// window (the A/D windows are records of their own kind).
statusT adTakeIgorWaves(AdDialogOffline& window, const std::vector<QString>& names) {
  AdIgor record;
  if (statusT status = record.importWaves(names)) return status;
  // The waves went to the correlation-curve import: no samples, no window.
  if (!record.databuf_valid) return 0;
  std::vector<uint8_t> header(sizeof(AdConvHeader), 0);
  record.putHeader(reinterpret_cast<ElOpHeader*>(header.data()));
  if (statusT status = window.getHeader(reinterpret_cast<const ElOpHeader*>(header.data()))) return status;
  window.samples = record.samples;
  if (window.samples.count() != record.samples.count()) return kErrNoMemory;
  window.setDataLoaded(record.databuf_valid);
  window.setDisplayRange(0, window.duration);
  return 0;
}

}  // namespace

statusT importAdFromIgor() {
  return importAdFromIgorWith([](dialogT& d) { return d.runModalLoop(false); });
}

statusT importAdFromIgorWith(const std::function<int64_t(dialogT&)>& pass, AdDialogOffline** opened) {
  using namespace adIgorImportDialog;
  if (opened) *opened = nullptr;
  if (!igorHost().isInstalled() || !igorHost().answers()) return igorNotFound();
  QStringList waves;
  if (statusT status = igorWaveNamesOfTopGraph(&waves)) return status;
  if (waves.isEmpty()) return errorMessage("No wave in Igor!");
  static bool registered = false;
  if (!registered) {
    registered = true;
    nibNS::registerNib(QString::fromLatin1(kIgorImportNib), buildIgorImportDialog);
  }
  std::vector<QString> picked;
  {
    dialogT d(kIgorImportNib);
    if (!d.isOpen()) return kErrGeneral;
    auto* table = qobject_cast<QTableView*>(d.viewWithTag(kTable));
    if (!table) return kErrGeneral;
    ImportIgorWaveTableController list(waves);
    table->setModel(&list);
    d.show();
    for (;;) {
      const int64_t item = pass(d);
      if (item == kCancel) {
        table->setModel(nullptr);
        return kErrCancel;
      }
      if (item == kOK) break;
    }
    // The selected rows in row order, whatever order they were picked in.
    QModelIndexList rows = table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& r : rows)
      if (r.row() >= 0 && r.row() < waves.size()) picked.push_back(waves[r.row()]);
    table->setModel(nullptr);
  }
  auto* window = new AdDialogOffline(true, true);
  statusT status = window->openSidePanels();
  if (status == 0) status = adTakeIgorWaves(*window, picked);
  if (status != 0 || !window->databuf_valid) {
    delete window;
    return status;
  }
  window->setWindowTitle(window->dataIDString());
  window->saveNeededFlag = true;
  window->updateLegend(true);
  window->show();
  if (opened) *opened = window;
  return 0;
}
