// The Igor export dialog of a sequence, as a user reaches it from File › Export › to Igor/E: its
// "Note Options..." button opens the image note's format dialog and its "Picture Options..."
// button the picture options of the exported image, each closed by Cancel, and Cancel then
// ends the export without a file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractButton>
#include <QDir>

using namespace journey;

namespace qvj_journeysIgorExportOptionButtons {

// The journeys of every file are compiled together: the helpers have a namespace of their own.
namespace igorExportOptionButtons {

bool enabledOnMain(const QString& dialog, int tag)
{
    return onMain([dialog, tag] {
        QWidget* c = control(dialog, tag);
        return c && c->isEnabled();
    });
}

} // namespace igorExportOptionButtons

using namespace igorExportOptionButtons;

JOURNEY(igor_export_note_and_picture_option_buttons_open_their_dialogs)
{
    const QString cell = journeySteps::writeCellPicture();
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({cell});
    waitFor(QStringLiteral("the 50 x 40 picture"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->fullRect.s.x == 50 && im->fullRect.s.y == 40;
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("cell.tif"));
    const QString dialog = journeySteps::openIgorExport();
    step(QStringLiteral("the export dialog: ") + dialog);
    // As offered: the image as its window's picture, in a layout with the note.
    check(enabledOnMain(dialog, 13), QStringLiteral("Note Options... is offered"));
    check(enabledOnMain(dialog, 14), QStringLiteral("Picture Options... is offered"));

    const QString note = QStringLiteral("Image note format");
    click(dialog, 13);
    waitWindow(note);
    click(note, 2);
    waitWindowGone(note);
    waitDialogTakesInput(dialog);

    const QString picture = QStringLiteral("Picture options");
    click(dialog, 14);
    waitWindow(picture);
    click(picture, QStringLiteral("Cancel"));
    waitWindowGone(picture);
    waitDialogTakesInput(dialog);

    // The export dialog is still up and ends with its own Cancel: no folder is asked for.
    check(onMain([dialog] { return window(dialog) != nullptr; }), QStringLiteral("the export dialog stays open"));
    click(dialog, 2);
    waitWindowGone(dialog);
    check(!QDir(folder() + QStringLiteral("/igor")).exists(), QStringLiteral("nothing exported"));
    quit();
}

} // namespace qvj_journeysIgorExportOptionButtons
