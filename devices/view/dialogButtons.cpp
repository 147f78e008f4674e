#include "devices/view/dialogButtons.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

void addCancelOkRow(QDialog* dialog, QVBoxLayout* layout, QPushButton** ok, QPushButton** cancel)
{
    auto* row = new QHBoxLayout;
    *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    *ok = new QPushButton(QStringLiteral("OK"), dialog);
    (*ok)->setDefault(true);
    row->addStretch(1);
    row->addWidget(*cancel);
    row->addWidget(*ok);
    layout->addLayout(row);
    QObject::connect(*ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(*cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}
