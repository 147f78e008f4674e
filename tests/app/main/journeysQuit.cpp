// Quitting with work unsaved: the questions the program asks, answered each way.
#include "tests/app/main/journey.h"
#include "tests/support/testPaths.h"

#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"

#include <QApplication>
#include <QDir>
#include <QList>
#include <QWidget>
#include <QFileInfo>

using namespace journey;

namespace qvj_journeysQuit {

namespace {

// The layout views of the windows on screen (main thread).
QList<LayoutView*> layoutViews()
{
    QList<LayoutView*> views;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            for (QWidget* c : w->findChildren<QWidget*>())
                if (auto* v = dynamic_cast<LayoutView*>(c))
                    views << v;
    return views;
}

// File › New › Layout, waited for until its window is up.
void newLayout()
{
    const int before = onMain([] { return int(layoutViews().size()); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    waitFor(QStringLiteral("the new layout's window"), [before] { return int(layoutViews().size()) > before; });
}

// Layout › append to Layout from the key window, waited for until the layout holds it.
void appendToLayout()
{
    chooseMenu({QStringLiteral("Layout"), QStringLiteral("append to Layout")});
    waitFor(QStringLiteral("the layout holding what was appended"), [] {
        for (LayoutView* v : layoutViews())
            if (v->layout() && !v->layout()->elements().empty())
                return true;
        return false;
    });
}

// An image appended to a new layout: the layout has changes to save.
void openImageInANewLayout()
{
    const QString tif = folder() + QStringLiteral("/cell.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], (numpy.indices((40, 50)).sum(axis=0) * 30).astype(numpy.uint16))\n"),
           {tif});
    start({tif});
    waitWindow(QStringLiteral("cell.tif"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    newLayout();
    bringToFront(QStringLiteral("cell.tif"));
    appendToLayout();
    step(QStringLiteral("windows: ") + onMain([] { return windowTitles().join(QStringLiteral(" | ")); }));
}

} // namespace

const QString kQuestion = QStringLiteral("has:This layout has been modified.");

// Cancel keeps the program and the layout; Don't Save quits without a file.
JOURNEY(quit_unsaved_layout_cancel_then_dont_save)
{
    openImageInANewLayout();
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(kQuestion);
    click(kQuestion, QStringLiteral("Cancel"));
    waitWindowGone(kQuestion);
    // The quit has been answered once the program is back in its main loop: had it gone on, the
    // program would have ended before answering.
    waitFor(QStringLiteral("the quit cancelled"), [] { return programIdle(); });
    check(!programEnded(), QStringLiteral("Cancel keeps the program running"));
    check(onMain([] { return window(QStringLiteral("cell.tif")) != nullptr; }), QStringLiteral("the image is still open"));
    step(QStringLiteral("quit again"));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(kQuestion);
    click(kQuestion, QStringLiteral("Don't Save"));
    quitChosen();
    const bool none = QDir(folder()).entryList({QStringLiteral("*.layout")}).isEmpty();
    check(none, QStringLiteral("Don't Save writes no layout"));
}

// Save asks for the file, writes it, then the program quits.
JOURNEY(quit_unsaved_layout_save)
{
    openImageInANewLayout();
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(kQuestion);
    click(kQuestion, QStringLiteral("Save"));
    const QString path = folder() + QStringLiteral("/figure.layout");
    answerSavePanelAndQuit(path);
    check(QFileInfo(path).exists(), QStringLiteral("the layout was saved as %1").arg(path));
}

// Many kinds of window open at once when the user quits: each goes in order, none is left to the
// program's end.
JOURNEY(quit_with_many_windows_open)
{
    const QString lapse = folder() + QStringLiteral("/lapse.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "rng = numpy.random.default_rng(1)\n"
                          "d = (800 + 200 * numpy.sin(numpy.arange(20) / 3.0)[:, None, None] + rng.integers(0, 50, (20, 40, 40))).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {lapse});
    start({lapse});
    openTiffAs(TiffPages::TimeLapse, QStringLiteral("lapse.tif"));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    waitWindow(QStringLiteral("re: raw1 plot$"));
    bringToFront(QStringLiteral("lapse.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("Analyze"), QStringLiteral("Particle tracker...")});
    waitWindow(QStringLiteral("Particle tracker"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/edf/mne-python_test_uneven_samp.edf")});
    waitWindow(QStringLiteral("mne-python_test_uneven_samp.edf"));
    newLayout();
    bringToFront(QStringLiteral("re: raw1 plot$"));
    appendToLayout();
    step(QStringLiteral("windows: ") + onMain([] { return windowTitles().join(QStringLiteral(" | ")); }));
    chooseMenu({QStringLiteral("Qorvane"), QStringLiteral("Quit Qorvane")});
    waitWindow(kQuestion);
    click(kQuestion, QStringLiteral("Don't Save"));
    quitChosen();
}

} // namespace qvj_journeysQuit
