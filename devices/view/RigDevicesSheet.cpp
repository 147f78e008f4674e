#include "devices/view/RigDevicesSheet.h"

#include "devices/RigDevices.h"
#include "devices/SerialPort.h"
#include "devices/view/dialogButtons.h"

#include <QComboBox>
#include <QFormLayout>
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
    addCancelOkRow(this, layout, &ok, &cancel);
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
    // A window of its own, modal for the whole program, and not a child of the window it is asked
    // over: that window may close while the sheet is up (the about box does after its time) and
    // would take the sheet with it, freeing a dialog that lives on this stack.
    RigDevicesSheet sheet(storedRigDevicePorts(), listSerialDevices(), nullptr);
    if (parent)
        sheet.move(parent->frameGeometry().center() - sheet.rect().center());
    if (sheet.exec() != QDialog::Accepted)
        return false;
    *ports = sheet.ports();
    storeRigDevicePorts(*ports);
    return true;
}
