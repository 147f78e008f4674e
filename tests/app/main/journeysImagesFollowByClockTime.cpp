// Image windows linked in time follow each other by clock time: stepping one image moves another
// image, read from a file of several packets, to the packet of its file recorded at that time.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <QTest>
#include <QUrl>
#include <QWidget>

#include <initializer_list>

using namespace journey;

namespace qvj_journeysImagesFollowByClockTime {

namespace {

constexpr uint32_t kClockStart = 1700000000u;

// Writes one packet for each start offset (seconds after kClockStart) to `name` in the journey's
// folder: 8 × 6 pixels, three frames 10 ms apart, data ID `prefix` followed by the packet's number.
QString writeClockPackets(const QString& name, const char* prefix, std::initializer_list<unsigned> offsets)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        unsigned k = 0;
        for (unsigned offset : offsets) {
            SeqImageOffline seq(1);
            if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, 3, 1, nullptr, nullptr, 0))
                return s;
            seq.timeStamps = {0, 10, 20};
            seq.recordTimeSec = kClockStart + offset;
            seq.setDataID(QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(++k).toUtf8().constData(), false);
            fileT file;
            file.setURL(QUrl::fromLocalFile(path));
            if (const statusT s = appendNativeImagePacket(&seq, file))
                return s;
        }
        return statusT(0);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    return path;
}

// The open image whose data ID starts with `prefix` (main thread), or null.
SeqImageOnDisk* clockImage(const QString& prefix)
{
    for (const auto& doc : ImageDocumentList::shared().documents())
        if (doc && doc->dataIDString().startsWith(prefix))
            return doc.get();
    return nullptr;
}

// The title of the window of the image whose data ID starts with `prefix`, once it is open.
QString clockImageTitle(const QString& prefix)
{
    waitFor(QStringLiteral("the window of ") + prefix, [prefix] {
        SeqImageOnDisk* img = clockImage(prefix);
        return img && img->windowOpen && !img->windowTitle.isEmpty() && window(img->windowTitle) && programIdle();
    });
    return onMain([prefix] { return clockImage(prefix)->windowTitle; });
}

} // namespace

JOURNEY(images_follow_each_other_by_clock_time_into_another_packet)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    // The follower's three packets start 0, 100 and 200 s after the clock start; the lead's one
    // packet 100 s after it, so each frame of the lead lies in the follower's second packet.
    const QString follower = writeClockPackets(QStringLiteral("follower.dts"), "follow", {0, 100, 200});
    const QString lead = writeClockPackets(QStringLiteral("lead.dts"), "lead", {100});
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({follower});
    clockImageTitle(QStringLiteral("follow"));
    check(onMain([] { return clockImage(QStringLiteral("follow"))->packetIndex(); }) == 0,
          QStringLiteral("the follower opens on its first packet"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({lead});
    const QString leadTitle = clockImageTitle(QStringLiteral("lead"));

    // The right arrow steps the lead to its second frame, 10 ms into its packet.
    journeySteps::bringImageWindowToFront(leadTitle);
    step(QStringLiteral("press the right arrow in the lead's image window"));
    const bool pressed = onMain([leadTitle] {
        for (QWidget* w : windows(leadTitle))
            if (w->windowType() != Qt::Tool) {
                QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Right);
                return true;
            }
        return false;
    });
    check(pressed, QStringLiteral("the lead's image window is there"));
    waitFor(QStringLiteral("the follower shows the packet recorded at the lead's time, at its second frame"), [] {
        SeqImageOnDisk* f = clockImage(QStringLiteral("follow"));
        SeqImageOnDisk* l = clockImage(QStringLiteral("lead"));
        return f && l && l->currentFrame == 1 && f->dataIDString() == QStringLiteral("follow2") &&
               f->recordTimeSec == kClockStart + 100u && f->currentFrame == 1;
    });
    quit();
}

} // namespace qvj_journeysImagesFollowByClockTime
