#pragma once
// The program as `main` starts it: the shell's hooks, the application delegate and its launch,
// done once for the whole test run. What the program says to the user in alerts is kept for the
// tests to read (the alert is answered with its default button).

#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

class BioImageDialog;
class qvrn_cocoa;
class windowT;

namespace startedProgram {

qvrn_cocoa& delegate();
// The alerts shown since the last call, oldest first.
QStringList takeAlerts();
// The first action of the program's menus with this text, or null.
class QAction* menuItem(const QString& text);
// The same item validated for the key window, as the menu bar does before it shows its menu (an
// earlier test's window may have left it in another state), or null.
class QAction* validatedMenuItem(const QString& text);
// The panel window of a camera panel, or null.
windowT* cameraPanelWindow(BioImageDialog* panel);

} // namespace startedProgram
