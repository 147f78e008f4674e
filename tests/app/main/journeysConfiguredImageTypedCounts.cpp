// File › New › Configured Image: a frame count typed a few digits too long is refused and the
// field shows the count kept; "2.0" typed and left with Tab gives two frame rows. A folder
// dropped from the file manager onto the first row is named there; two files dropped onto that
// row then fill both rows, and Create assembles a configured image of their two frames. With two
// frames of two channels, four files dropped onto the first frame's row (a row of its own above
// its channel rows) go onto the four channel rows, the second frame's row passed over, and Create
// assembles each plane from its file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "sequence/core/ConfiguredImage.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>

#include <cstdint>
#include <functional>

using namespace journey;

namespace qvj_journeysConfiguredImageTypedCounts {

namespace {

constexpr int kSide = 8;
const QString kWindowTitle = QStringLiteral("Configured Image");

// Pixel i of the one frame of source `which`.
uint16_t typedCountsPixel(int which, int i) { return uint16_t(100 * (which + 1) + i); }

QString writeTypedCountsSource(int which, const QString& name)
{
    return journeySteps::writeNativeU16Image(name, which == 0 ? "one" : "two", 1, kSide, kSide, 1, 1,
                                             [which](int, int, int i) { return typedCountsPixel(which, i); });
}

// What `describe` makes of the configuration window's outline, asked on the main thread; empty
// without the window.
QString describeOutline(const std::function<QString(const QAbstractItemModel&)>& describe)
{
    return onMain([&describe] {
        QTreeView* tree = journeySteps::configuredImageOutline();
        return tree ? describe(*tree->model()) : QString();
    });
}

// The outline's top-level rows: their count and each row's description, "|"-joined.
QString typedCountsRows()
{
    return describeOutline([](const QAbstractItemModel& m) {
        QStringList rows;
        for (int r = 0; r < m.rowCount(); ++r)
            rows << m.data(m.index(r, 1)).toString();
        return QStringLiteral("%1: %2").arg(rows.size()).arg(rows.join(QLatin1Char('|')));
    });
}

ConfiguredImage* typedCountsImage() { return dynamic_cast<ConfiguredImage*>(journeySteps::lastImage()); }

// Create pressed; waits until the configured image is assembled and shown and the configuration
// window gone.
void createTheConfiguredImage()
{
    click(kWindowTitle, QStringLiteral("Create"));
    waitFor(QStringLiteral("the configured image assembled and shown"), [] {
        ConfiguredImage* doc = typedCountsImage();
        return doc && doc->dataLoaded && doc->windowOpen && !journeySteps::configuredImageOutline() && programIdle();
    });
}

// Types `text` into the count field with the tag (1 frames, 2 channels) and leaves it with Tab
// (Return would press Create, the window's default button).
void typeCount(int tag, const QString& text)
{
    step(QStringLiteral("type \"%1\" into count field %2 and press Tab").arg(text).arg(tag));
    post([tag, text] {
        if (QLineEdit* e = journeySteps::configuredImageField(tag)) {
            e->setFocus(Qt::MouseFocusReason);
            e->selectAll();
            QTest::keyClicks(e, text);
            QTest::keyClick(e, Qt::Key_Tab);
        }
    });
}

// The outline as rows and the rows under them: "frame[desc|desc] frame[desc|desc]".
QString groupedRows()
{
    return describeOutline([](const QAbstractItemModel& m) {
        QStringList rows;
        for (int r = 0; r < m.rowCount(); ++r) {
            const QModelIndex row = m.index(r, 0);
            QStringList under;
            for (int c = 0; c < m.rowCount(row); ++c)
                under << m.data(m.index(c, 1, row)).toString();
            rows << QStringLiteral("%1[%2]").arg(m.data(row).toString(), under.join(QLatin1Char('|')));
        }
        return rows.join(QLatin1Char(' '));
    });
}

} // namespace

JOURNEY(configured_image_files_dropped_on_a_frame_row_go_onto_its_channel_rows)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    QStringList sources;
    for (int which = 0; which < 4; ++which) {
        const QString name = QStringLiteral("src%1.dtf").arg(which);
        sources << journeySteps::writeNativeU16Image(name, "src", 1, kSide, kSide, 1, 1, [which](int, int, int i) {
            return typedCountsPixel(which, i);
        });
    }
    waitWindow(QStringLiteral("Log"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), kWindowTitle});
    waitFor(QStringLiteral("the configuration window with Create"), [] {
        return button(kWindowTitle, QStringLiteral("Create")) != nullptr && journeySteps::configuredImageField(2) &&
               programIdle();
    });
    typeCount(1, QStringLiteral("2"));
    waitFor(QStringLiteral("two frame rows"), [] { return programIdle() && groupedRows() == QStringLiteral("frame[] frame[]"); });
    typeCount(2, QStringLiteral("2"));
    waitFor(QStringLiteral("two frame rows of two channel rows each"),
            [] { return programIdle() && groupedRows() == QStringLiteral("frame[--|--] frame[--|--]"); });

    journeySteps::dropOnTheConfiguredImagesFirstRow(sources);
    waitFor(QStringLiteral("the four files on the four channel rows"), [] {
        return programIdle() && groupedRows() == QStringLiteral("frame[src0.dtf (1:1:1:1:1)|src1.dtf (1:1:1:1:1)] "
                                                               "frame[src2.dtf (1:1:1:1:1)|src3.dtf (1:1:1:1:1)]");
    });
    createTheConfiguredImage();
    // Which source each plane is pixel for pixel ("?" for none), frame by frame, channel by channel.
    const QString planes = onMain([] {
        ConfiguredImage* doc = typedCountsImage();
        if (!doc || doc->pixelsPerFrame() != kSide * kSide || doc->frameCount != 2 || doc->channelCount() != 2)
            return QStringLiteral("not two frames of two channels of %1 pixels").arg(kSide * kSide);
        QStringList out;
        for (int64_t f = 0; f < 2; ++f)
            for (int64_t c = 0; c < 2; ++c) {
                const auto* v = static_cast<const uint16_t*>(doc->rawDataPtr(f, c, 0));
                QString which = QStringLiteral("?");
                for (int s = 0; s < 4 && v; ++s) {
                    int differ = 0;
                    for (int i = 0; i < kSide * kSide; ++i)
                        differ += v[i] == typedCountsPixel(s, i) ? 0 : 1;
                    if (differ == 0)
                        which = QString::number(s);
                }
                out << which;
            }
        return out.join(QLatin1Char(' '));
    });
    check(planes == QStringLiteral("0 1 2 3"), QStringLiteral("source of each plane: %1").arg(planes));
    quit();
}

JOURNEY(configured_image_typed_counts_read_their_number_and_a_folder_is_named_on_its_row)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString one = writeTypedCountsSource(0, QStringLiteral("one.dtf"));
    const QString two = writeTypedCountsSource(1, QStringLiteral("two.dtf"));
    const QString cells = folder() + QStringLiteral("/cells");
    check(QDir().mkpath(cells), QStringLiteral("the folder cells made"));
    waitWindow(QStringLiteral("Log"));

    chooseMenu({QStringLiteral("File"), QStringLiteral("New"), kWindowTitle});
    waitFor(QStringLiteral("the configuration window with Create"), [] {
        return button(kWindowTitle, QStringLiteral("Create")) != nullptr && journeySteps::configuredImageField(1) &&
               programIdle();
    });
    check(typedCountsRows() == QStringLiteral("1: --"), QStringLiteral("one row at first: %1").arg(typedCountsRows()));

    // 2^20 + 1 frames: refused, the field shows the one frame kept.
    typeCount(1, QStringLiteral("1048577"));
    waitFor(QStringLiteral("the frames field back at 1"), [] {
        return programIdle() && onMain([] {
                   QLineEdit* field = journeySteps::configuredImageField(1);
                   return field && field->text() == QStringLiteral("1");
               });
    });
    check(typedCountsRows() == QStringLiteral("1: --"), QStringLiteral("still one row: %1").arg(typedCountsRows()));

    typeCount(1, QStringLiteral("2.0"));
    waitFor(QStringLiteral("two frame rows"), [] { return programIdle() && typedCountsRows() == QStringLiteral("2: --|--"); });
    check(onMain([] { return journeySteps::configuredImageField(1)->text(); }) == QStringLiteral("2"),
          QStringLiteral("the frames field reads 2"));

    journeySteps::dropOnTheConfiguredImagesFirstRow({cells});
    waitFor(QStringLiteral("the folder named on the first row"),
            [] { return programIdle() && typedCountsRows() == QStringLiteral("2: cells (1:1:1:1:1)|--"); });

    journeySteps::dropOnTheConfiguredImagesFirstRow({one, two});
    waitFor(QStringLiteral("both files on the rows"), [] {
        return programIdle() && typedCountsRows() == QStringLiteral("2: one.dtf (1:1:1:1:1)|two.dtf (1:1:1:1:1)");
    });
    createTheConfiguredImage();
    const QString frames = onMain([] {
        ConfiguredImage* doc = typedCountsImage();
        if (!doc || doc->pixelsPerFrame() != kSide * kSide)
            return QStringLiteral("no frames of %1 pixels").arg(kSide * kSide);
        QStringList out;
        for (int64_t f = 0; f < doc->frameCount; ++f) {
            const auto* v = static_cast<const uint16_t*>(doc->rawDataPtr(f, 0, 0));
            int differ[2] = {0, 0};
            for (int i = 0; i < kSide * kSide; ++i)
                for (int s = 0; s < 2; ++s)
                    differ[s] += v && v[i] == typedCountsPixel(s, i) ? 0 : 1;
            out << QStringLiteral("%1/%2").arg(differ[0]).arg(differ[1]);
        }
        return out.join(QLatin1Char(' '));
    });
    // Frame 1 is the first file's pixel for pixel, frame 2 the second's.
    check(frames == QStringLiteral("0/64 64/0"), QStringLiteral("pixels differing from one/two per frame: %1").arg(frames));
    quit();
}

} // namespace qvj_journeysConfiguredImageTypedCounts
