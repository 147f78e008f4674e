#pragma once
// The general file chooser of the option menus, the importers and the file opener: a modal open
// panel with the chooser's accessory view below its file list and a resize grip.

#include "core/fileT.h"
#include "core/qvStatus.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <vector>

class QWidget;

// The chooser: an accessory view shown in the panel (may be null; the panel borrows it and
// gives it back to its parent afterwards) and the file chosen first.
struct FileChooser {
    QWidget* accessoryView = nullptr;
    fileT file;
};

// Runs the panel. Several items may be chosen exactly when `list` is given; each chosen item is
// then appended to it in the panel's order. `startFolder` (may be empty) is where the panel
// opens, `types` (may be empty: any) the file name extensions offered, `title`, `message` and
// `prompt` (each may be empty) the window title, the text above the list and the text of the
// confirming button. With `canChooseFolders` and not `canChooseFiles` folders are chosen. On
// success the first chosen item becomes `chooser`'s file: 0. 257 when the user cancels, the
// chooser and the list unchanged.
statusT chooseFilesPanel(FileChooser& chooser, std::vector<fileT>* list, const QUrl& startFolder,
                         const QStringList& types, const QString& title, const QString& message,
                         const QString& prompt, bool canChooseFiles, bool canChooseFolders);
