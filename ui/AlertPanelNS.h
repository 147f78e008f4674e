#pragma once
// The modal alert panel behind alertCritical, alertError, alertNote, alertWarning and
// alertErrorCode, and the system beep. The core layer only formats and routes alerts; the
// window layer installs these at start-up so that they become real panels.

#include "core/qvStatus.h"

// Shows one alert as a modal message box: the style's icon, the text, "Ok" as the default
// button, "Cancel" after it when asked for, and a help button when the request names a manual
// page. Answers true when "Cancel" ended it.
bool runAlertPanelNS(const AlertRequest& request);

// Installs runAlertPanelNS as the alert handler and the desktop's beep as the system beep.
void installAlertPanelNS();
