// Edit › Copy Special › "with format options..." of a time lapse, confirmed with OK, then Edit ›
// Paste into a new layout: the pasted picture links back to the image's file, as a picture copied
// with Edit › Copy does, so that the layout reopens the image from it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "layout/LayoutController.h"
#include "layout/LayoutElementImage.h"
#include "layout/view/LayoutView.h"

#include <QFileInfo>
#include <QUrl>

using namespace journey;

namespace qvj_journeysCopyWithFormatOptionsLinksTheFile {

JOURNEY(copy_with_format_options_pastes_a_picture_linked_to_the_image_file)
{
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QString image = QStringLiteral("linked.tif");
    journeySteps::openTimeLapseTiff(image, 32, 24, 3);
    waitWindow(image);
    const QString written = QFileInfo(folder() + QLatin1Char('/') + image).canonicalFilePath();

    step(QStringLiteral("Edit › Copy Special › with format options..., OK"));
    journeySteps::bringImageWindowToFront(image);
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Copy Special"), QStringLiteral("with format options...")});
    const QString options = QStringLiteral("Picture options");
    waitWindow(options);
    click(options, QStringLiteral("OK"));
    waitWindowGone(options);

    step(QStringLiteral("a new layout, Edit › Paste"));
    const QString layout = journeySteps::newLayoutWindow();
    journeySteps::pastePictureIntoLayout(layout, QStringLiteral("the picture on the page"));
    const QStringList linked = onMain([layout] {
        QStringList files;
        LayoutView* v = journeySteps::layoutViewIn(layout);
        if (v && v->layout())
            for (const LayoutElementRef& e : v->layout()->elements())
                if (auto* picture = dynamic_cast<LayoutElementImage*>(e.get()))
                    files << QFileInfo(picture->url().toLocalFile()).canonicalFilePath();
        return files;
    });
    step(QStringLiteral("the pictures link to: ") + linked.join(QStringLiteral(", ")));
    check(linked.size() == 1, QStringLiteral("one picture was pasted"));
    check(!written.isEmpty() && linked.value(0) == written,
          QStringLiteral("the pasted picture links to the file written, %1").arg(written));

    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysCopyWithFormatOptionsLinksTheFile
