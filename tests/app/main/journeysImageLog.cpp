// Edit › Log with an image window in front writes the image's note (its memo text in the
// format Edit › "Log format..." sets) into the Log.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

using namespace journey;

namespace qvj_journeysImageLog {

// The image's note names its data ID, which a TIFF takes from its file's name, and its size as
// the journey wrote it (50 columns, 40 rows).
JOURNEY(edit_log_writes_the_front_images_note_into_the_log)
{
    const QString tif = journeySteps::writeCellPicture();
    start({tif});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cell.tif"));
    const QString before = journeySteps::logText();
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log")});
    waitFor(QStringLiteral("the image's note in the Log"), [before] {
        const QString now = journeySteps::logText();
        const QString added = now.mid(before.size());
        return added.contains(QStringLiteral("data id: cell")) && added.contains(QStringLiteral("(50 40)"));
    });
    step(QStringLiteral("the note: ") + journeySteps::logText().mid(before.size()).simplified());
    quit();
}

} // namespace qvj_journeysImageLog
