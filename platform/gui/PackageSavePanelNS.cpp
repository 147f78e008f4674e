#include "platform/gui/PackageSavePanelNS.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

PackageSavePanelNS::PackageSavePanelNS(QWidget* parent, const QString& caption, const QStringList& packageSuffixes)
    : QFileDialog(parent, caption), suffixes_(packageSuffixes)
{
    setOption(QFileDialog::DontUseNativeDialog, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // The panel labels its button whenever the name, the selection or the folder changes; the
    // label is put right after it, and once more when the events of that change have run.
    const auto later = [this] {
        relabel();
        QTimer::singleShot(0, this, [this] { relabel(); });
    };
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        connect(name, &QLineEdit::textChanged, this, later);
    connect(this, &QFileDialog::currentChanged, this, later);
    connect(this, &QFileDialog::directoryEntered, this, later);
    connect(this, &QFileDialog::filterSelected, this, later);
    // The folder list (and the detail view): Qt's panel steps into any folder double-clicked
    // or activated there; for a package the filter chooses it first.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>()) {
        if (view->objectName() != QLatin1String("listView") && view->objectName() != QLatin1String("treeView"))
            continue;
        view->installEventFilter(this);
        if (view->viewport())
            view->viewport()->installEventFilter(this);
    }
}

QString PackageSavePanelNS::packageAt(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    const QString path = index.data(QFileSystemModel::FilePathRole).toString();
    return !path.isEmpty() && isPackage(path) ? QFileInfo(path).absoluteFilePath() : QString();
}

void PackageSavePanelNS::choosePackage(const QString& path)
{
    if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
    accept();
}

bool PackageSavePanelNS::eventFilter(QObject* watched, QEvent* event)
{
    if (acceptMode() != QFileDialog::AcceptSave)
        return QFileDialog::eventFilter(watched, event);
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (view && watched == view->viewport() && mouse->button() == Qt::LeftButton) {
            const QString package = packageAt(view->indexAt(mouse->position().toPoint()));
            if (!package.isEmpty()) {
                choosePackage(package);
                return true;
            }
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (view && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            const QString package = packageAt(view->currentIndex());
            if (!package.isEmpty()) {
                choosePackage(package);
                return true;
            }
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

bool PackageSavePanelNS::isPackage(const QString& path) const
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    const QString suffix = info.suffix();
    for (const QString& s : suffixes_)
        if (suffix.compare(s, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString PackageSavePanelNS::namedPackage() const
{
    // The name as typed (in the panel's folder, or a path), and as the panel completes a name
    // without a suffix with its default one. Not the list's selection, which the panel's
    // completion can leave on other entries than the name.
    const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = name ? QDir::fromNativeSeparators(name->text().trimmed()) : QString();
    if (typed.isEmpty())
        return QString();
    const QString path = QDir(directory()).absoluteFilePath(typed);
    if (isPackage(path))
        return QFileInfo(path).absoluteFilePath();
    if (QFileInfo(path).suffix().isEmpty() && !QFileInfo(path).isDir() && !defaultSuffix().isEmpty() &&
        isPackage(path + QLatin1Char('.') + defaultSuffix()))
        return QFileInfo(path + QLatin1Char('.') + defaultSuffix()).absoluteFilePath();
    return QString();
}

void PackageSavePanelNS::relabel()
{
    if (acceptMode() != QFileDialog::AcceptSave || namedPackage().isEmpty())
        return;
    auto* box = findChild<QDialogButtonBox*>();
    for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) {
            b->setText(tr("&Save"));
            b->setEnabled(true);
        }
}

void PackageSavePanelNS::accept()
{
    chosen_ = QUrl();
    const QString package = acceptMode() == QFileDialog::AcceptSave ? namedPackage() : QString();
    if (package.isEmpty()) {
        QFileDialog::accept();
        return;
    }
    if (QMessageBox::warning(this, windowTitle(),
                             tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(package).fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    chosen_ = QUrl::fromLocalFile(package);
    QDialog::accept();
}
