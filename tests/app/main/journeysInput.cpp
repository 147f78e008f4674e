// The first input a new window gets reaches it, and a window says what it is: its title, its menu
// bar from the moment it is key, and its place in the Window menu.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/testPaths.h"

#include "app/model/imageDocuments.h"
#include "core/pref.h"
#include "ui/SlideTextEditNS.h"
#include "ui/windowList.h"
#include "ephys/windows/view/AdDialog.h"
#include "layout/LayoutController.h"
#include "layout/view/LayoutView.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <utility>

using namespace journey;

namespace qvj_journeysInput {
using journeySteps::layoutViewIn;

namespace {

// The titles of the visible top-level windows that were not there before.
QString newWindowTitle(const QStringList& before, const std::function<bool(QWidget*)>& kind)
{
    QString title;
    waitFor(QStringLiteral("the new window"), [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.contains(w->windowTitle()) && kind(w)) {
                title = w->windowTitle();
                return true;
            }
        return false;
    });
    return title;
}

} // namespace

// The image opens and the user drags a ROI at once: the first drag makes the ROI, as every later
// one does (the click that brings the window forward also acts).
JOURNEY(input_roi_dragged_at_once_after_the_image_opens)
{
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy as np, tifffile\n"
                          "y, x = np.mgrid[0:64, 0:80]\n"
                          "tifffile.imwrite(sys.argv[1], (1000 + 10 * x + y).astype(np.uint16))\n"),
           {tif});
    start({tif});
    waitWindow(QStringLiteral("cells.tif"));
    drag([] { return journeySteps::imageViewport(QStringLiteral("cells.tif")); }, QPoint(10, 8), QPoint(40, 30));
    waitFor(QStringLiteral("the ROI of the first drag"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->roiList.count() == 1;
    });
    quit();
}

// A user who closes a dialog and goes on at once in the window beside it: the key pressed right
// behind the click on the dialog's OK, while the dialog is still ending, reaches the image window
// once, which steps to its next frame.
JOURNEY(input_key_right_behind_a_dialogs_ok_reaches_the_image_window)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::openTimeLapseTiff(QStringLiteral("lapse.tif"), 40, 30, 5);
    waitFor(QStringLiteral("the time lapse at its first frame"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->frameCount == 5 && im->currentFrame == 0 && programIdle();
    });
    journeySteps::bringImageWindowToFront(QStringLiteral("lapse.tif"));
    const QString dialog = QStringLiteral("Animation Rate");
    chooseMenu({QStringLiteral("ImageOption(general)"), QStringLiteral("Animation Rate...")});
    waitDialogTakesInput(dialog);
    step(QStringLiteral("click \"OK\" in \"Animation Rate\" and press the right arrow in the image window right behind it"));
    const bool given = onMain([dialog] {
        QWidget* ok = button(dialog, QStringLiteral("OK"));
        QWidget* image = nullptr;
        for (QWidget* w : windows(QStringLiteral("lapse.tif")))
            if (w->windowType() != Qt::Tool)
                image = w;
        if (!ok || !image)
            return false;
        QTest::mouseClick(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
        QTest::keyClick(image->focusWidget() ? image->focusWidget() : image, Qt::Key_Right);
        return true;
    });
    check(given, QStringLiteral("the dialog's OK and the image window are there"));
    waitWindowGone(dialog);
    waitFor(QStringLiteral("the image stepped on by the key"), [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im && im->currentFrame != 0 && programIdle();
    });
    check(onMain([] { return ImageDocumentList::shared().last()->currentFrame; }) == 1,
          QStringLiteral("the key stepped the image once, to its second frame"));
    quit();
}

// An A/D record opened from File › Open shows the "A/D Option" menu in its bar at once, without a
// click in it; the Window menu lists the A/D window and an EEG viewer.
JOURNEY(input_ad_menu_bar_at_once_and_window_menu)
{
    journeySteps::startAndOpenRampRecord();
    waitFor(QStringLiteral("the A/D window key"), [] {
        WindowNS* k = NSApp()->keyWindow();
        return k && k->title() == QStringLiteral("ramp") && programIdle();
    });
    const QStringList bar = menuItems({});
    check(bar.contains(QStringLiteral("A/D Option")),
          QStringLiteral("the A/D window's menu bar shows \"A/D Option\" without a click: ") + bar.join(QStringLiteral(", ")));

    const QString eeg = QStringLiteral("mne-python_test_uneven_samp.edf");
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/edf/") + eeg});
    waitWindow(eeg);
    const QStringList listed = menuItems({QStringLiteral("Window")});
    check(listed.contains(QStringLiteral("ramp")) && listed.contains(eeg),
          QStringLiteral("the Window menu lists the A/D and EEG windows: ") + listed.join(QStringLiteral(", ")));
    step(QStringLiteral("the Window menu's item brings the A/D window forward"));
    chooseMenu({QStringLiteral("Window"), QStringLiteral("ramp")});
    waitFor(QStringLiteral("the A/D window key again"), [] {
        WindowNS* k = NSApp()->keyWindow();
        return k && k->title() == QStringLiteral("ramp");
    });
    check(menuItems({}).contains(QStringLiteral("A/D Option")), QStringLiteral("the A/D window's bar shows \"A/D Option\" again"));
    quit();
}

// A PCX image's window is titled by its file; a new layout is titled "untitled" (the name its
// save panel proposes), not by the program, and shows its sheet: grey, as nothing lies on it yet.
JOURNEY(input_titles_of_a_pcx_image_and_a_new_layout)
{
    const QString pcx = QStringLiteral("commons-imaging_1plane8bppCompressed.pcx");
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QStringList before = onMain([] { return windowTitles(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/pcx/") + pcx});
    const QString imageTitle = newWindowTitle(before, [](QWidget* w) { return journeySteps::imageViewport(w->windowTitle()) != nullptr; });
    // (A file no one may write carries the lock mark after its name.)
    check(imageTitle == pcx || imageTitle == pcx + QString::fromUtf8("\U0001F513"),
          QStringLiteral("the PCX image's window is titled \"%1\", not by its file").arg(imageTitle));

    const QStringList before2 = onMain([] { return windowTitles(); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), QStringLiteral("Layout")});
    const QString layoutTitle = newWindowTitle(before2, [](QWidget* w) { return layoutViewIn(w->windowTitle()) != nullptr; });
    check(layoutTitle == QStringLiteral("untitled"), QStringLiteral("the new layout is titled \"%1\"").arg(layoutTitle));
    const bool paged = waitUntil([layoutTitle] {
        LayoutView* v = layoutViewIn(layoutTitle);
        QWidget* w = window(layoutTitle);
        if (!v || !w || !v->isVisible() || v->width() < 100 || v->height() < 100)
            return false;
        const QImage shot = v->grab().toImage();
        // A sheet with nothing on it is a light, neutral grey (white only once something lies on it).
        int grey = 0;
        for (int y = 0; y < shot.height(); y += 2)
            for (int x = 0; x < shot.width(); x += 2) {
                const QRgb c = shot.pixel(x, y);
                grey += qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) > 150 && qRed(c) < 255;
            }
        return grey > shot.width() * shot.height() / 16;
    }, 30000);
    if (!paged) {
        const QString shot = folder() + QStringLiteral("/layout.png");
        onMain([&] { return window(layoutTitle) && window(layoutTitle)->grab().save(shot); });
        fail(QStringLiteral("the new layout shows no grey empty sheet (its picture: %1)").arg(shot));
    }
    quit();
}

// Under a window manager, which gives the focus to the windows it maps: with "peaks on new
// windows" on, a new A/D window comes up with its peak panel and stays key and main (its bar shows
// "A/D Option" without a click), and an image opened then takes the ROI dragged at once with the
// display's pointer, without a click first.
// needs: xvfb 1600x1000
JOURNEY(input_first_drag_and_ad_menu_under_a_window_manager)
{
    journeySteps::startWindowManager();
    const QString first = journeySteps::writeRampRecord(QStringLiteral("ramp.DTA"));
    const QString second = journeySteps::writeRampRecord(QStringLiteral("second.DTA"));
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy as np, tifffile\n"
                          "y, x = np.mgrid[0:64, 0:80]\n"
                          "tifffile.imwrite(sys.argv[1], (1000 + 10 * x + y).astype(np.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    // (The peak panel takes the title of the window it measures.)
    auto peakPanel = []() -> WindowNS* {
        AdDialog::PeakDialog* p = AdDialog::peakDialogIfMade();
        return p && p->isOpen() ? p->window() : nullptr;
    };
    auto keyAndMain = [peakPanel](const QString& title) {
        WindowNS* k = NSApp()->keyWindow();
        return k && k == NSApp()->mainWindow() && k != peakPanel() && !k->isPanel() && k->title() == title &&
               QApplication::activeWindow() == k;
    };
    auto keyAndMainNow = [] {
        WindowNS* k = NSApp()->keyWindow();
        WindowNS* m = NSApp()->mainWindow();
        AdDialog::PeakDialog* p = AdDialog::peakDialogIfMade();
        WindowNS* panel = p && p->isOpen() ? p->window() : nullptr;
        return QStringLiteral("key \"%1\"%2, main \"%3\"%4")
            .arg(k ? k->title() : QString(), k && k == panel ? QStringLiteral(" (the peak panel)") : QString(),
                 m ? m->title() : QString(), m && m == panel ? QStringLiteral(" (the peak panel)") : QString());
    };

    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({first});
    waitFor(QStringLiteral("the first A/D window key"), [&] { return keyAndMain(QStringLiteral("ramp")) && programIdle(); });
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("misc settings...")});
    const QString settings = QStringLiteral("A/D settings");
    waitWindow(settings);
    setChecked(settings, 29, true); // "peaks on new windows"
    click(settings, QStringLiteral("OK"));
    waitWindowGone(settings);

    step(QStringLiteral("a second A/D window, with its peak panel"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({second});
    waitFor(QStringLiteral("the peak panel beside the new A/D window"), [peakPanel] {
        WindowNS* p = peakPanel();
        return p && p->isVisible() && windows(QStringLiteral("second")).contains(p) && programIdle();
    });
    // The window manager's focus comes after the windows are mapped: the A/D window must still
    // be key and main once the display has settled on it.
    const bool adKey = waitUntil([&] { return keyAndMain(QStringLiteral("second")); }, 20000);
    check(adKey, QStringLiteral("the new A/D window is key and main, not its peak panel: ") + onMain(keyAndMainNow));
    const QStringList bar = menuItems({});
    check(bar.contains(QStringLiteral("A/D Option")),
          QStringLiteral("the A/D window's menu bar shows \"A/D Option\" without a click: ") + bar.join(QStringLiteral(", ")));

    step(QStringLiteral("an image, and a ROI dragged at once"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("cells.tif"));
    waitFor(QStringLiteral("the image window key and main"), [&] {
        return keyAndMain(QStringLiteral("cells.tif")) && journeySteps::imageViewport(QStringLiteral("cells.tif")) && programIdle();
    });
    journeySteps::dragWithThePointer([] { return journeySteps::imageViewport(QStringLiteral("cells.tif")); }, QPoint(10, 8), QPoint(40, 30));
    auto rois = [] {
        SeqImageOnDisk* im = ImageDocumentList::shared().last();
        return im ? int(im->roiList.count()) : -1;
    };
    const bool dragged = waitUntil([&] { return rois() == 1; }, 60000);
    check(dragged, QStringLiteral("the first drag made one ROI, not %1 (%2)").arg(onMain(rois)).arg(onMain(keyAndMainNow)));
    quit();
}

namespace {
// A blurred point in an 8-slice stack written by tifffile, handed to the program at its start and
// opened as a z stack.
void startOnABlurredPointStack()
{
    const QString tif = folder() + QStringLiteral("/stack.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "z, y, x = numpy.mgrid[0:8, 0:32, 0:32]\n"
                          "d = (100 + 2000 * numpy.exp(-((x - 16) ** 2 + (y - 16) ** 2 + (z - 4) ** 2) / 8.0)).astype(numpy.uint16)\n"
                          "tifffile.imwrite(sys.argv[1], d)\n"),
           {tif});
    start({tif});
    openTiffAs(TiffPages::ZStack, QStringLiteral("stack.tif"));
}
} // namespace

// Deconvolution 3D's settings: the values typed (a double click on a slide field makes it take
// typing), the first click on OK (its press ends the edit of the field typed last) starts the
// run; the next time, Return after typing into a field starts it as OK does. The settings kept
// are the values typed.
JOURNEY(input_deconvolution_ok_and_return_right_after_typing)
{
    startOnABlurredPointStack();
    const QString settings = QStringLiteral("Deconvolution 3D");
    const QStringList menu = {QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"),
                              QStringLiteral("Deconvolution 3D...")};
    auto kept = [] {
        return QStringLiteral("%1 %2 %3")
            .arg(double(Pref(QStringLiteral("DialogDeconvolution3Dclarity_sigma")).floatValue(0)))
            .arg(double(Pref(QStringLiteral("DialogDeconvolution3Dclarity_sigmaZ")).floatValue(0)))
            .arg(Pref(QStringLiteral("DialogDeconvolution3Dclarity_iter")).intValue(0));
    };
    // (The image side panel, a panel, takes the title of the image window it serves.)
    auto results = [] {
        int n = 0;
        for (QWidget* w : windows(QStringLiteral("deconvolved")))
            if (auto* ns = qobject_cast<WindowNS*>(w); ns && !ns->isPanel())
                ++n;
        return n;
    };
    auto typeInto = [&settings](int tag, const QString& value) {
        doubleClick(settings, tag);
        waitFor(QStringLiteral("item %1 taking typing").arg(tag), [settings, tag] {
            auto* f = qobject_cast<SlideTextEditNS*>(control(settings, tag));
            return f && f->typingMode() && f->hasFocus();
        });
        type(settings, tag, value);
    };

    journeySteps::bringImageWindowToFront(QStringLiteral("stack.tif"));
    chooseMenu(menu);
    waitDialogTakesInput(settings);
    typeInto(3, QStringLiteral("1.5"));
    typeInto(4, QStringLiteral("2"));
    typeInto(5, QStringLiteral("3"));
    click(settings, QStringLiteral("OK"));
    waitWindowGone(settings, 20000);
    waitFor(QStringLiteral("the first result window"), [&] { return results() == 1; });
    check(onMain(kept) == QStringLiteral("1.5 2 3"), QStringLiteral("the typed settings were kept: ") + onMain(kept));

    journeySteps::bringImageWindowToFront(QStringLiteral("stack.tif"));
    chooseMenu(menu);
    waitDialogTakesInput(settings);
    typeInto(5, QStringLiteral("2"));
    key(settings, Qt::Key_Return);
    waitWindowGone(settings, 20000);
    waitFor(QStringLiteral("the second result window"), [&] { return results() == 2; });
    check(onMain(kept) == QStringLiteral("1.5 2 2"), QStringLiteral("the iterations typed were kept: ") + onMain(kept));
    quit();
}

// A lab A/D record (".elc") opened on its own, beside its run's ".pic": its window shows the run's
// samples, and the quit deletes it (nothing else owns it; a leak at the end fails the journey).
JOURNEY(input_lab_ad_record_opened_alone_goes_at_quit)
{
    const QString elc = folder() + QStringLiteral("/cell012.elc");
    // The run's lab header (2 runs of 20 frames of 50 ms, little-endian) and its A/D file: word 0
    // the channel count, then the samples, and the '@' trailer; numpy counts the samples a
    // channel.
    const int samples = python(QStringLiteral("import sys, struct, numpy\n"
                                              "elc = sys.argv[1]\n"
                                              "lab = bytearray(160)\n"
                                              "text = b'cell*2*5*50*0'\n"
                                              "lab[:len(text)] = text\n"
                                              "lab[99] = ord('@')\n"
                                              "for at, v in ((120, 2), (122, 40), (124, 1), (126, 1), (138, 2), (140, 5)):\n"
                                              "    struct.pack_into('<H', lab, at, v)\n"
                                              "open(elc[:-3] + 'pic', 'wb').write(bytes(lab) + bytes(20 * 2 * 2 * 2))\n"
                                              "s = numpy.full(600, 7, '<i2')\n"
                                              "s[0] = 2\n"
                                              "s[-1] = 0x40\n"
                                              "open(elc, 'wb').write(s.tobytes())\n"
                                              "print((s.size - 2) // s[0])\n"),
                                {elc})
                            .trimmed()
                            .toInt();
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({elc});
    waitWindow(QStringLiteral("cell012.elc"));
    const int shown = onMain([] {
        listT<windowT*> all = allWindowTs();
        for (int64_t i = 0; i < all.count(); ++i)
            if (auto* lab = dynamic_cast<DovekAd*>(*all.elementAt(i)))
                return int(lab->sampling_num);
        return -1;
    });
    check(shown == samples, QStringLiteral("the lab window holds %1 samples a channel, as numpy counts (%2)").arg(shown).arg(samples));
    quit();
}

// A double click of the display's own pointer on each slide field of Deconvolution 3D makes it
// take typing, round after round: the press of each click starts a slide, which grabs the
// pointer, and the second press, which X counts as the double click, reaches the field once the
// slide of the first has ended. The values typed last are kept. (No window manager: on a busy
// machine with openbox managing the display, clicks of a quick double click fail to reach any
// client's window, a plain X client's (xev) as well.)
// needs: xvfb 1600x1000
JOURNEY(input_deconvolution_fields_take_typing_after_the_pointers_double_click)
{
    startOnABlurredPointStack();
    const QString settings = QStringLiteral("Deconvolution 3D");
    journeySteps::bringImageWindowToFront(QStringLiteral("stack.tif"));
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"), QStringLiteral("Deconvolution 3D...")});
    waitDialogTakesInput(settings);
    const std::pair<int, QString> typed[] = {{3, QStringLiteral("1.5")}, {4, QStringLiteral("2")}, {5, QStringLiteral("3")}};
    for (int round = 1; round <= 2; ++round)
        for (const auto& [tag, value] : typed) {
            auto field = [settings, tag = tag] { return control(settings, tag); };
            const QPoint middle = onMain([&] { return field() ? field()->rect().center() : QPoint(); });
            journeySteps::doubleClickWithThePointer(field, middle);
            waitFor(QStringLiteral("item %1 taking typing after the pointer's double click (round %2)").arg(tag).arg(round),
                    [settings, tag = tag] {
                        auto* f = qobject_cast<SlideTextEditNS*>(control(settings, tag));
                        return f && f->typingMode() && f->hasFocus();
                    });
            type(settings, tag, value);
        }
    key(settings, Qt::Key_Return);
    waitWindowGone(settings);
    const QString kept = onMain([] {
        return QStringLiteral("%1 %2 %3")
            .arg(double(Pref(QStringLiteral("DialogDeconvolution3Dclarity_sigma")).floatValue(0)))
            .arg(double(Pref(QStringLiteral("DialogDeconvolution3Dclarity_sigmaZ")).floatValue(0)))
            .arg(Pref(QStringLiteral("DialogDeconvolution3Dclarity_iter")).intValue(0));
    });
    check(kept == QStringLiteral("1.5 2 3"), QStringLiteral("the typed settings were kept: ") + kept);
    quit();
}

} // namespace qvj_journeysInput
