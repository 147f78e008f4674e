#include "ui/AlertPanelNS.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

#include "platform/gui/ModalLoopNS.h"

bool runAlertPanelNS(const AlertRequest& request)
{
    // The program is quitting (a termination signal): nobody is left to answer, and every dialog
    // ends as its Cancel does. The text is still told, on standard error.
    if (ModalLoopNS::cancelling()) {
        std::fprintf(stderr, "Qorvane alert: %s\n", request.text.toUtf8().constData());
        std::fflush(stderr);
        return request.withCancel;
    }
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
        // Ended from outside (the quit cancelling every dialog): as its Cancel would end it.
        return cancel && box.clickedButton() != ok;
    }
}

void installAlertPanelNS()
{
    setAlertHandler(runAlertPanelNS);
    setBeepHandler([] { QApplication::beep(); });
}
