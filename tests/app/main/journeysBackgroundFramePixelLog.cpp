// The pixel log on a background frame as a user reaches it: a two-channel image whose first frame
// is a background frame (one plane) is opened through the open panel, shown in F2 on its second
// frame, stepped back to the first with the left arrow, and Space pressed with the mouse over a
// pixel. The background frame holds no plane of channel 2: the Log line gives the position
// without a value, and on the second frame the value the file holds. (It logged 0, read from the
// zeros kept in the missing plane's place.)
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QCursor>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <cstdint>

using namespace journey;

namespace qvj_journeysBackgroundFramePixelLog {

namespace backgroundFrameLog {

const QString kImage = QStringLiteral("background first.dtf");
constexpr int kSide = 8;
// Pixel values: channel c of frame f holds 100 (f + 1) + 10 c everywhere (the background frame's
// one plane is channel 1's).
constexpr int valueOf(int frame, int channel) { return 100 * (frame + 1) + 10 * channel; }

QString writeBackgroundFirst()
{
    const QString path = folder() + QLatin1Char('/') + kImage;
    const statusT st = onMain([&] {
        SeqImageOffline img(1);
        auto fill = [](SeqImageOnDisk* im) -> statusT {
            for (int f = 0; f < 3; ++f)
                for (int c = 0; c < 2; ++c) {
                    auto* v = static_cast<uint16_t*>(im->rawDataPtr(f, c, 0));
                    if (!v)
                        return kErrGeneral;
                    for (int i = 0; i < kSide * kSide; ++i)
                        v[i] = uint16_t(valueOf(f, c));
                }
            return 0;
        };
        if (const statusT s = img.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kSide, kSide, 2, 3, 1, fill,
                                                nullptr, 0))
            return s;
        img.stored.frameLayoutFlags = 0x4;   // a background frame leads
        img.setDataID("backfirst", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&img, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(kImage).arg(st));
    return path;
}

SeqImageOnDisk* shownImage() { return journeySteps::lastImage(); }

// The image window of the title (not its side panel, which shares the title).
QWidget* imageWindowNamed(const QString& title)
{
    for (QWidget* w : windows(title))
        for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
            if (dynamic_cast<BioImageView*>(area))
                return w;
    return nullptr;
}

BioImageView* viewNamed(const QString& title)
{
    QWidget* w = imageWindowNamed(title);
    if (!w)
        return nullptr;
    for (QAbstractScrollArea* area : w->findChildren<QAbstractScrollArea*>())
        if (auto* view = dynamic_cast<BioImageView*>(area))
            return view;
    return nullptr;
}

// Where the view shows the middle of pixel (x, y), by the view's own scale; (-1, -1) when the
// view is not there.
QPoint viewPointOfPixel(const QString& title, double x, double y)
{
    return onMain([=] {
        BioImageView* v = viewNamed(title);
        if (!v)
            return QPoint(-1, -1);
        const vec2<double> origin = v->viewPosToPixel(vec2<double>(0, 0));
        const vec2<double> one = v->viewPosToPixel(vec2<double>(1, 1));
        const double sx = one.x - origin.x, sy = one.y - origin.y;
        if (!(sx > 0 && sy > 0))
            return QPoint(-1, -1);
        return QPoint(int(std::floor((x + 0.5 - origin.x) / sx)), int(std::floor((y + 0.5 - origin.y) / sy)));
    });
}

// The mouse put at `at` of the view's viewport, then Space pressed in the image window.
void logPixelAt(const QString& title, QPoint at)
{
    post([title, at] {
        if (BioImageView* v = viewNamed(title))
            QCursor::setPos(v->viewport()->mapToGlobal(at));
    });
    moveMouse([title] { return viewNamed(title) ? viewNamed(title)->viewport() : nullptr; }, at);
    waitFor(QStringLiteral("the mouse at (%1, %2) of the image view").arg(at.x()).arg(at.y()), [title, at] {
        BioImageView* v = viewNamed(title);
        return v && v->viewport()->mapFromGlobal(QCursor::pos()) == at;
    });
    post([title] {
        if (QWidget* w = imageWindowNamed(title))
            QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Space);
    });
}

// The Log's lines of pixel positions: frame, time, x, y and what follows.
QStringList loggedPixels()
{
    static const QRegularExpression line(QStringLiteral("^\\d+\\t[0-9.]*\\t-?\\d+\\t-?\\d+(\\t.*)?$"));
    QStringList found;
    for (const QString& l : journeySteps::logText().split(QLatin1Char('\n')))
        if (line.match(l).hasMatch())
            found << l;
    return found;
}

// Space over pixel (3, 5) of the frame shown; the Log line it wrote.
QString logPixelThreeFive(const QString& title)
{
    const QPoint at = viewPointOfPixel(title, 3, 5);
    check(at.x() >= 0 && at.y() >= 0, QStringLiteral("the view shows pixel (3, 5)"));
    const int before = onMain([] { return int(loggedPixels().size()); });
    logPixelAt(title, at);
    waitFor(QStringLiteral("a pixel line in the Log"), [before] { return int(loggedPixels().size()) > before; });
    const QString line = onMain([] { return loggedPixels().last(); });
    step(QStringLiteral("logged: ") + QString(line).replace(QLatin1Char('\t'), QLatin1Char('|')));
    return line;
}

} // namespace backgroundFrameLog

using namespace backgroundFrameLog;

// needs: xvfb
JOURNEY(background_frame_logs_no_value_of_a_channel_it_does_not_hold)
{
    start();
    waitWindow(QStringLiteral("Log"));
    journeySteps::openThroughPanel(writeBackgroundFirst());
    waitWindow(kImage);
    waitWindowGone(QStringLiteral("About Qorvane"));
    journeySteps::bringImageWindowToFront(kImage);
    check(onMain([] { return shownImage() && shownImage()->currentFrame == 0; }),
          QStringLiteral("the image opens on its background frame"));

    step(QStringLiteral("the right arrow shows the second frame, F2 on it"));
    key(kImage, Qt::Key_Right);
    waitFor(QStringLiteral("the second frame shown"), [] { return shownImage() && shownImage()->currentFrame == 1; });
    journeySteps::chooseDisplayModeByKeys(kImage, QStringLiteral("F2"), 2);
    journeySteps::bringImageWindowToFront(kImage);
    waitFor(QStringLiteral("the second frame drawn"), [] {
        SeqImageOnDisk* im = shownImage();
        return im && !im->dispBufferStale && programIdle();
    });
    const QStringList second = logPixelThreeFive(kImage).split(QLatin1Char('\t'));
    check(second.size() >= 5 && second[0] == QStringLiteral("2") && second[2] == QStringLiteral("3") &&
              second[3] == QStringLiteral("5") && second[4] == QString::number(valueOf(1, 1)),
          QStringLiteral("the second frame's line gives channel 2's value %1").arg(valueOf(1, 1)));

    step(QStringLiteral("the left arrow shows the background frame, still in F2"));
    key(kImage, Qt::Key_Left);
    waitFor(QStringLiteral("the background frame drawn"), [] {
        SeqImageOnDisk* im = shownImage();
        return im && im->currentFrame == 0 && !im->dispBufferStale && programIdle();
    });
    check(onMain([] { return shownImage()->getDispMode() == 2; }), QStringLiteral("the display stays F2"));
    const QStringList first = logPixelThreeFive(kImage).split(QLatin1Char('\t'));
    check(first.size() == 4 && first[0] == QStringLiteral("1") && first[2] == QStringLiteral("3") &&
              first[3] == QStringLiteral("5"),
          QStringLiteral("the background frame's line gives the position alone: %1").arg(first.join(QLatin1Char('|'))));
    quit();
}

} // namespace qvj_journeysBackgroundFramePixelLog
