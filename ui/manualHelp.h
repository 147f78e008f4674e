#pragma once
// The Help road of a dialog made with a button box: a Help button that opens the dialog's page
// of the manual ("imaging.html#linecompress" ...) in the desktop's browser.

#include <QString>

class QDialogButtonBox;
class QPushButton;
class QWidget;

// Adds the Help button to the box (its standard Help role, so it stands apart from OK and
// Cancel and does not close the dialog); its click opens the anchor. Answers the button.
QPushButton* addManualHelpButton(QDialogButtonBox* buttons, const QString& anchor);

// A Help button of its own, for dialogs laid out without a button box: its click opens the anchor.
QPushButton* makeManualHelpButton(QWidget* parent, const QString& anchor);
