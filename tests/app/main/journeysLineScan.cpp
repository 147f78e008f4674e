// Line scans as a user works with them: a Prairie line scan (its XML and line files written by
// the peers) opened from the open panel and its lines averaged from the side panel; and a
// recorded line-scan stream (an A/D data file the peer lays out byte by byte) opened, its time
// correlation switched to scanning FCS, whose image window outlines the analysed band and the
// second window's band in red.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "ui/SlideTextEditNS.h"
#include "plot/view/GraphViewNS.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/qvPasteboard.h"

#include "app/model/imageDocuments.h"
#include "sequence/core/ScanningFCSimage.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <algorithm>
#include <vector>

using namespace journey;

namespace qvj_journeysLineScan {

namespace {

// The picture of the image window with the title (its side panel has the same title).
QWidget* lineScanViewport(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area))
                return view->viewport();
    return nullptr;
}

QImage lineScanPicture(const QString& title)
{
    return onMain([title] {
        QWidget* v = lineScanViewport(title);
        return v ? v->grab().toImage() : QImage();
    });
}

// Double-clicks the control with the tag, as the mouse does (the runner has single clicks).
void lineScanDoubleClick(const QString& title, int tag)
{
    step(QStringLiteral("double-click item %1 of \"%2\"").arg(tag).arg(title));
    check(onMain([&] { return control(title, tag) != nullptr; }), QStringLiteral("no item %1 in \"%2\"").arg(tag).arg(title));
    activateWindowOf([title, tag] { return control(title, tag); });
    post([title, tag] {
        // The double click as the window system reports its second press (the first one would
        // start the field's slide, which tracks the real pointer).
        if (QWidget* c = control(title, tag)) {
            const QPointF mid = QRectF(c->rect()).center();
            QMouseEvent dbl(QEvent::MouseButtonDblClick, mid, c->mapToGlobal(mid), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
            QApplication::sendEvent(c, &dbl);
        }
    });
    waitFor(QStringLiteral("the field taking typing"), [title, tag] {
        auto* c = qobject_cast<SlideTextEditNS*>(control(title, tag));
        return c && c->typingMode();
    });
}

// The image of the document list whose window has the title, or null.
SeqImageOnDisk* lineScanImage(const QString& dataId)
{
    for (const auto& d : ImageDocumentList::shared().documents())
        if (auto* s = dynamic_cast<SeqImageOnDisk*>(d.get()); s && s->dataIDString() == dataId)
            return s;
    return nullptr;
}

// Rows of the picture whose pixel in column x is red.
std::vector<int> lineScanRedRows(const QImage& picture, int x)
{
    std::vector<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
        const QRgb p = picture.pixel(x, y);
        if (qRed(p) > 150 && qGreen(p) < 90 && qBlue(p) < 90)
            rows.push_back(y);
    }
    return rows;
}

// Runs of neighbouring rows taken as one drawn line each: their first rows.
std::vector<int> lineScanStrokes(const std::vector<int>& rows)
{
    std::vector<int> strokes;
    for (size_t i = 0; i < rows.size(); ++i)
        if (i == 0 || rows[i] != rows[i - 1] + 1)
            strokes.push_back(rows[i]);
    return strokes;
}

} // namespace

// 40 lines of 64 pixels, alternately 100 and 1100: averaged over 2 lines every row but the last
// reads 600, where the rows alternated dark and bright before.
JOURNEY(linescan_lines_averaged_from_the_side_panel)
{
    const QString scan = journeySteps::writePrairieLineScan(QStringLiteral("100 if j % 2 == 0 else 1100"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({scan});
    const QString title = QStringLiteral("re:^scan");
    waitWindow(title);
    const QString opened = onMain([] {
        QStringList seen;
        for (const auto& d : ImageDocumentList::shared().documents())
            seen << QStringLiteral("%1 (line scan %2, %3 lines)")
                        .arg(d->dataIDString())
                        .arg(d->isLineScanMode())
                        .arg(d->stored.linescanLineN);
        return seen.join(QStringLiteral(", "));
    });
    step(QStringLiteral("images: ") + opened);
    check(opened.contains(QStringLiteral("scan (line scan 1, 40 lines)")),
          QStringLiteral("the scan opened as a line scan of 40 lines"));
    waitFor(QStringLiteral("the scan's view"), [title] { return lineScanViewport(title) != nullptr; });
    // The scan is drawn at some zoom: the picture's rows are compared through the image's rows.
    const double zoom = onMain([] {
        SeqImageOnDisk* s = lineScanImage(QStringLiteral("scan"));
        return s ? s->magnification / 100.0 : 0.0;
    });
    check(zoom > 0, QStringLiteral("the scan's zoom"));
    auto greyAt = [&](const QImage& picture, int row) {
        return qGray(picture.pixel(int(32 * zoom), int((row + 0.5) * zoom)));
    };
    // Its display is made from the data once it is shown: the picture looked at once it shows
    // the lines (or after a generous time, to say what it shows).
    const bool shown = waitUntil([&] {
        QWidget* v = lineScanViewport(title);
        const QImage p = v ? v->grab().toImage() : QImage();
        return !p.isNull() && p.height() > int(11.5 * zoom) && std::abs(greyAt(p, 10) - greyAt(p, 11)) > 150;
    }, 20000);
    const QImage before = lineScanPicture(title);
    check(!before.isNull(), QStringLiteral("the scan's picture"));
    check(std::abs(greyAt(before, 10) - greyAt(before, 11)) > 150,
          QStringLiteral("before averaging the lines alternate (%1, %2)").arg(greyAt(before, 10)).arg(greyAt(before, 11)));
    check(shown, QStringLiteral("the scan shows its alternating lines within 20 s"));

    step(QStringLiteral("average 2 lines"));
    // The count is a slide field: a double click switches it to typing.
    lineScanDoubleClick(title, 32);
    type(title, 32, QStringLiteral("2"));
    key(title, Qt::Key_Return);
    waitFor(QStringLiteral("the averaging count taken"), [] {
        SeqImageOnDisk* s = lineScanImage(QStringLiteral("scan"));
        return s && s->stored.averageDispN == 2;
    });
    bool averaged = waitUntil(
        [&] {
            QWidget* v = lineScanViewport(title);
            if (!v)
                return false;
            const QImage p = v->grab().toImage();
            return std::abs(qGray(p.pixel(int(32 * zoom), int(10.5 * zoom))) -
                            qGray(p.pixel(int(32 * zoom), int(11.5 * zoom)))) < 8;
        },
        20000);
    const QImage after = lineScanPicture(title);
    step(QStringLiteral("corrected rows 10 and 11: ") + onMain([] {
             SeqImageOnDisk* s = lineScanImage(QStringLiteral("scan"));
             const auto* p = s ? static_cast<const uint16_t*>(s->frameData(0, 0, 0, 0, 0, false, nullptr)) : nullptr;
             return p ? QStringLiteral("%1 %2 (stale %3)").arg(p[10 * 64]).arg(p[11 * 64]).arg(s->dispBufferStale)
                      : QStringLiteral("none");
         }));
    check(averaged, QStringLiteral("after averaging the lines are even (%1, %2)").arg(greyAt(after, 10)).arg(greyAt(after, 11)));
    // 600 lies halfway between the display range's ends (100 and 1100).
    for (int row : {0, 7, 20, 38})
        check(std::abs(greyAt(after, row) - 128) < 20, QStringLiteral("row %1 reads halfway (%2)").arg(row).arg(greyAt(after, row)));
    quit();
}

// A recorded stream of 1000 scan lines: the scanning-FCS image shows them one row per sample of
// the line, with the analysed band (5 samples: 4 rows high) and the second window's band
// (0.2 ms at 0.02 ms per sample: 10 rows further down) outlined in red.
JOURNEY(linescan_scanning_fcs_image_outlines_its_bands)
{
    const QString dta = journeySteps::writeScanStream();
    start();
    waitWindow(QStringLiteral("Log"));
    // The record's correlation window, titled by the record's data ID.
    const QString correlation = journeySteps::openScanStreamCorrelation(dta);
    step(QStringLiteral("windows: ") + onMain([] { return windowTitles().join(QStringLiteral(" | ")); }));
    waitFor(QStringLiteral("the scanning-FCS box"), [correlation] { return control(correlation, 1047) != nullptr; });
    type(correlation, 1049, QStringLiteral("5"));
    key(correlation, Qt::Key_Return);
    type(correlation, 1062, QStringLiteral("0.2"));
    key(correlation, Qt::Key_Return);
    setChecked(correlation, 1047, true);
    setChecked(correlation, 1060, true);
    waitWindow(QStringLiteral("scanning FCS"));
    waitFor(QStringLiteral("the band's record"), [] {
        for (const auto& d : ImageDocumentList::shared().documents())
            if (auto* f = dynamic_cast<ScanningFCSimage*>(d.get()))
                return f->record && f->record->analysedLines == 5 && f->record->secondWindowOffsetMs > 0.19;
        return false;
    });
    // The bands are outlined once the window draws the record's band: looked at once it shows
    // strokes (or after a generous time, to say what it shows).
    const bool outlined = waitUntil([] {
        QWidget* v = lineScanViewport(QStringLiteral("scanning FCS"));
        const QImage p = v ? v->grab().toImage() : QImage();
        return !p.isNull() && lineScanStrokes(lineScanRedRows(p, p.width() / 3)).size() >= 4;
    }, 20000);
    const QImage picture = lineScanPicture(QStringLiteral("scanning FCS"));
    check(!picture.isNull(), QStringLiteral("the scanning-FCS picture"));
    const std::vector<int> strokes = lineScanStrokes(lineScanRedRows(picture, picture.width() / 3));
    QStringList seen;
    for (int s : strokes)
        seen << QString::number(s);
    step(QStringLiteral("red strokes at rows ") + seen.join(QLatin1Char(' ')));
    check(strokes.size() == 4, QStringLiteral("two bands outlined: four red strokes (%1)").arg(seen.join(QLatin1Char(' '))));
    check(outlined, QStringLiteral("the bands are outlined within 20 s"));
    // Band height 4 rows, second band 10 rows on: the strokes' spacing is in that ratio.
    const double band = strokes[1] - strokes[0], shift = strokes[2] - strokes[0];
    check(band > 0 && std::abs(shift / band - 2.5) < 0.3, QStringLiteral("the second band lies 10 rows on (%1 / %2)").arg(shift).arg(band));
    check(std::abs((strokes[3] - strokes[2]) - band) <= 1, QStringLiteral("both bands as high"));
    quit();
}

// The record's correlation window closed from File › Close while its G scale field holds the
// focus with an edit not yet entered, then another window made key: the field reports its edit
// as it loses the focus, after the window object went, and the program goes on and quits cleanly.
JOURNEY(linescan_correlation_window_closed_while_its_field_is_edited)
{
    const QString dta = journeySteps::writeScanStream();
    start();
    waitWindow(QStringLiteral("Log"));
    const QString correlation = journeySteps::openScanStreamCorrelation(dta);
    bringToFront(correlation);
    waitFor(QStringLiteral("the G scale field"), [correlation] { return control(correlation, 1030) != nullptr; });
    step(QStringLiteral("type into the G scale field without entering it"));
    post([correlation] {
        if (QWidget* field = control(correlation, 1030)) {
            field->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(field, QStringLiteral("2"));
        }
    });
    waitFor(QStringLiteral("the field has the focus"), [correlation] {
        QWidget* field = control(correlation, 1030);
        return field && field->hasFocus();
    });
    chooseMenu({QStringLiteral("File"), QStringLiteral("Close")});
    waitWindowGone(correlation);
    bringToFront(QStringLiteral("Log"));
    bringToFront(QStringLiteral("re:^stream"));
    quit();
}

namespace lineScanBleachFit {

// What the record's scanning-FCS trace draws about its middle column: the rows of its red pixels
// in that column, and the rows of the trace's dark pixels over the 41 columns about it.
struct MiddleColumn {
    bool shown = false;
    std::vector<int> red;
    int traceTop = -1, traceBottom = -1;
};

MiddleColumn middleColumn()
{
    return onMain([] {
        MiddleColumn m;
        QWidget* win = window(QStringLiteral("scanning FCS trace"));
        auto* view = win ? win->findChild<GraphViewNS*>() : nullptr;
        if (!view || !view->isVisible())
            return m;
        m.shown = true;
        const QImage image = view->grab().toImage();
        const int mid = image.width() / 2;
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(mid, y);
            if (c.red() > 200 && c.green() < 90 && c.blue() < 90)
                m.red.push_back(y);
        }
        for (int x = mid - 20; x <= mid + 20; ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor c = image.pixelColor(x, y);
                // The trace's curve: dark, not red (the axes lie at the edges, not here).
                if (c.red() < 90 && c.green() < 90 && c.blue() < 90 && y > 2 && y < image.height() - 25) {
                    m.traceTop = m.traceTop < 0 ? y : std::min(m.traceTop, y);
                    m.traceBottom = std::max(m.traceBottom, y);
                }
            }
        return m;
    });
}

} // namespace lineScanBleachFit

// The record's correlation switched to scanning FCS from its box and the bleach correction
// ticked: the trace window draws the bleaching fit in red through the trace's own values (it drew
// no fit).
JOURNEY(linescan_scanning_fcs_trace_shows_the_bleaching_fit)
{
    using namespace lineScanBleachFit;
    const QString dta = journeySteps::writeScanStream();
    start();
    waitWindow(QStringLiteral("Log"));
    const QString correlation = journeySteps::openScanStreamCorrelation(dta);
    waitFor(QStringLiteral("the scanning-FCS box"), [correlation] { return control(correlation, 1047) != nullptr; });
    setChecked(correlation, 1047, true);
    waitWindow(QStringLiteral("scanning FCS trace"));
    bringToFront(correlation);
    setChecked(correlation, 1021, true);
    waitFor(QStringLiteral("the trace draws a red curve"), [] { return !middleColumn().red.empty(); }, 60000);
    const MiddleColumn m = middleColumn();
    const int redRow = (m.red.front() + m.red.back()) / 2;
    step(QStringLiteral("red at row %1; the trace between rows %2 and %3").arg(redRow).arg(m.traceTop).arg(m.traceBottom));
    check(m.traceTop >= 0, QStringLiteral("the trace is drawn about the middle column"));
    check(redRow >= m.traceTop - 3 && redRow <= m.traceBottom + 3,
          QStringLiteral("the bleaching fit runs through the trace (row %1, trace %2..%3)").arg(redRow).arg(m.traceTop).arg(m.traceBottom));
    quit();
}

// The record's scanning-FCS trace copied from its graph's contextual menu: the clipboard holds,
// beside the picture, the record the trace was binned from (its data ID as the file has it).
JOURNEY(linescan_scanning_fcs_trace_copy_names_its_record)
{
    const QString dta = journeySteps::writeScanStream();
    start();
    waitWindow(QStringLiteral("Log"));
    const QString correlation = journeySteps::openScanStreamCorrelation(dta);
    waitFor(QStringLiteral("the scanning-FCS box"), [correlation] { return control(correlation, 1047) != nullptr; });
    setChecked(correlation, 1047, true);
    waitWindow(QStringLiteral("scanning FCS trace"));
    bringToFront(QStringLiteral("scanning FCS trace"));
    const auto traceView = [] {
        QWidget* win = window(QStringLiteral("scanning FCS trace"));
        return static_cast<QWidget*>(win ? win->findChild<GraphViewNS*>() : nullptr);
    };
    waitFor(QStringLiteral("the trace's graph"), [traceView] { return onMain([traceView] {
        QWidget* v = traceView();
        return v && v->isVisible();
    }); });
    const QSize size = onMain([traceView] { return traceView()->size(); });
    chooseContextMenuItem(traceView, QPoint(size.width() / 2, size.height() / 2), QStringLiteral("copy"));
    const QStringList ids = onMain([] {
        QStringList found;
        for (const PasteboardItemNS& item : PasteboardNS::general().pasteboardItems())
            if (item.hasType(pbTypes::elopDataID()))
                found << QString::fromLatin1(item.dataForType(pbTypes::elopDataID()));
        return found;
    });
    step(QStringLiteral("data IDs on the clipboard: ") + ids.join(QLatin1Char(' ')));
    check(ids == QStringList{QStringLiteral("scan000001")}, QStringLiteral("the copy names the record scan000001"));
    quit();
}

} // namespace qvj_journeysLineScan
