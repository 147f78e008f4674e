#pragma once
// The dialog that asks the user for a server address when neither the given address, a server
// found by discovery nor this machine answered: an address field (tag 6), OK (item 1) and
// Cancel (item 2).

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;

class SocketCommanderDialog : public QDialog {
public:
    explicit SocketCommanderDialog(QWidget* parent = nullptr);
    QLineEdit* address = nullptr;  // tag 6
    QPushButton* ok = nullptr;     // item 1
    QPushButton* cancel = nullptr; // item 2
};

// Runs the dialog modally (or `answer`, given in tests, in its place) and answers the text typed,
// trimmed; empty for Cancel or an empty field. The commander's connectDialog takes it as its
// askAddress.
QString askServerAddress(QWidget* parent, const std::function<int(SocketCommanderDialog&)>& answer = {});

// Makes the dialog the photon-counting link's way of asking for the server's address
// (setSpcAddressAsker), over the program's front window.
void installSpcAddressDialog();
