// The mask editor's box, dragged over an image window, is outlined in the mask colour while the
// button is held, and the released box is masked in that colour: reached from the image option
// menu as a user reaches it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QColor>
#include <QImage>
#include <QRadioButton>
#include <QWidget>

using namespace journey;

namespace qvj_journeysMaskBoxOutlineColour {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace maskBoxOutlineJourney {

const QString kImage = QStringLiteral("maskboxoutline.tif");

// The mask colour a run of the program starts with (32768, 0, 32768 of 65535), as the screen
// shows it.
const QRgb kPurple = qRgb(128, 0, 128);

// The pixels of the image view's row `y` from x0 to x1 shown in the mask colour (main thread
// asked); -1 without the view.
int purpleOnRow(int y, int x0, int x1)
{
    return onMain([=] {
        QWidget* v = journeySteps::imageViewport(kImage);
        if (!v)
            return -1;
        const QImage im = v->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int x = x0; x <= x1; ++x)
            n += im.pixel(x, y) == kPurple ? 1 : 0;
        return n;
    });
}

// Whether the mask editor offers box painting, chosen.
bool boxChosen()
{
    return onMain([] {
        for (QWidget* w : windows(QStringLiteral("Mask")))
            for (QRadioButton* r : w->findChildren<QRadioButton*>())
                if (r->text() == QStringLiteral("box"))
                    return r->isChecked();
        return false;
    });
}

} // namespace maskBoxOutlineJourney

using namespace maskBoxOutlineJourney;

JOURNEY(mask_box_being_dragged_is_outlined_in_the_mask_colour)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openTimeLapseTiff(kImage, 64, 48, 3);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Mask...")});
    waitWindow(QStringLiteral("Mask"));
    check(boxChosen(), QStringLiteral("the editor paints with the box"));
    const auto viewport = [] { return journeySteps::imageViewport(kImage); };
    check(purpleOnRow(8, 0, 60) == 0 && purpleOnRow(30, 0, 60) == 0, QStringLiteral("nothing purple before the drag"));

    pressMouse(viewport, QPoint(8, 8));
    moveMouse(viewport, QPoint(24, 20));
    moveMouse(viewport, QPoint(40, 30));
    waitFor(QStringLiteral("the box's top and bottom edges drawn in the mask colour"),
            [] { return purpleOnRow(8, 10, 38) == 29 && purpleOnRow(30, 10, 38) == 29; });
    check(purpleOnRow(19, 12, 36) == 0, QStringLiteral("inside the outline the image shows"));
    check(purpleOnRow(40, 0, 60) == 0, QStringLiteral("nothing purple below the box"));
    releaseMouse(viewport, QPoint(40, 30));
    waitFor(QStringLiteral("the released box masked in the mask colour"),
            [] { return purpleOnRow(19, 12, 36) == 36 - 12 + 1; });
    check(purpleOnRow(40, 0, 60) == 0, QStringLiteral("nothing masked below the box"));

    click(QStringLiteral("Mask"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Mask"));
    quit();
}

} // namespace qvj_journeysMaskBoxOutlineColour
