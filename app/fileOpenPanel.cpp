#include "sequence/core/SeqImageOffline.h"
#include "ui/exportSavePanel.h"
#include "image/formats/BioImageTiff.h"

#include "app/fileOpenPanel.h"

#include "core/forkIO.h"
#include "app/model/logText.h"
#include "platform/dispatch/qvDispatch.h"

#include <QCheckBox>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QFileSystemModel>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <new>
#include <thread>

namespace {

PacketListReader& packetReader()
{
    static PacketListReader r;
    return r;
}

// Disables the items the file filter refuses.
class FilterProxy : public QSortFilterProxyModel {
public:
    explicit FilterProxy(QVRNFileOpenPanel* accessory) : accessory_(accessory) {}
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QSortFilterProxyModel::flags(index);
        auto* fs = qobject_cast<QFileSystemModel*>(sourceModel());
        if (!fs)
            return f;
        const QString path = fs->filePath(mapToSource(index));
        if (!accessory_->shouldEnable(path))
            f &= ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        return f;
    }

private:
    QVRNFileOpenPanel* accessory_;
};

// A layout or a lab notebook is a folder the program opens as one document, as the desktop
// shows it: choosing one opens it, where the panel would otherwise step into it.
bool isDocumentPackage(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return false;
    const QString ext = info.suffix().toLower();
    return ext == QLatin1String("layout") || ext == QLatin1String("dizirez");
}

class PackageAwarePanel : public QFileDialog {
public:
    PackageAwarePanel()
    {
        // A double-click on a package enters it: the panel steps back out and opens it.
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& dir) {
            if (!isDocumentPackage(dir) || !isVisible())
                return;
            packages_ = {QFileInfo(dir).absoluteFilePath()};
            QMetaObject::invokeMethod(this, [this] { QDialog::accept(); }, Qt::QueuedConnection);
        });
    }
    // The packages chosen, when the choice was of packages only.
    const QStringList& packages() const { return packages_; }

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && std::all_of(files.begin(), files.end(), isDocumentPackage)) {
            packages_.clear();
            for (const QString& f : files)
                packages_ << QFileInfo(f).absoluteFilePath();
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    QStringList packages_;
};

// The file the panel has selected, whose packets the accessory lists: the current item when it is
// among the selected ones, else the first selected; "" when nothing is selected. The current
// item alone is not the selection: a Control-click that deselects a file, or Control with an
// arrow key, moves it onto a file that is not chosen.
QString selectedPanelFile(QItemSelectionModel* selection)
{
    if (!selection)
        return QString();
    const QModelIndexList rows = selection->selectedRows(0);
    if (rows.isEmpty())
        return QString();
    const QModelIndex current = selection->currentIndex();
    for (const QModelIndex& i : rows)
        if (current.isValid() && i.row() == current.row() && i.parent() == current.parent())
            return i.data(QFileSystemModel::FilePathRole).toString();
    return rows.constFirst().data(QFileSystemModel::FilePathRole).toString();
}

} // namespace

void setPacketListReader(PacketListReader reader) { packetReader() = std::move(reader); }

QString packetRowText(const PacketListEntry& e)
{
    // The record time as local "HH:MM:SS", the same text as the clock's.
    const QString time = clockTimeStringAt(e.recordUnixSec);
    return QStringLiteral("%1 %2 %3").arg(e.dataID.left(10), time, e.comment).left(127);
}

QVRNFileOpenPanel::QVRNFileOpenPanel(QFileDialog* p) : panel(p)
{
    tableview = new QTableWidget(0, 1);
    tableview->horizontalHeader()->setStretchLastSection(true);
    tableview->horizontalHeader()->hide();
    tableview->verticalHeader()->hide();
    tableview->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableview->setMinimumHeight(90);
    openAsStackButton = new QCheckBox(QStringLiteral("open as a stack"));
    messageLabel = new QLabel;
    messageLabel->setWordWrap(true);
    messageLabel->hide();
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout())) {
        const int row = grid->rowCount();
        grid->addWidget(messageLabel, row, 0, 1, grid->columnCount());
        grid->addWidget(tableview, row + 1, 0, 1, grid->columnCount());
        grid->addWidget(openAsStackButton, row + 2, 0, 1, grid->columnCount());
    } else {
        // A panel without its own layout still owns the accessory's views.
        for (QWidget* v : std::initializer_list<QWidget*>{messageLabel, tableview, openAsStackButton})
            v->setParent(panel);
    }
    timer_ = new QTimer(panel);
    timer_->setInterval(100);
    QObject::connect(timer_, &QTimer::timeout, panel, [this] { periodicAction(); });
    timer_->start();
    // A double-click on a packet row confirms the panel.
    QObject::connect(tableview, &QTableWidget::cellDoubleClicked, panel, [this](int, int) { QMetaObject::invokeMethod(panel, "accept"); });
}

QVRNFileOpenPanel::~QVRNFileOpenPanel() { waitAbort(); }

void QVRNFileOpenPanel::setMessage(const QString& text)
{
    messageLabel->setText(text);
    messageLabel->setVisible(!text.isEmpty());
}

QString QVRNFileOpenPanel::message() const { return messageLabel->text(); }

bool QVRNFileOpenPanel::shouldEnable(const QString& path) const
{
    if (!fileFilterCallback)
        return true;
    fileT f(QUrl::fromLocalFile(path));
    const QFileInfo info(path);
    uint32_t type = 0, creator = 0;
    FSRef ref;
    ref.path = path.toStdString();
    FileInfo finder;
    if (FSGetFinderInfo(&ref, &finder, nullptr, nullptr) == 0) {
        type = finder.fileType;
        creator = finder.fileCreator;
    }
    return fileFilterCallback(&f, info.isDir() ? 0 : 1, type, creator);
}

void QVRNFileOpenPanel::waitAbort()
{
    if (!creating_.load())
        return;
    abort_ = true;
    while (creating_.load())
        std::this_thread::yield();
}

void QVRNFileOpenPanel::finish()
{
    if (timer_)
        timer_->stop();
    waitAbort();
    tableview->hide();
    openAsStackButton->hide();
}

std::vector<PacketRow> QVRNFileOpenPanel::rows() const
{
    std::lock_guard<std::mutex> g(lock_);
    return list_;
}

std::vector<int> QVRNFileOpenPanel::selectedRows() const
{
    std::vector<int> out;
    for (const QModelIndex& i : tableview->selectionModel()->selectedRows())
        out.push_back(i.row());
    std::sort(out.begin(), out.end());
    return out;
}

void QVRNFileOpenPanel::panelSelectionDidChange(const QString& path)
{
    waitAbort();
    {
        std::lock_guard<std::mutex> g(lock_);
        list_.clear();
    }
    listedPath_.clear();
    reloadTable();
    if (path.isEmpty())
        return;
    setMessage(OlympusFluoviewTiff::isFluoviewTiff(QUrl::fromLocalFile(path))
                   ? QStringLiteral("To open another file for different wave image, keep pressing control key "
                                    "during opening.")
                   : QString(""));
    complete_ = false;
    // A folder, or a file that cannot be read, lists nothing; it can still be chosen.
    if (!packetReader() || !QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
        return;
    listedPath_ = QFileInfo(path).absoluteFilePath();
    creating_ = true;
    abort_ = false;
    PacketListReader reader = packetReader();
    PacketFilterFn filter = packetFilterCallback;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), [this, reader, filter, path] {
        reader(path,
               [&](const PacketListEntry& e) {
                   if (abort_)
                       return false;
                   if (filter && !filter(e.header))
                       return true;
                   const QString text = e.text.isEmpty() ? packetRowText(e) : e.text;
                   std::lock_guard<std::mutex> g(lock_);
                   try {
                       list_.push_back({e.position, text});
                   } catch (const std::bad_alloc&) {
                       return false;   // the list cannot grow: what it holds is shown
                   }
                   return true;
               },
               abort_);
        complete_ = true;
        abort_ = false;
        creating_ = false;
    });
}

void QVRNFileOpenPanel::reloadTable()
{
    const std::vector<PacketRow> r = rows();
    tableview->setRowCount(int(r.size()));
    for (int i = 0; i < int(r.size()); ++i)
        tableview->setItem(i, 0, new QTableWidgetItem(r[size_t(i)].text));
}

void QVRNFileOpenPanel::periodicAction()
{
    if (complete_.exchange(false)) {
        reloadTable();
        return;
    }
    if (creating_.load()) {
        const int rowHeight = std::max(1, tableview->verticalHeader()->defaultSectionSize());
        if (int(rows().size()) <= tableview->viewport()->height() / rowHeight)
            reloadTable();
    }
}

QString runSavePanel(const QString& proposedName, const QString& message)
{
    // It refuses the file a window was read from, before it asks to replace it.
    ExportSavePanel panel(QApplication::activeWindow(), QString(), QString(), QString());
    panel.setFileMode(QFileDialog::AnyFile);
    if (!message.isEmpty())
        panel.setLabelText(QFileDialog::FileName, message);
    panel.selectFile(proposedName);
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return QString();
    return panel.selectedFiles().constFirst();
}

statusT runFileOpenPanel(std::vector<std::unique_ptr<PacketLocation>>* list, bool single, FileFilterFn fileFilter,
                         PacketFilterFn packetFilter, bool* openAsStack, const char* message, const QUrl& startFolder)
{
    PackageAwarePanel panel;
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(single ? QFileDialog::ExistingFile : QFileDialog::ExistingFiles);
    panel.setWindowTitle(QStringLiteral("Open"));
    if (!startFolder.isEmpty())
        panel.setDirectory(startFolder.toLocalFile());
    auto accessory = std::make_unique<QVRNFileOpenPanel>(&panel);
    if (message)
        accessory->setMessage(QString::fromUtf8(message));
    accessory->fileFilterCallback = fileFilter;
    accessory->packetFilterCallback = packetFilter;
    accessory->tableview->setSelectionMode(single ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    accessory->openAsStackButton->setEnabled(openAsStack != nullptr);
    if (fileFilter)
        panel.setProxyModel(new FilterProxy(accessory.get()));
    QVRNFileOpenPanel* acc = accessory.get();
    // The list follows the files selected (the list and detail views share one selection).
    if (auto* view = panel.findChild<QAbstractItemView*>(QStringLiteral("listView")); view && view->selectionModel()) {
        QItemSelectionModel* selection = view->selectionModel();
        QObject::connect(selection, &QItemSelectionModel::selectionChanged, &panel,
                         [acc, selection] { acc->panelSelectionDidChange(selectedPanelFile(selection)); });
    }

    const int result = panel.exec();
    const std::vector<int> selected = accessory->selectedRows();
    const std::vector<PacketRow> rows = accessory->rows();
    const bool stack = accessory->openAsStackButton->isChecked();
    accessory->finish();
    if (result != QDialog::Accepted)
        return kErrCancel;
    if (openAsStack)
        *openAsStack = stack;
    const QStringList files = panel.packages().isEmpty() ? panel.selectedFiles() : panel.packages();
    // The rows' positions are those of the file listed: a file typed or chosen otherwise opens whole.
    const bool rowsOfFile = !files.isEmpty() && !acc->listedPath().isEmpty() &&
                            QFileInfo(files.first()).absoluteFilePath() == acc->listedPath();
    auto add = [&](const QString& path, int64_t position) {
        list->push_back(std::make_unique<PacketLocation>(QUrl::fromLocalFile(path), position));
    };
    if (single) {
        if (!files.isEmpty())
            add(files.first(), !rowsOfFile || selected.empty() || size_t(selected.front()) >= rows.size()
                               ? 0
                               : rows[size_t(selected.front())].position);
    } else if (files.size() > 1 || selected.empty() || !rowsOfFile) {
        for (const QString& f : files)
            add(f, 0);
    } else {
        for (int r : selected)
            if (size_t(r) < rows.size())
                add(files.first(), rows[size_t(r)].position);
    }
    return 0;
}
