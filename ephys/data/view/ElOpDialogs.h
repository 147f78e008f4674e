#pragma once
// The packet-selection dialog ("DialogElOpSelectPacket") and the save-as panel with its
// accessory ("ViewElOpSaveAs") of data records, as Qt dialogs. Installing them hands them to the
// record layer (ElOp::setPacketSelectionDialog, setElOpSavePanel).

#include "ephys/data/ElOp.h"
#include "ephys/data/ElOpSaveAs.h"

#include <QDialog>
#include <QFileDialog>

#include <functional>
#include <vector>

class QTableWidget;
class QPushButton;
class QCheckBox;

// The packet list in a table (one column of row texts), the row of the current packet chosen.
// Tag 4 is the table, tag 5 the select-all button (hidden for a single choice).
class SelectPacketDialog : public QDialog {
 public:
  SelectPacketDialog(const listT<ElOp::ElopPacketInfo>& packets, int64_t selectedRow, bool single,
                     QWidget* parent = nullptr);
  QTableWidget* table() const { return table_; }
  QPushButton* selectAllButton() const { return selectAll_; }
  // The chosen rows, in row order.
  std::vector<int64_t> selectedRows() const;

 private:
  QTableWidget* table_ = nullptr;
  QPushButton* selectAll_ = nullptr;
};

// Runs the dialog modally: 0 with the rows, or 257 on Cancel.
statusT runSelectPacketDialog(const listT<ElOp::ElopPacketInfo>& packets, int64_t selectedRow, bool single,
                              std::vector<int64_t>* rows);

// The save panel: the file dialog of the platform layer (never the native one, so that it
// shows the accessory and never asks itself whether to replace a file), with the "auto name"
// button and the "compress" check box below.
class ElOpSaveAsPanel : public QFileDialog {
 public:
  ElOpSaveAsPanel(const ElOpSavePanelRequest& request, std::function<QString(const QString&)> autoName,
                  QWidget* parent = nullptr);
  QPushButton* autoNameButton() const { return autoName_; }
  QCheckBox* compressBox() const { return compress_; }
  // Fills the answer from the dialog's state.
  void answer(ElOpSavePanelAnswer* out) const;

 private:
  QPushButton* autoName_ = nullptr;
  QCheckBox* compress_ = nullptr;
  std::function<QString(const QString&)> autoNameOf_;
};

// Hands both dialogs to the record layer.
void installElOpDialogs();
