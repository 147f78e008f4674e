// A graph window on a desktop whose palette is dark (light text on a dark window): the A/D
// window's spectrum (A/D Option › "FFT") draws its axes, tick labels and numbers on the screen
// in the desktop's text colour, as the program's other windows write, not in black on the dark
// window; its printed picture keeps them black.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdFFTWindow.h"
#include "plot/graph.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QPixmap>

using namespace journey;

namespace qvj_journeysGraphOnADarkDesktop {

namespace {

// Pixels of a picture that carry the desktop's light yellow text colour, whole or blended
// into the ground by antialiasing: clearly yellow (red and green well above blue).
int yellowPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor p = img.pixelColor(x, y);
            n += p.red() > 100 && p.green() > 95 && p.blue() * 2 < p.red();
        }
    return n;
}

// Pixels darker than a mid grey.
int darkPixels(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += img.pixelColor(x, y).lightness() < 100;
    return n;
}

} // namespace

JOURNEY(graph_on_a_dark_desktop_writes_in_the_desktops_text_colour)
{
    AdDialog* const ad = journeySteps::startAndOpenToneRecord();
    // The desktop turns dark, as a change of its theme does: its text is a light yellow.
    const QColor ink(250, 240, 20);
    onMain([ink] {
        QPalette dark = QApplication::palette();
        dark.setColor(QPalette::Window, QColor(40, 40, 40));
        dark.setColor(QPalette::WindowText, ink);
        QApplication::setPalette(dark);
        return true;
    });
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("FFT")});
    waitWindow(QStringLiteral("FFT: tone"));
    waitFor(QStringLiteral("the spectrum loaded"), [ad] {
        AdFFTWindowController* w = ad->fftWindow;
        return w && w->graphView() && w->graphView()->graph() && w->graphView()->graph()->margins[0] > 2.0;
    });
    const int onScreen = onMain([ad] {
        return yellowPixels(ad->fftWindow->graphView()->grab().toImage().convertToFormat(QImage::Format_RGB32));
    });
    const QImage printed = onMain([ad] {
        GraphViewNS* v = ad->fftWindow->graphView();
        return v->renderImage(v->bounds()).convertToFormat(QImage::Format_RGB32);
    });
    const int printedInk = yellowPixels(printed);
    const int printedBlack = darkPixels(printed);
    step(QStringLiteral("pixels in the desktop's text colour: %1 on the screen, %2 in the printed picture (%3 dark)")
             .arg(onScreen)
             .arg(printedInk)
             .arg(printedBlack));
    check(onScreen > 200, QStringLiteral("the axes and their numbers on the screen in the desktop's text colour"));
    check(printedInk == 0 && printedBlack > 200, QStringLiteral("the printed picture keeps them black"));
    quit();
}

} // namespace qvj_journeysGraphOnADarkDesktop
