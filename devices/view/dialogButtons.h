#pragma once
// The row of Cancel and OK (the default) at the foot of the rig's small dialogs, wired to the
// dialog's reject and accept.

class QDialog;
class QPushButton;
class QVBoxLayout;

void addCancelOkRow(QDialog* dialog, QVBoxLayout* layout, QPushButton** ok, QPushButton** cancel);
