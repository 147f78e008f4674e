#include "ephys/data/view/ElOpDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

SelectPacketDialog::SelectPacketDialog(const listT<ElOp::ElopPacketInfo>& packets, int64_t selectedRow, bool single,
                                       QWidget* parent)
    : QDialog(parent) {
  setObjectName("DialogElOpSelectPacket");
  setWindowTitle("Select packets");
  auto* layout = new QVBoxLayout(this);
  table_ = new QTableWidget(int(std::min<int64_t>(packets.count(), INT32_MAX)), 1, this);
  table_->setProperty("tag", 4);
  table_->horizontalHeader()->setVisible(false);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->setVisible(false);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
  for (int i = 0; i < table_->rowCount(); ++i) {
    const ElOp::ElopPacketInfo* info = packets.elementAt(i);
    const QString text = QString::fromUtf8(info->text, qsizetype(strnlen(info->text, sizeof info->text)));
    table_->setItem(i, 0, new QTableWidgetItem(text));
  }
  if (selectedRow >= 0 && selectedRow < table_->rowCount()) {
    table_->selectRow(int(selectedRow));
    table_->scrollToItem(table_->item(int(selectedRow), 0));
  }
  layout->addWidget(table_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  selectAll_ = buttons->addButton("Select All", QDialogButtonBox::ActionRole);
  selectAll_->setProperty("tag", 5);
  selectAll_->setVisible(!single);
  connect(selectAll_, &QPushButton::clicked, table_, &QTableWidget::selectAll);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(420, 360);
}

std::vector<int64_t> SelectPacketDialog::selectedRows() const {
  std::vector<int64_t> rows;
  for (const QModelIndex& i : table_->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

statusT runSelectPacketDialog(const listT<ElOp::ElopPacketInfo>& packets, int64_t selectedRow, bool single,
                              std::vector<int64_t>* rows) {
  SelectPacketDialog dialog(packets, selectedRow, single);
  if (dialog.exec() != QDialog::Accepted) return kErrCancel;
  *rows = dialog.selectedRows();
  return 0;
}

ElOpSaveAsPanel::ElOpSaveAsPanel(const ElOpSavePanelRequest& request, std::function<QString(const QString&)> autoName,
                                 QWidget* parent)
    : QFileDialog(parent), autoNameOf_(std::move(autoName)) {
  setObjectName("ViewElOpSaveAs");
  // The non-native dialog carries the accessory; it never asks about replacing a file, because
  // the record layer asks whether to append instead.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setOption(QFileDialog::DontConfirmOverwrite, true);
  setAcceptMode(QFileDialog::AcceptSave);
  setFileMode(QFileDialog::AnyFile);
  setLabelText(QFileDialog::Accept, request.prompt);
  setWindowTitle(request.message);
  if (!request.directory.isEmpty()) setDirectory(request.directory);
  selectFile(request.name);
  setNameFilter(request.allowedType.isEmpty() ? QString("*") : QString("*.%1").arg(request.allowedType));
  // The record's own extension is the one type offered: a name typed without one gets it.
  if (!request.allowedType.isEmpty()) setDefaultSuffix(request.allowedType);
  auto* accessory = new QWidget(this);
  auto* row = new QHBoxLayout(accessory);
  row->setContentsMargins(0, 0, 0, 0);
  autoName_ = new QPushButton("auto name", accessory);
  compress_ = new QCheckBox("compress", accessory);
  compress_->setEnabled(request.compressEnabled);
  compress_->setChecked(request.compress);
  row->addWidget(autoName_);
  row->addWidget(compress_);
  row->addStretch(1);
  if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(accessory, grid->rowCount(), 0, 1, -1);
  connect(autoName_, &QPushButton::clicked, this, [this] {
    if (!autoNameOf_) return;
    const QString name = autoNameOf_(directory().absolutePath());
    if (auto* edit = findChild<QLineEdit*>("fileNameEdit")) edit->setText(name);
    selectFile(name);
  });
}

void ElOpSaveAsPanel::answer(ElOpSavePanelAnswer* out) const {
  // A name typed with its folder names the file in that folder, not in the folder shown.
  const QStringList files = selectedFiles();
  out->directory = files.isEmpty() ? directory().absolutePath() : QFileInfo(files.first()).absolutePath();
  out->fname = files.isEmpty() ? QString() : QFileInfo(files.first()).fileName();
  out->compress = compress_->isChecked();
}

void installElOpDialogs() {
  ElOp::setPacketSelectionDialog(runSelectPacketDialog);
  setElOpSavePanel([](const ElOpSavePanelRequest& request, const std::function<QString(const QString&)>& autoName,
                      ElOpSavePanelAnswer* answer) {
    ElOpSaveAsPanel panel(request, autoName);
    if (panel.exec() != QDialog::Accepted) return false;
    panel.answer(answer);
    return true;
  });
}
