#include "devices/view/RigDevicesSheet.h"

#include "devices/RigDevices.h"
#include "devices/SerialPort.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kNoPort = QStringLiteral("none");
}

RigDevicesSheet::RigDevicesSheet(const QStringList& ports, const QStringList& available, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Rig devices"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Serial port of each device:"), this));
    auto* form = new QFormLayout;
    const auto& kinds = rigDeviceKinds();
    for (size_t i = 0; i < kinds.size(); ++i) {
        auto* box = new QComboBox(this);
        box->setEditable(true);
        box->setObjectName(QString::fromLatin1(kinds[i].key));
        box->addItem(kNoPort);
        box->addItems(available);
        const QString stored = ports.value(qsizetype(i));
        box->setCurrentText(stored.isEmpty() ? kNoPort : stored);
        form->addRow(QString::fromLatin1(kinds[i].title), box);
        choosers << box;
    }
    layout->addLayout(form);
    auto* row = new QHBoxLayout;
    cancel = new QPushButton(QStringLiteral("Cancel"), this);
    ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    row->addStretch(1);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QStringList RigDevicesSheet::ports() const
{
    QStringList out;
    for (QComboBox* box : choosers) {
        const QString t = box->currentText().trimmed();
        out << (t == kNoPort ? QString() : t);
    }
    return out;
}

bool askRigDevicePorts(QWidget* parent, QStringList* ports)
{
    RigDevicesSheet sheet(storedRigDevicePorts(), listSerialDevices(), parent);
    if (sheet.exec() != QDialog::Accepted)
        return false;
    *ports = sheet.ports();
    storeRigDevicePorts(*ports);
    return true;
}
