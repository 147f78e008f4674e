#pragma once
// A control's action and target: when the control is used (a button clicked, a pop-up item
// chosen, Return in a text field, a slider moved, a tab chosen, a cell of a radio matrix
// clicked), the named action is sent with the control as sender, to the target or, with a
// null target, up the responder chain (ApplicationNS::sendAction).
//
// Radio matrices are widgets with the property "qvMatrix" whose cells are buttons; the matrix
// is the sender. A matrix that keeps its cells in a button group of its own sends for cells
// added after the action was set too. Calling again changes the action and target; the signal is connected once.
#include <QByteArray>

class QObject;
class QWidget;

void setControlActionNS(QWidget* control, const char* action, QObject* target = nullptr);
QByteArray controlActionNS(const QWidget* control);
// Sends the control's action now, as if it had been used; false when nobody performed it.
bool sendControlActionNS(QWidget* control);
