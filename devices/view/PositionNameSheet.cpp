#include "devices/view/PositionNameSheet.h"

#include "core/qvStatus.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

PositionNameSheet::PositionNameSheet(DeviceElement& element, QWidget* parent) : QDialog(parent), element_(element)
{
    setObjectName(QStringLiteral("DeviceElementConfig"));
    setWindowTitle(element.name().isEmpty() ? QStringLiteral("Position names") : element.name());
    auto* layout = new QVBoxLayout(this);
    const int rows = int(std::min<int64_t>(element.positionNameRows(), 100000));
    table_ = new QTableWidget(rows, 2, this);
    table_->setHorizontalHeaderLabels({QStringLiteral("#"), QStringLiteral("name")});
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);
    filling_ = true;
    for (int r = 0; r < rows; ++r) {
        auto* number = new QTableWidgetItem(element.positionNameCell(r, 1));
        number->setFlags(number->flags() & ~Qt::ItemIsEditable);
        table_->setItem(r, 0, number);
        table_->setItem(r, 1, new QTableWidgetItem(element.positionNameCell(r, 2)));
    }
    filling_ = false;
    connect(table_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (filling_ || item->column() != 1)
            return;
        element_.setPositionNameCell(item->row(), 2, item->text());
    });
    layout->addWidget(table_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    if (parent)
        setWindowModality(Qt::WindowModal);
}

void installPositionNameSheet()
{
    DeviceElement::positionNameSheet() = [](DeviceElement& element, QObject* parent) -> int64_t {
        PositionNameSheet sheet(element, qobject_cast<QWidget*>(parent));
        return sheet.exec() == QDialog::Accepted ? kNoErr : kErrCancel;
    };
}
