#include "devices/view/SocketCommanderDialog.h"

#include "devices/SpcSlave.h"

#include <QApplication>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SocketCommanderDialog::SocketCommanderDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Server address"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("No server answered. Server name or address:"), this));
    address = new QLineEdit(this);
    address->setObjectName(QStringLiteral("6"));
    layout->addWidget(address);
    auto* row = new QHBoxLayout;
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString askServerAddress(QWidget* parent, const std::function<int(SocketCommanderDialog&)>& answer)
{
    SocketCommanderDialog d(parent);
    const int r = answer ? answer(d) : d.exec();
    if (r != QDialog::Accepted)
        return QString();
    return d.address->text().trimmed();
}

void installSpcAddressDialog()
{
    setSpcAddressAsker([] { return askServerAddress(QApplication::activeWindow()); });
}
