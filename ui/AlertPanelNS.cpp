#include "ui/AlertPanelNS.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

bool runAlertPanelNS(const AlertRequest& request)
{
    QMessageBox box;
    switch (request.style) {
    case AlertStyle::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case AlertStyle::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertStyle::informational:
        box.setIcon(QMessageBox::Information);
        break;
    }
    box.setWindowTitle(QApplication::applicationDisplayName());
    // The text comes from anywhere (file names, error texts): shown as it is, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    QPushButton* ok = box.addButton(QStringLiteral("Ok"), QMessageBox::AcceptRole);
    QPushButton* cancel = request.withCancel ? box.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole) : nullptr;
    QPushButton* help = request.helpAnchor.isEmpty() ? nullptr : box.addButton(QMessageBox::Help);
    box.setDefaultButton(ok);
    if (cancel)
        box.setEscapeButton(cancel);
    for (;;) {
        box.exec();
        // The help button opens the manual page and leaves the alert up, as the Mac's does.
        if (help && box.clickedButton() == help) {
            AlertHelpNS(request.helpAnchor).alertShowHelp();
            continue;
        }
        return cancel && box.clickedButton() == cancel;
    }
}

void installAlertPanelNS()
{
    setAlertHandler(runAlertPanelNS);
    setBeepHandler([] { QApplication::beep(); });
}
