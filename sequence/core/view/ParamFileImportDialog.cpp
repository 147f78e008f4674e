#include "sequence/core/view/ParamFileImportDialog.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

ParamFileImportDialog::ParamFileImportDialog(ExternalPrefFile* file, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Select Image parameter file."));
    tree_ = new QTreeWidget;
    tree_->setHeaderLabels({tr("parameter")});
    if (file)
        for (SeqParam& p : file->params)
            addItems(p, nullptr);
    tree_->expandAll();
    connect(tree_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (syncing_)
            return;
        const auto it = entries_.find(item);
        if (it == entries_.end())
            return;
        seqParamSetChosen(it->second, item->checkState(0) == Qt::Checked);
        sync();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* v = new QVBoxLayout(this);
    v->addWidget(tree_);
    v->addWidget(buttons);
    sync();
}

void ParamFileImportDialog::addItems(SeqParam& p, QTreeWidgetItem* parentItem)
{
    auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(tree_);
    // An entry split from another (the ROI parts of the image parameters) is keyed by its name
    // and shows its title.
    item->setText(0, p.value.isEmpty() ? p.name : p.value);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    entries_[item] = &p;
    for (SeqParam& c : p.children)
        addItems(c, item);
}

QTreeWidgetItem* ParamFileImportDialog::itemOf(const SeqParam* p) const
{
    for (const auto& [item, entry] : entries_)
        if (entry == p)
            return item;
    return nullptr;
}

void ParamFileImportDialog::sync()
{
    syncing_ = true;
    for (const auto& [item, entry] : entries_) {
        const int state = seqParamDisplayState(*entry);
        item->setCheckState(0, state == 1 ? Qt::Checked : state == -1 ? Qt::PartiallyChecked : Qt::Unchecked);
        item->setDisabled(!seqParamBoxEnabled(*entry));
    }
    syncing_ = false;
}

namespace {

QString paramFileAsk(const QString& folder, QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QObject::tr("Select Image parameter file."), folder,
                                        QObject::tr("Parameter files (*.qvprm)"));
}

} // namespace

statusT readParamFileForImport(ExternalPrefFile* file, const QString& path, const ParamFileNamer& namer, bool withTicks)
{
    if (!file)
        return kErrGeneral;
    const statusT st = file->read(QUrl::fromLocalFile(path), namer, withTicks);
    if (withTicks)
        seqParamPruneUntitled(file);
    return st;
}

bool chooseParamFileEntries(ExternalPrefFile* file, const QString& folder, QWidget* parent, const ParamFileNamer& namer)
{
    const QString path = paramFileAsk(folder, parent);
    if (path.isEmpty() || !file)
        return false;
    readParamFileForImport(file, path, namer, true);
    ParamFileImportDialog d(file, parent);
    return d.exec() == QDialog::Accepted;
}

bool chooseParamFile(ExternalPrefFile* file, const QString& folder, QWidget* parent, const ParamFileNamer& namer)
{
    const QString path = paramFileAsk(folder, parent);
    if (path.isEmpty() || !file)
        return false;
    readParamFileForImport(file, path, namer, false);
    return true;
}
