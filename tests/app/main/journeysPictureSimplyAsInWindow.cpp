// Edit › Copy Special › "with format options..." of a time lapse, its "Simply as in window" switch
// ticked: the options box greys, and the copied picture is the image window's view exactly as it
// shows on the screen, pixel for pixel.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

#include <utility>

using namespace journey;

namespace qvj_journeysPictureSimplyAsInWindow {

JOURNEY(picture_options_simply_as_in_window_copies_the_view_as_shown)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(QStringLiteral("lapse.tif"), 32, 24, 4);
    const QString image = QStringLiteral("lapse.tif");
    waitWindow(image);

    step(QStringLiteral("Edit › Copy Special › with format options..., Simply as in window ticked"));
    journeySteps::bringImageWindowToFront(image);
    onMain([] { QGuiApplication::clipboard()->clear(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy Special"), QStringLiteral("with format options...")});
    const QString options = QStringLiteral("Picture options");
    waitWindow(options);
    const auto enabled = [options](const QString& item) {
        return onMain([options, item] {
            QWidget* b = button(options, item);
            return b ? int(b->isEnabled()) : -1;
        });
    };
    check(enabled(QStringLiteral("Image at window size")) == 1, QStringLiteral("the options are offered at first"));
    click(options, QStringLiteral("Simply as in window"));
    check(enabled(QStringLiteral("Image at window size")) == 0, QStringLiteral("the switch greys the options"));
    check(enabled(QStringLiteral("Simply as in window")) == 1, QStringLiteral("the switch itself stays offered"));
    click(options, QStringLiteral("OK"));
    waitWindowGone(options);

    waitFor(QStringLiteral("a picture on the clipboard"),
            [] { return onMain([] { return !journeySteps::clipboardPicture().isNull(); }); });
    const auto [same, sizes] = onMain([image] {
        QWidget* viewport = journeySteps::imageViewport(image);
        if (!viewport)
            return std::pair<bool, QString>(false, QStringLiteral("no view"));
        const QImage shown = viewport->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage copied = journeySteps::clipboardPicture().convertToFormat(QImage::Format_ARGB32);
        return std::pair<bool, QString>(copied == shown, QStringLiteral("the copied picture is %1 × %2, the view %3 × %4")
                                                             .arg(copied.width()).arg(copied.height())
                                                             .arg(shown.width()).arg(shown.height()));
    });
    step(sizes);
    check(same, QStringLiteral("the copied picture is the view as it shows, pixel for pixel"));
    quit();
}

} // namespace qvj_journeysPictureSimplyAsInWindow
