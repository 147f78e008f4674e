#include "devices/view/SocketCommanderDialog.h"

#include "devices/SpcSlave.h"
#include "devices/view/dialogButtons.h"

#include <QApplication>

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
    addCancelOkRow(this, layout, &ok, &cancel);
    cancel->setObjectName(QStringLiteral("2"));
    ok->setObjectName(QStringLiteral("1"));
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
