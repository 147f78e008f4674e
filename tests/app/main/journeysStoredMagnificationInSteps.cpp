// A native image file whose stored magnification lies beyond the window's zoom steps (another
// program's, or a damaged record) opens from File › Open at the largest step, 3000 %, with a
// picture of 30 times the image's size, not at the stored 5000 %.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/fileT.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/view/BioImageView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QUrl>
#include <QWidget>

using namespace journey;

namespace qvj_journeysStoredMagnificationInSteps {

namespace {

constexpr int kWidth = 12;
constexpr int kHeight = 8;

// Writes a 12 × 8 16-bit image stored at 5000 % to `name` in the journey's folder; its path.
QString writeMagnifiedImage(const QString& name)
{
    const QString path = folder() + QLatin1Char('/') + name;
    const statusT st = onMain([&] {
        SeqImageOffline seq(1);
        if (const statusT s = seq.setupNewImage(vec2<int>(1, 1), BioImage::kPixelU16, kWidth, kHeight, 1, 1, 1,
                                                nullptr, nullptr, 0))
            return s;
        seq.setDataID("zoomed", false);
        seq.magnification = 5000;
        fileT file;
        file.setURL(QUrl::fromLocalFile(path));
        return appendNativeImagePacket(&seq, file);
    });
    check(st == 0, QStringLiteral("%1 written (%2)").arg(name).arg(st));
    return path;
}

// The view that shows `image`, or none.
BioImageView* viewOf(const SeqImageOnDisk* image)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QAbstractScrollArea* area : top->findChildren<QAbstractScrollArea*>())
            if (auto* view = dynamic_cast<BioImageView*>(area); view && view->image() == image)
                return view;
    return nullptr;
}

} // namespace

JOURNEY(stored_magnification_beyond_the_zoom_steps_opens_at_3000_percent)
{
    start();
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString path = writeMagnifiedImage(QStringLiteral("zoomed.dts"));
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    waitFor(QStringLiteral("the zoomed image open in its window"), [] {
        SeqImageOnDisk* image = journeySteps::lastImage();
        return image && image->dataIDString() == QStringLiteral("zoomed") && image->windowOpen && viewOf(image) &&
               programIdle();
    });
    step(QStringLiteral("the magnification and the picture's size"));
    const double magnification = onMain([] { return journeySteps::lastImage()->magnification; });
    check(magnification == 3000, QStringLiteral("the image opened at %1 %, not 3000 %").arg(magnification));
    const QSizeF picture = onMain([] {
        BioImageView* view = viewOf(journeySteps::lastImage());
        return view ? view->contentSize() : QSizeF();
    });
    check(picture == QSizeF(kWidth * 30, kHeight * 30),
          QStringLiteral("the picture is %1 × %2, not %3 × %4")
              .arg(picture.width())
              .arg(picture.height())
              .arg(kWidth * 30)
              .arg(kHeight * 30));
    quit();
}

} // namespace qvj_journeysStoredMagnificationInSteps
