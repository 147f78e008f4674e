#pragma once
// The position-name sheet of a device element ("DeviceElementConfig"): a table of the element's
// positions, their numbers and their names, the names editable, with OK and Cancel. Shown as a
// window-modal sheet on the parent window when there is one.

#include "devices/DeviceElement.h"

#include <QDialog>

class QTableWidget;
class QWidget;

class PositionNameSheet : public QDialog {
public:
    PositionNameSheet(DeviceElement& element, QWidget* parent = nullptr);
    QTableWidget* table() const { return table_; }

private:
    DeviceElement& element_;
    QTableWidget* table_;
    bool filling_ = false;
};

// Installs the sheet as the device elements' `positionNameSheet` (once at start-up).
void installPositionNameSheet();
