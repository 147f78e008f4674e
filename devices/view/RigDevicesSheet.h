#pragma once
// The sheet that sets up the rig: one line per kind of device the program drives, naming the
// serial port it hangs on (a port of the machine from the list, a path typed in, or "none"), and
// OK and Cancel.

#include <QDialog>
#include <QStringList>

class QComboBox;
class QPushButton;

class RigDevicesSheet : public QDialog {
public:
    // `ports`: the stored port of each kind (empty: none); `available`: the machine's ports.
    RigDevicesSheet(const QStringList& ports, const QStringList& available, QWidget* parent = nullptr);
    // The port of each kind as chosen (empty for "none").
    QStringList ports() const;
    QList<QComboBox*> choosers;  // one a kind, in the kinds' order
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

// Runs the sheet over `parent` on the stored ports; on OK stores the chosen ports and gives them
// in `ports`. True when confirmed.
bool askRigDevicePorts(QWidget* parent, QStringList* ports);
