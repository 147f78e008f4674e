#include "platform/gui/ResponderNS.h"

bool ResponderNS::respondsToAction(std::string_view) const { return false; }
void ResponderNS::performAction(std::string_view, QObject*) {}
bool ResponderNS::validateMenuItem(QAction*) { return true; }
