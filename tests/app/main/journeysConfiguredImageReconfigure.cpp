// A configured image made from File › New › Configured Image by dropping a file onto its outline
// and pressing Create is configured again from its image window's contextual menu: Reconfigure...
// opens the configuration window (Ok, no Cancel), another file dropped onto the same row and Ok
// assemble the image anew from that file. Saved with File › Save as... in the panel's native
// image row under a bare name, it is written as a ".dtf" file of the source's pixels; File › Save
// then writes its layout in the panel's first row, a ".cimg" file that becomes its own.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "sequence/core/ConfiguredImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "app/BioImageWindow.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "platform/gui/WindowNS.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <cstdint>
#include <memory>

using namespace journey;

namespace qvj_journeysConfiguredImageReconfigure {

namespace {

constexpr int kWidth = 24;
constexpr int kHeight = 16;

// Pixel i of the one frame of source `which` (0 or 1).
uint16_t sourcePixel(int which, int i) { return uint16_t(which == 0 ? 3 * i + 1 : 5 * i + 2); }

// Writes source `which` as a native single image in the journey's folder, its frame at `origin`
// on the sensor (a camera's sub-array); its path.
QString writeSource(int which, const QString& name, vec2<int> origin = vec2<int>(0, 0))
{
    return journeySteps::writeNativeU16Image(
        name, which == 0 ? "first" : "second", 1, kWidth, kHeight, 1, 1,
        [which](int, int, int i) { return sourcePixel(which, i); },
        [origin](SeqImageOffline& img) {
            img.fullRect.o = origin;
            for (rectT<int>& r : img.subRects)
                r.o = origin;
        });
}

const QString kTitle = QStringLiteral("Configured Image");

// Drops `path` from a file browser onto the outline's first row.
void dropOnTheFirstRow(const QString& path)
{
    waitFor(QStringLiteral("the outline showing its row"), [] {
        QTreeView* tree = journeySteps::configuredImageOutline();
        return tree && tree->model() && tree->model()->rowCount() >= 1 && programIdle();
    });
    journeySteps::dropOnTheConfiguredImagesFirstRow({path});
}

ConfiguredImage* configured() { return dynamic_cast<ConfiguredImage*>(journeySteps::lastImage()); }

// How many pixels of the configured image's frame differ from source `which`; -1 without one.
int64_t pixelsDifferingFrom(int which)
{
    return onMain([which] {
        ConfiguredImage* doc = configured();
        const auto* v = doc ? static_cast<const uint16_t*>(doc->rawDataPtr(0, 0, 0)) : nullptr;
        if (!v || doc->pixelsPerFrame() != kWidth * kHeight)
            return int64_t(-1);
        int64_t d = 0;
        for (int i = 0; i < kWidth * kHeight; ++i)
            d += v[i] != sourcePixel(which, i) ? 1 : 0;
        return d;
    });
}

// File › New › the configured image, `source` dropped on the configuration window's first row and
// Create; waits for the image assembled and shown.
void createConfiguredImageFrom(const QString& source)
{
    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), kTitle});
    waitFor(QStringLiteral("the configuration window with Create"),
            [] { return button(kTitle, QStringLiteral("Create")) != nullptr && programIdle(); });
    dropOnTheFirstRow(source);
    click(kTitle, QStringLiteral("Create"));
    waitFor(QStringLiteral("the configured image assembled and shown"), [] {
        ConfiguredImage* doc = configured();
        return doc && doc->dataLoaded && doc->windowOpen && journeySteps::imageViewport(kTitle) &&
               !journeySteps::configuredImageOutline() && programIdle();
    });
}

// The control with the tag in the configured image's side panel (a tool window of the image's
// title), or null.
QWidget* sidePanelControl(int tag)
{
    for (QWidget* w : windows(kTitle))
        if (w->windowType() == Qt::Tool)
            for (QWidget* c : w->findChildren<QWidget*>())
                if (c->property("tag").toLongLong() == tag && c->isVisible())
                    return c;
    return nullptr;
}

// Reconfigure... from the image's contextual menu, `slices` typed as its "Z slices:" and Ok;
// waits for the image assembled with that many slices.
void reconfigureWithZSlices(int slices)
{
    chooseContextMenuItem([] { return journeySteps::imageViewport(kTitle); }, QPoint(8, 8),
                          QStringLiteral("Reconfigure..."));
    waitFor(QStringLiteral("the configuration window with Ok"),
            [] {
                return button(kTitle, QStringLiteral("Ok")) && journeySteps::configuredImageField(4) && programIdle();
            });
    const QString text = QString::number(slices);
    step(QStringLiteral("type \"%1\" as the Z slices").arg(text));
    post([text] {
        if (QLineEdit* e = journeySteps::configuredImageField(4)) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, text);
        }
    });
    waitFor(QStringLiteral("the Z slices reading %1").arg(text),
            [text] {
                return journeySteps::configuredImageField(4) && journeySteps::configuredImageField(4)->text() == text;
            });
    click(kTitle, QStringLiteral("Ok"));
    waitFor(QStringLiteral("the configured image assembled with %1 z slices").arg(slices), [slices] {
        ConfiguredImage* doc = configured();
        return doc && !journeySteps::configuredImageOutline() && programIdle() && doc->dataLoaded &&
               doc->zCount == slices;
    });
}

// The slice number the side panel shows (from 1), and the slice the image shows (from 0).
QString shownSlice()
{
    return onMain([] {
        auto* field = qobject_cast<QLineEdit*>(sidePanelControl(42));
        ConfiguredImage* doc = configured();
        return QStringLiteral("%1 %2").arg(field ? field->text() : QStringLiteral("-")).arg(doc ? doc->currentZslice() : -1);
    });
}

} // namespace

JOURNEY(configured_image_reconfigured_from_its_context_menu_takes_the_new_file)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString first = writeSource(0, QStringLiteral("first.dtf"));
    const QString second = writeSource(1, QStringLiteral("second.dtf"));
    waitWindow(QStringLiteral("Log"));

    createConfiguredImageFrom(first);
    check(pixelsDifferingFrom(0) == 0,
          QStringLiteral("%1 pixels differ from the first file").arg(pixelsDifferingFrom(0)));

    const QStringList items = chooseContextMenuItem([] { return journeySteps::imageViewport(kTitle); }, QPoint(8, 8),
                                                    QStringLiteral("Reconfigure..."));
    check(!items.isEmpty() && items.front() == QStringLiteral("Reconfigure..."),
          QStringLiteral("the menu starts with Reconfigure...: %1").arg(items.join(QStringLiteral(" | "))));
    waitFor(QStringLiteral("the configuration window with Ok and no Cancel"), [] {
        return button(kTitle, QStringLiteral("Ok")) && !button(kTitle, QStringLiteral("Cancel")) && programIdle();
    });
    dropOnTheFirstRow(second);
    click(kTitle, QStringLiteral("Ok"));
    waitFor(QStringLiteral("the configured image assembled again"),
            [] { return !journeySteps::configuredImageOutline() && programIdle() && pixelsDifferingFrom(1) == 0; });
    quit();
}

// A frame recorded as a camera's sub-array at (40, 24) on the sensor: the configured image made
// from it keeps the frame there, with the source's pixels.
JOURNEY(configured_image_of_a_sensor_sub_array_keeps_its_frame_in_place)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString sub = writeSource(0, QStringLiteral("subarray.dtf"), vec2<int>(40, 24));
    waitWindow(QStringLiteral("Log"));
    // The file holds the frame where it was written.
    const QString written = onMain([sub] {
        PacketLocation location(QUrl::fromLocalFile(sub), 0);
        SeqImage* image = nullptr;
        const statusT st = OpenOneFile(&location, &image, false, false, nullptr, nullptr, true);
        std::unique_ptr<SeqImage> owned(image);
        auto* disk = dynamic_cast<SeqImageOnDisk*>(owned.get());
        if (st != 0 || !disk)
            return QStringLiteral("not read (%1)").arg(st);
        return QStringLiteral("%1 %2 %3 %4").arg(disk->fullRect.o.x).arg(disk->fullRect.o.y).arg(disk->fullRect.s.x).arg(disk->fullRect.s.y);
    });
    const QString expected = QStringLiteral("40 24 %1 %2").arg(kWidth).arg(kHeight);
    check(written == expected, QStringLiteral("subarray.dtf holds the frame %1").arg(written));

    createConfiguredImageFrom(sub);
    const QString frame = onMain([] {
        ConfiguredImage* doc = configured();
        return doc ? QStringLiteral("%1 %2 %3 %4").arg(doc->fullRect.o.x).arg(doc->fullRect.o.y).arg(doc->fullRect.s.x).arg(doc->fullRect.s.y)
                   : QString();
    });
    check(frame == expected, QStringLiteral("the configured image's frame is %1").arg(frame));
    check(pixelsDifferingFrom(0) == 0,
          QStringLiteral("%1 pixels differ from the sub-array's").arg(pixelsDifferingFrom(0)));
    quit();
}

// Five z slices with the last one shown, then three: the side panel and the image show slice 3;
// five again, and the slice shown stays 3 rather than going back to the fifth.
JOURNEY(configured_image_given_fewer_z_slices_shows_a_slice_within_them)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString first = writeSource(0, QStringLiteral("plane.dtf"));
    waitWindow(QStringLiteral("Log"));
    createConfiguredImageFrom(first);
    reconfigureWithZSlices(5);

    step(QStringLiteral("type slice 5 into the side panel"));
    waitFor(QStringLiteral("the side panel's slice field"), [] { return sidePanelControl(42) != nullptr && programIdle(); });
    doubleClickAt([] { return sidePanelControl(42); }, onMain([] { return sidePanelControl(42)->rect().center(); }));
    post([] {
        if (auto* e = qobject_cast<QLineEdit*>(sidePanelControl(42))) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, QStringLiteral("5"));
            QTest::keyClick(e, Qt::Key_Return);
        }
    });
    waitFor(QStringLiteral("slice 5 shown"), [] { return programIdle() && shownSlice() == QStringLiteral("5 4"); });

    reconfigureWithZSlices(3);
    waitFor(QStringLiteral("slice 3 of 3 shown"), [] { return programIdle() && shownSlice() == QStringLiteral("3 2"); });
    reconfigureWithZSlices(5);
    waitFor(QStringLiteral("still slice 3 shown"), [] { return programIdle() && shownSlice() == QStringLiteral("3 2"); });
    quit();
}

JOURNEY(configured_image_saved_as_a_native_image_under_a_bare_name_gets_its_extension)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString first = writeSource(0, QStringLiteral("plane.dtf"));
    waitWindow(QStringLiteral("Log"));

    createConfiguredImageFrom(first);
    activateWindowOf([] { return journeySteps::imageViewport(kTitle); });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    const auto panel = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                return d;
        return static_cast<QFileDialog*>(nullptr);
    };
    waitFor(QStringLiteral("the save panel"), [panel] { return panel() != nullptr; });
    check(onMain([panel] { return panel()->windowTitle(); }) == QStringLiteral("Save Configured Image"),
          QStringLiteral("the panel's title"));
    check(onMain([panel] {
              BioImageWindow* w = BioImageWindow::windowFor(static_cast<SeqImageOnDisk*>(configured()));
              return w && panel()->parentWidget() == static_cast<QWidget*>(w->window());
          }),
          QStringLiteral("the panel stands over the configured image's window"));
    // The format chooser's second row, the native image file of one frame.
    step(QStringLiteral("choose the panel's second format row"));
    post([panel] {
        if (QFileDialog* d = panel())
            if (auto* formats = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
                formats->setFocus(Qt::MouseFocusReason);
                QTest::keyClick(formats, Qt::Key_Down);
            }
    });
    waitFor(QStringLiteral("the native row chosen"), [panel] {
        QFileDialog* d = panel();
        return d && d->selectedNameFilter().contains(QStringLiteral("*.dtf"));
    });
    const QString typed = folder() + QStringLiteral("/assembled");
    answerSavePanel(typed);
    waitFileWritten(typed + QStringLiteral(".dtf"));
    waitFor(QStringLiteral("the configured image left without a file"),
            [] { return configured() && !configured()->hasFile() && programIdle(); });
    check(!QFileInfo::exists(typed), QStringLiteral("no file under the bare name"));
    // The file written reads back, by its name, as the source's frame.
    const int64_t differing = onMain([typed] {
        PacketLocation location(QUrl::fromLocalFile(typed + QStringLiteral(".dtf")), 0);
        SeqImage* image = nullptr;
        const statusT st = OpenOneFile(&location, &image, false, false, nullptr, nullptr, true);
        std::unique_ptr<SeqImage> owned(image);
        auto* disk = dynamic_cast<SeqImageOnDisk*>(owned.get());
        const auto* v = st == 0 && disk ? static_cast<const uint16_t*>(disk->rawDataPtr(0, 0, 0)) : nullptr;
        if (!v || disk->pixelsPerFrame() != kWidth * kHeight)
            return int64_t(-1);
        int64_t d = 0;
        for (int i = 0; i < kWidth * kHeight; ++i)
            d += v[i] != sourcePixel(0, i) ? 1 : 0;
        return d;
    });
    check(differing == 0, QStringLiteral("%1 pixels of assembled.dtf differ from the source").arg(differing));

    // Without a file of its own, File › Save is offered and shows the same panel, whose first row
    // writes the layout; that file is then the document's, and Save is no longer offered.
    check(menuItemEnabled({QStringLiteral("File"), QStringLiteral("Save")}), QStringLiteral("File › Save offered"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFor(QStringLiteral("the save panel again"), [panel] { return panel() != nullptr; });
    check(onMain([panel] { return panel()->selectedNameFilter().contains(QStringLiteral("*.cimg")); }),
          QStringLiteral("the panel offers the configured-image row"));
    const QString layout = folder() + QStringLiteral("/layout");
    answerSavePanel(layout);
    waitFileWritten(layout + QStringLiteral(".cimg"));
    waitFor(QStringLiteral("layout.cimg the document's file"), [layout] {
        ConfiguredImage* doc = configured();
        if (!doc || !doc->hasFile() || !programIdle())
            return false;
        fileT f(doc->file);
        f.setupURL();
        return f.url == QUrl::fromLocalFile(layout + QStringLiteral(".cimg"));
    });
    check(!menuItemEnabled({QStringLiteral("File"), QStringLiteral("Save")}),
          QStringLiteral("File › Save not offered while the document has its file"));
    const QString source = onMain([layout] {
        ConfiguredImage reread;
        reread.file.setURL(QUrl::fromLocalFile(layout + QStringLiteral(".cimg")));
        if (reread.loadConfiguredImageFile() != 0)
            return QString();
        ConfiguredImageElement* e = reread.controller->element(0, 0, 0, 0);
        return e ? e->url.toLocalFile() : QString();
    });
    check(QFileInfo(source).canonicalFilePath() == QFileInfo(first).canonicalFilePath(),
          QStringLiteral("layout.cimg names its source: %1").arg(source));
    quit();
}

} // namespace qvj_journeysConfiguredImageReconfigure
