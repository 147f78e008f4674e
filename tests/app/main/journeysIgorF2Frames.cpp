// A one-channel recording with an F2 reference frame before its data frames and one after them,
// opened from its file and sent to Igor Pro with all frames: the wave holds the data frames only,
// read back by Python against numpy's values of those frames.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"

#include <QApplication>
#include <QUrl>
#include <QWidget>

using namespace journey;

namespace qvj_journeysIgorF2Frames {

namespace igorF2Journey {

// Frame f of the 8 x 6 recording holds 1000 + 100 f + 10 y + x; frames 0 and 5 are its F2 frames.
JOURNEY(igorf2_all_frames_hold_the_data_frames_without_the_f2_frames)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    const QString imagePath = folder() + QStringLiteral("/f2cells.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, 8, 6, 1, 6, 1, nullptr, nullptr, 0))
            return s;
        for (int f = 0; f < 6; ++f) {
            auto* p = static_cast<uint16_t*>(seq.rawDataPtr(f, 0, 0));
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    p[y * 8 + x] = uint16_t(1000 + 100 * f + 10 * y + x);
        }
        seq.stored.firstF2 = true;
        seq.stored.lastF2 = 1;
        seq.setDataID("f2c0000001", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(imagePath));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({imagePath});
    QString title;
    waitFor(QStringLiteral("the recording's window with its F2 frames"), [&title] {
        for (const auto& doc : ImageDocumentList::shared().documents())
            if (doc && doc->dataIDString() == QStringLiteral("f2c0000001") && doc->windowOpen &&
                !doc->windowTitle.isEmpty() && window(doc->windowTitle) && programIdle()) {
                title = doc->windowTitle;
                return doc->frameCount == 6 && doc->stored.firstF2 && doc->stored.lastF2 != 0;
            }
        return false;
    });
    journeySteps::bringImageWindowToFront(title);
    const QString itx = journeySteps::igorTextOfAllFrames();
    journeySteps::igorWaveOfDataFramesOneToFour(itx);
    quit();
}

} // namespace igorF2Journey

} // namespace qvj_journeysIgorF2Frames
