#pragma once
// File > Import > "from Igor": the waves of Igor Pro's front graph listed in the dialog
// "DialogAdImportFromIgor"; the picked ones become the channels of one sweep in a new off-line
// A/D window.

#include "core/qvStatus.h"

#include <QAbstractListModel>
#include <QStringList>

#include <functional>

class AdDialogOffline;
class dialogT;

// The wave list of the dialog's table: one column, row r showing name r.
class ImportIgorWaveTableController : public QAbstractListModel {
 public:
  explicit ImportIgorWaveTableController(const QStringList& names, QObject* parent = nullptr)
      : QAbstractListModel(parent), wavelist(names) {}
  QStringList wavelist;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// 0 when the new window shows the waves; 266 "Igor Pro is not found in this computer." or
// "No wave in Igor!"; 257 after Cancel; else the import's status (the new window closed).
statusT importAdFromIgor();
// The same with one pass of the dialog's item loop given (answering the item: 1 OK, 4 Cancel);
// `opened` receives the new window when there is one.
statusT importAdFromIgorWith(const std::function<int64_t(dialogT&)>& pass, AdDialogOffline** opened = nullptr);

// Tags of the dialog.
namespace adIgorImportDialog {
enum : int64_t { kOK = 1, kTable = 3, kCancel = 4 };
}
