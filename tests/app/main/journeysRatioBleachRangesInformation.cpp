// A ratio image's 1stLast bleach correction chosen in "Average, Bleach, Autofluorescence..." with
// the head range switched off: the side panel's information text gives the head range as empty at
// the first frame and the tail range from the frame after the dialog's tail field to the last
// frame, not the tail range in the head's place, and names the format of the record the frames
// are computed from.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "app/model/imageDocuments.h"
#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/WindowNS.h"
#include "ratio/HighImage.h"
#include "sequence/core/SeqImageOffline.h"

#include <QDoubleSpinBox>
#include <QTextEdit>
#include <QUrl>

using namespace journey;

namespace qvj_journeysRatioBleachRangesInformation {

namespace ratioBleachRangesJourney {

constexpr int kFrames = 10;

HighImage* ratioImage() { return dynamic_cast<HighImage*>(ImageDocumentList::shared().last()); }

QString sidePanelInformation()
{
    return onMain([] {
        WindowNS* w = BioImageUtilDlg::shared().window();
        QTextEdit* info = w ? w->findChild<QTextEdit*>(QStringLiteral("infoTE")) : nullptr;
        return info && info->isVisible() ? info->toPlainText() : QString();
    });
}

} // namespace ratioBleachRangesJourney

JOURNEY(ratio_bleach_correction_without_its_head_range_tells_the_ranges_it_uses)
{
    constexpr int kFrames = ratioBleachRangesJourney::kFrames;
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    waitWindow(QStringLiteral("Log"));
    // Ten frames bleaching by 5 a frame.
    const QString path = folder() + QStringLiteral("/bleach.dts");
    const statusT written = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, 8, 6, 1, kFrames, 1, nullptr, nullptr, 0))
            return s;
        for (int64_t f = 0; f < kFrames; ++f) {
            auto* px = static_cast<uint8_t*>(seq.rawDataPtr(f, 0, 0));
            for (int p = 0; p < 8 * 6; ++p)
                px[p] = uint8_t(200 - 5 * f + p);
        }
        seq.setDataID("bleach0001", false);
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(written == 0, QStringLiteral("the image file written (%1)").arg(written));

    step(QStringLiteral("open bleach.dts: a ratio image"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the ratio image of ten frames"), [] {
        return onMain([] {
            HighImage* hi = ratioBleachRangesJourney::ratioImage();
            return hi && hi->frameCount == ratioBleachRangesJourney::kFrames;
        });
    });
    const QString title = QStringLiteral("bleach.dts");
    waitWindow(title);
    journeySteps::bringImageWindowToFront(title);

    step(QStringLiteral("1stLast linear, the head range off, OK"));
    const QString dialog = journeySteps::chooseFirstLastLinearBleach();
    setChecked(dialog, 33, false);
    // The tail range starts after the frame the field names (counted from 1): at that number as
    // a frame index counted from 0.
    const double offered = onMain([dialog] {
        auto* field = qobject_cast<QDoubleSpinBox*>(control(dialog, 50));
        return field ? field->value() : -1.0;
    });
    const int tailFirst = int(offered);
    check(double(tailFirst) == offered && tailFirst >= 1 && tailFirst < kFrames,
          QStringLiteral("the tail field offers a frame: %1").arg(offered));
    click(dialog, 1);
    waitWindowGone(dialog);

    const QString wanted = QStringLiteral("bleachCorr:1stLast(each pixel)(linear;0--1,%1-%2)").arg(tailFirst).arg(kFrames - 1);
    step(QStringLiteral("the side panel tells ") + wanted);
    journeySteps::bringImageWindowToFront(title);
    waitFor(QStringLiteral("the side panel's information text with the bleach correction"),
            [] { return programIdle() && ratioBleachRangesJourney::sidePanelInformation().contains(QStringLiteral("bleachCorr:")); });
    const QString told = ratioBleachRangesJourney::sidePanelInformation();
    step(QStringLiteral("the panel tells: ") + told);
    check(told.contains(wanted), QStringLiteral("the ranges the correction uses"));
    // The computed frames come from a record written in the program's own format.
    check(told.startsWith(QStringLiteral("QVRN format,")), QStringLiteral("the record's format named first"));
    quit();
}

} // namespace qvj_journeysRatioBleachRangesInformation
