#pragma once
// Names a file in an open or save panel the way a user types it into the name field.
//
// QFileDialog::selectFile leaves the name field as it is while that field has the keyboard focus,
// which it gets once the panel's window becomes active: whether the chosen name or the proposed
// one ("untitled…") was then saved depended on how soon the window manager activated the panel.

#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>

inline void chooseInFilePanel(QFileDialog* panel, const QString& path)
{
    // The folder and, for a file that exists, its row in the list, as selectFile shows them; then
    // the name in the field, as selectFile writes it when the field has no focus.
    panel->selectFile(path);
    if (auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(QFileInfo(path).fileName());
}
