#include "sequence/core/view/SeqImageRoiDialogs.h"

#include "sequence/core/SeqImageRoiText.h"
#include "core/qvStatus.h"
#include "platform/gui/WindowPlacementNS.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QGuiApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const int kRoiTableColumns[] = {SeqImageRoiTable::kColour, SeqImageRoiTable::kNumber, SeqImageRoiTable::kLeft,
                                SeqImageRoiTable::kTop,    SeqImageRoiTable::kRight,  SeqImageRoiTable::kBottom,
                                SeqImageRoiTable::kWidth,  SeqImageRoiTable::kHeight};

// The colour column: each cell a filled circle of 9 x 9 points in the ROI's colour, in the middle
// of the cell (an icon would sit at its left edge), over the cell's own background.
class RoiColourDotDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kColourRole = Qt::UserRole + 1;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem cell(option);
        initStyleOption(&cell, index);
        const QWidget* widget = cell.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
        const QColor colour = index.data(kColourRole).value<QColor>();
        if (!colour.isValid())
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colour);
        const QPointF centre = QRectF(option.rect).center();
        painter->drawEllipse(QRectF(centre.x() - 4.5, centre.y() - 4.5, 9, 9));
        painter->restore();
    }
};

QColor roiTableColour(const RGBColor& c)
{
    return QColor::fromRgbF(c.red / 65535.0f, c.green / 65535.0f, c.blue / 65535.0f);
}

} // namespace

QPushButton* addRoiDialogButtons(QDialog* dialog, QBoxLayout* layout)
{
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setDefault(true);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(ok);
    layout->addLayout(buttons);
    return ok;
}

namespace {

// One of the small number dialogs: a spin box per field, named by its control tag.
QSpinBox* roiNumberField(QDialog* d, QFormLayout* form, int tag, const QString& label, int value)
{
    auto* box = new QSpinBox(d);
    box->setObjectName(QString::number(tag));
    box->setRange(-1000000, 1000000);
    box->setValue(value);
    form->addRow(label, box);
    return box;
}

int runRoiNumberDialog(QDialog& d, const std::function<int(QDialog&)>& answer)
{
    return answer ? answer(d) : d.exec();
}

} // namespace

bool runRoiIdDialog(int32_t current, int32_t* typed, QWidget* parent, const std::function<int(QDialog&)>& answer)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("DialogSeqImageRoiID"));
    d.setWindowTitle(QStringLiteral("Show ROI ID"));
    auto* layout = new QVBoxLayout(&d);
    auto* form = new QFormLayout;
    QSpinBox* size = roiNumberField(&d, form, 5, QStringLiteral("font size"), current);
    layout->addLayout(form);
    addRoiDialogButtons(&d, layout);
    if (runRoiNumberDialog(d, answer) != QDialog::Accepted)
        return false;
    *typed = size->value();
    return true;
}

bool runClickPlaceDialog(vec2<int> current, vec2<int>* typed, QWidget* parent, const std::function<int(QDialog&)>& answer)
{
    QDialog d(parent);
    d.setObjectName(QStringLiteral("DialogClickPlaceRoi"));
    d.setWindowTitle(QStringLiteral("Click to place a ROI"));
    auto* layout = new QVBoxLayout(&d);
    auto* form = new QFormLayout;
    QSpinBox* w = roiNumberField(&d, form, 5, QStringLiteral("width"), current.x);
    QSpinBox* h = roiNumberField(&d, form, 7, QStringLiteral("height"), current.y);
    layout->addLayout(form);
    addRoiDialogButtons(&d, layout);
    if (runRoiNumberDialog(d, answer) != QDialog::Accepted)
        return false;
    *typed = vec2<int>(w->value(), h->value());
    return true;
}

RoiColourPicker& roiColourPicker()
{
    static RoiColourPicker picker = [](const RGBColor& current, RGBColor* chosen) {
        const QColor c = QColorDialog::getColor(
            QColor::fromRgbF(current.red / 65535.0f, current.green / 65535.0f, current.blue / 65535.0f));
        if (!c.isValid())
            return false;
        *chosen = RGBColor{uint16_t(c.red() * 257), uint16_t(c.green() * 257), uint16_t(c.blue() * 257)};
        return true;
    };
    return picker;
}

RoiTableDialog::RoiTableDialog(SeqImage* seq, QWidget* parent)
    : QDialog(parent), seq_(seq), model_(std::make_unique<SeqImageRoiTable>(seq))
{
    setWindowTitle(QStringLiteral("Edit ROIs"));
    auto* layout = new QVBoxLayout(this);
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("100"));
    table_->setColumnCount(8);
    table_->setHorizontalHeaderLabels({QString(), QStringLiteral("#"), QStringLiteral("left"), QStringLiteral("top"),
                                       QStringLiteral("right"), QStringLiteral("bottom"), QStringLiteral("width"),
                                       QStringLiteral("height")});
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setItemDelegateForColumn(0, new RoiColourDotDelegate(table_));
    layout->addWidget(table_);
    auto* buttons = new QHBoxLayout;
    const struct {
        int number;
        const char* title;
    } items[] = {{4, "Add"}, {5, "Remove"}, {110, "Copy"}, {111, "Paste"}, {102, "Cancel"}, {101, "OK"}};
    for (const auto& it : items) {
        auto* b = new QPushButton(QString::fromLatin1(it.title), this);
        b->setObjectName(QString::number(it.number));
        b->setAutoDefault(it.number == 101);
        buttons->addWidget(b);
        const int number = it.number;
        connect(b, &QPushButton::clicked, this, [this, number] {
            switch (number) {
            case 4:
                model_->addRoi();
                reload();
                break;
            case 5: {
                std::vector<int64_t> rows;
                for (const QModelIndex& i : table_->selectionModel()->selectedRows())
                    rows.push_back(i.row());
                model_->removeRows(rows);
                reload();
                break;
            }
            case 110:
                QGuiApplication::clipboard()->setText(model_->copyText());
                break;
            case 111: {
                // The program's format dialog; without one, the remembered format whole.
                RoiImportFormatChooser choose = roiTextPasteboard().chooseFormat;
                if (!choose)
                    choose = [](int*, bool* perFrame, bool) {
                        *perFrame = false;
                        return true;
                    };
                const statusT st = roiSetPasteTextFrom(seq_, QGuiApplication::clipboard()->text(), choose);
                if (st == 0) {
                    if (redrawImage)
                        redrawImage();
                    reload();
                } else if (st != kErrCancel) {
                    alertErrorCode(st);
                }
                break;
            }
            case 101: accept(); break;   // done() keeps the edits
            case 102: reject(); break;   // done() restores the backup
            default: break;
            }
        });
    }
    layout->addLayout(buttons);
    model_->redrawImage = [this] {
        if (redrawImage)
            redrawImage();
    };
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || !item)
            return;
        bool ok = false;
        const int v = item->text().trimmed().toInt(&ok);
        const int col = kRoiTableColumns[item->column()];
        if (ok)
            model_->setValue(col, item->row(), v);
        reload();
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this, &RoiTableDialog::cellDoubleClicked);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& added, const QItemSelection&) {
                if (!filling_)
                    model_->selectRow(rowSelectedLast(added));
            });
    reload();
    // Right of the image window, whose ROIs it lists while they are drawn there.
    if (parent)
        placementNS::placeDialogBeside(this, parent->window(), 0);
}

RoiTableDialog::~RoiTableDialog() = default;

QPushButton* RoiTableDialog::item(int number) const
{
    return findChild<QPushButton*>(QString::number(number));
}

void RoiTableDialog::reload()
{
    filling_ = true;
    const int64_t n = model_->rowCount();
    table_->setRowCount(int(n));
    for (int r = 0; r < int(n); ++r) {
        for (int c = 0; c < 8; ++c) {
            auto* it = new QTableWidgetItem;
            if (c == 0)
                it->setData(RoiColourDotDelegate::kColourRole, roiTableColour(seqImageRoiColor(seq_, r)));
            else
                it->setText(model_->text(kRoiTableColumns[c], r));
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            if (c >= 2)
                flags |= Qt::ItemIsEditable;
            it->setFlags(flags);
            table_->setItem(r, c, it);
        }
    }
    table_->clearSelection();
    if (seq_ && seq_->activeRoi >= 0 && seq_->activeRoi < n) {
        table_->selectRow(seq_->activeRoi);
        table_->scrollToItem(table_->item(seq_->activeRoi, 0));
    }
    filling_ = false;
}

int RoiTableDialog::rowSelectedLast(const QItemSelection& added) const
{
    const QItemSelectionModel* sm = table_->selectionModel();
    if (!sm->hasSelection())
        return -1;
    // With several rows selected, the active ROI is the row picked last (clicked, or reached
    // with the keys), not the topmost one.
    int highestAdded = -1;
    const int current = table_->currentRow();
    for (const QItemSelectionRange& range : added)
        for (int r = range.top(); r <= range.bottom(); ++r)
            if (sm->isRowSelected(r)) {
                if (r == current)
                    return r;
                highestAdded = std::max(highestAdded, r);
            }
    if (highestAdded >= 0)
        return highestAdded;
    // Rows only left the selection: the active ROI stays while its row is selected.
    if (seq_ && seq_->activeRoi >= 0 && sm->isRowSelected(seq_->activeRoi))
        return seq_->activeRoi;
    const QModelIndexList rows = sm->selectedRows();
    int highest = -1;
    for (const QModelIndex& i : rows)
        highest = std::max(highest, i.row());
    return highest;
}

void RoiTableDialog::cellDoubleClicked(int row, int column)
{
    if (column == 0) {
        RGBColor chosen;
        if (roiColourPicker()(seqImageRoiColor(seq_, row), &chosen))
            seqImageSetRoiColor(seq_, row, chosen);
        reload();
        if (redrawImage)
            redrawImage();
        return;
    }
    if (QTableWidgetItem* it = table_->item(row, column))
        table_->editItem(it);
}

void RoiTableDialog::done(int r)
{
    // Closing the window counts as Cancel.
    if (r != QDialog::Accepted)
        model_->cancel();
    else
        model_->accept();
    QDialog::done(r);
}

void RoiTableDialog::finish() { model_->finish(); }

int runRoiTableDialog(SeqImage* seq, QWidget* parent, const std::function<void()>& redrawImage)
{
    RoiTableDialog d(seq, parent);
    d.redrawImage = redrawImage;
    d.exec();
    d.finish();
    return 0;
}

TrackRoisDialog::TrackRoisDialog(const TrackRoisSettings& s, int64_t channelCount, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Track ROIs"));
    auto* layout = new QVBoxLayout(this);
    fromFirst = new QCheckBox(QStringLiteral("from the first frame"), this);
    fromFirst->setChecked(s.fromFirstFrame);
    layout->addWidget(fromFirst);
    auto* chans = new QHBoxLayout;
    for (int c = 0; c < 4; ++c) {
        channel[c] = new QCheckBox(QStringLiteral("ch %1").arg(c + 1), this);
        channel[c]->setChecked(s.channel[c]);
        channel[c]->setObjectName(QString::number(10 + c));
        // Channels 2 to 4 dimmed when the image has fewer.
        channel[c]->setEnabled(c == 0 || channelCount > c);
        chans->addWidget(channel[c]);
    }
    layout->addLayout(chans);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("search width"), this));
    searchWidth = new QSpinBox(this);
    searchWidth->setObjectName(QStringLiteral("100"));
    searchWidth->setRange(0, 10000);
    searchWidth->setValue(s.searchWidth);
    row->addWidget(searchWidth);
    method = new QComboBox(this);
    method->addItems({QStringLiteral("covariance"), QStringLiteral("normalized correlation")});
    method->setCurrentIndex(s.method == 0 ? 0 : 1);
    row->addWidget(method);
    layout->addLayout(row);
    addRoiDialogButtons(this, layout);
    // Left of the image window, whose content the ROIs follow while the tracking shows it.
    if (parent)
        placementNS::placeDialogBeside(this, parent->window(), 2);
}

TrackRoisSettings TrackRoisDialog::settings() const
{
    TrackRoisSettings s;
    s.fromFirstFrame = fromFirst->isChecked();
    for (int c = 0; c < 4; ++c)
        s.channel[c] = channel[c]->isChecked();
    s.searchWidth = searchWidth->value();
    s.method = method->currentIndex();
    return s;
}

int trackRoisCommand(SeqImage* seq, QWidget* parent, const std::function<void(int64_t)>& showFrame,
                     const std::function<int(TrackRoisDialog&)>& answer)
{
    if (!seq)
        return kErrGeneral;
    const TrackRoisSettings stored = loadTrackRoisSettings();
    TrackRoisDialog d(stored, seq->channelCount(), parent);
    const int r = answer ? answer(d) : d.exec();
    if (r != QDialog::Accepted)
        return kErrCancel;
    const TrackRoisSettings s = d.settings();
    storeTrackRoisSettings(s);
    const int64_t start = s.fromFirstFrame ? 0 : seq->currentFrame;
    seqImageTrackRois(seq, start, trackRoisChannelMask(s, seq->channelCount()), s.searchWidth, s.method, showFrame);
    return 0;
}

bool addRoiContextItems(QMenu* menu, SeqImage* seq, const SeqImageRoiEditor& hit, const RoiContextHost& host)
{
    const std::vector<RoiContextItem> items = roiContextItems(seq, hit, host.ratioDisplay);
    for (const RoiContextItem& it : items) {
        if (it.tag == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(it.title);
        a->setData(it.tag);
        a->setEnabled(it.enabled);
        const int32_t tag = it.tag;
        // The action acts on the ROI hit when the menu opened, not where the mouse is later.
        QObject::connect(a, &QAction::triggered, menu, [seq, hit, tag, host] {
            const statusT st = roiContextAction(seq, hit, tag, host);
            // 270: the tag belongs to the option menu, which handles it itself.
            if (st != 0 && st != kErrNotSupported)
                alertErrorCode(st);
        });
    }
    return !items.empty();
}
