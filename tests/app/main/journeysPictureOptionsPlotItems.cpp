// Edit › Copy Special › "with format options..." of a time lapse with one ROI: the picture options
// offer the plot items whose windows show (raw1, opened by the ROI) and grey the others (ratioF3
// and ratioF3F4 have no window), and the copy with raw1 included holds the raw1 plot window
// beside the image.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/view3dGlue.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>

using namespace journey;

namespace qvj_journeysPictureOptionsPlotItems {

JOURNEY(picture_options_offer_the_plots_whose_windows_show)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(QStringLiteral("lapse.tif"), 32, 24, 4);
    const QString image = QStringLiteral("lapse.tif");
    waitWindow(image);
    const QString plot = journeySteps::drawFirstRoi(image, QPoint(4, 4), QPoint(20, 16));
    const QSize plotSize = onMain([plot] {
        QWidget* w = window(plot);
        return w ? w->size() : QSize();
    });
    check(plotSize.width() > 0 && plotSize.height() > 0, QStringLiteral("the raw1 plot window shows"));

    step(QStringLiteral("Edit › Copy Special › with format options..."));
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
    check(enabled(QStringLiteral("raw1")) == 1, QStringLiteral("the raw1 item, whose window shows, is offered"));
    check(enabled(QStringLiteral("ratioF3")) == 0, QStringLiteral("the ratioF3 item, without a window, is greyed"));
    check(enabled(QStringLiteral("ratioF3F4")) == 0, QStringLiteral("the ratioF3F4 item, without a window, is greyed"));
    click(options, QStringLiteral("raw1"));
    click(options, QStringLiteral("OK"));
    waitWindowGone(options);

    waitFor(QStringLiteral("a picture on the clipboard"),
            [] { return onMain([] { return !journeySteps::clipboardPicture().isNull(); }); });
    const QSize copied = onMain([] { return journeySteps::clipboardPicture().size(); });
    step(QStringLiteral("the copied picture is %1 × %2, the plot window %3 × %4")
             .arg(copied.width()).arg(copied.height()).arg(plotSize.width()).arg(plotSize.height()));
    check(copied.width() >= plotSize.width() && copied.height() >= plotSize.height(),
          QStringLiteral("the copied picture holds the raw1 plot window"));
    quit();
}

// With the z stack's 3-D view on screen, the picture options offer its item, and the copy made
// with it holds the 3-D view's window beside the image.
// needs: xvfb
JOURNEY(picture_options_offer_the_shown_3d_view)
{
    const QString tif = journeySteps::writeBallStack(QStringLiteral("ball.tif"));
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("ball.tif"));
    const QString view = journeySteps::openStackThreeDView(QStringLiteral("ball.tif"));
    // The 3-D view's drawing area, which the picture takes.
    const QSize viewSize = onMain([view] {
        BioImageOpenGL* gl = window(view) ? view3dOfImageIfMade(journeySteps::lastImage()) : nullptr;
        QWidget* area = gl && gl->openglView() ? static_cast<QWidget*>(gl->openglView()) : nullptr;
        return area ? area->size() : QSize();
    });
    check(viewSize.width() > 0 && viewSize.height() > 0, QStringLiteral("the 3-D view window shows"));

    step(QStringLiteral("Edit › Copy Special › with format options..., its 3-D view item chosen"));
    journeySteps::bringImageWindowToFront(QStringLiteral("ball.tif"));
    onMain([] { QGuiApplication::clipboard()->clear(); });
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy Special"), QStringLiteral("with format options...")});
    const QString options = QStringLiteral("Picture options");
    waitWindow(options);
    check(onMain([options] {
              QWidget* b = button(options, QStringLiteral("3-D view"));
              return b && b->isEnabled();
          }),
          QStringLiteral("the 3-D view item is offered while the view shows"));
    click(options, QStringLiteral("3-D view"));
    click(options, QStringLiteral("OK"));
    waitWindowGone(options);

    waitFor(QStringLiteral("a picture on the clipboard"),
            [] { return onMain([] { return !journeySteps::clipboardPicture().isNull(); }); });
    const QSize copied = onMain([] { return journeySteps::clipboardPicture().size(); });
    step(QStringLiteral("the copied picture is %1 × %2, the 3-D view %3 × %4")
             .arg(copied.width()).arg(copied.height()).arg(viewSize.width()).arg(viewSize.height()));
    check(copied.width() >= viewSize.width() && copied.height() >= viewSize.height(),
          QStringLiteral("the copied picture holds the 3-D view"));
    quit();
}

} // namespace qvj_journeysPictureOptionsPlotItems
