// ImageOption › Analyze › Math between two images... on one open image, with the image itself
// chosen as B and the values the dialog offers: the result opens 40 points right of and 40
// points below the image's window (or right as far as the screen allows), at its size. (It
// opened 40 points above.)
#include "tests/app/main/journey.h"

#include "platform/gui/WindowNS.h"

#include <QComboBox>
#include <QPoint>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cmath>
#include <optional>

using namespace journey;

namespace qvj_journeysMathBetweenImagesPlace {

namespace mathBetweenImagesJourney {

struct ContentPlace {
    QPoint topLeft;
    QSize size;
    int frameRight = 0, screenRight = 0;  // the window's right edge and its screen's, inclusive
};

// Where the screen shows the content of the window with the title.
std::optional<ContentPlace> contentPlaceOf(const QString& title)
{
    return onMain([&]() -> std::optional<ContentPlace> {
        WindowNS* w = nullptr;
        for (QWidget* found : windows(title))   // the side panel, a tool window, takes the title too
            if (found->windowType() != Qt::Tool && !w)
                w = qobject_cast<WindowNS*>(found);
        QWidget* content = w ? w->contentView() : nullptr;
        if (!content)
            return std::nullopt;
        QScreen* screen = w->screen();
        return ContentPlace{content->mapToGlobal(QPoint(0, 0)), content->size(), w->frameGeometry().right(),
                            screen ? screen->availableGeometry().right() : 0};
    });
}

} // namespace mathBetweenImagesJourney

using namespace mathBetweenImagesJourney;

JOURNEY(image_math_result_opens_below_and_right_of_image_a)
{
    const QString tif = folder() + QStringLiteral("/cell.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "y, x = numpy.mgrid[0:64, 0:80]\n"
                          "tifffile.imwrite(sys.argv[1], (100 + 10 * x + y).astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    bringToFront(QStringLiteral("cell.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"),
                QStringLiteral("Math between two images...")});
    const QString dialog = QStringLiteral("Math between two images");
    waitWindow(dialog);
    waitDialogTakesInput(dialog);

    step(QStringLiteral("image B: the image itself, the first item of its pop-up, chosen by keys"));
    const auto imageB = [dialog]() -> QComboBox* { return qobject_cast<QComboBox*>(control(dialog, 9)); };
    post([imageB] {
        if (QComboBox* box = imageB()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
        }
    });
    waitFor(QStringLiteral("cell.tif chosen as image B"), [imageB] {
        QComboBox* box = imageB();
        return box && box->currentIndex() == 0 && box->currentText() == QStringLiteral("cell.tif");
    });
    // Where the image's window stands as the command runs.
    const std::optional<ContentPlace> a = contentPlaceOf(QStringLiteral("cell.tif"));
    check(a.has_value(), QStringLiteral("the image's window shows its content"));
    click(dialog, 1);
    waitWindowGone(dialog);
    const QString result = QStringLiteral("re: vs ");
    waitWindow(result);

    // The image's window opens as wide as its tool strip, nearly the screen's width: the result
    // 40 points right of it would stand past the screen's right edge, so it stops there, as
    // every window the program places does.
    step(QStringLiteral("the result's content 40 points below the image's, 40 right or at the screen's right edge, the same size"));
    const auto placedWell = [&](const std::optional<ContentPlace>& r) {
        if (!r || r->size != a->size || std::abs(r->topLeft.y() - a->topLeft.y() - 40) > 2)
            return false;
        return std::abs(r->topLeft.x() - a->topLeft.x() - 40) <= 2 ||
               (r->topLeft.x() >= a->topLeft.x() && std::abs(r->frameRight - r->screenRight) <= 2);
    };
    if (!waitUntil([&] { return placedWell(contentPlaceOf(result)); }, 60000)) {
        const std::optional<ContentPlace> r = contentPlaceOf(result);
        fail(QStringLiteral("the result's content is not 40 points below the image's (%1,%2 %3x%4): %5")
                 .arg(a->topLeft.x())
                 .arg(a->topLeft.y())
                 .arg(a->size.width())
                 .arg(a->size.height())
                 .arg(r ? QStringLiteral("%1,%2 %3x%4, frame right %5, screen right %6")
                              .arg(r->topLeft.x())
                              .arg(r->topLeft.y())
                              .arg(r->size.width())
                              .arg(r->size.height())
                              .arg(r->frameRight)
                              .arg(r->screenRight)
                        : QStringLiteral("no window")));
    }
    quit();
}

} // namespace qvj_journeysMathBetweenImagesPlace
