// An image with its raw1 plot appended to a new layout with Layout › append to Layout: the image's
// data ID and the plot's title go onto the page in the label font (12 and 9 points), black,
// whatever the font chosen for new texts, the data ID at the page's first place.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "core/rtfCodec.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutView.h"

#include <QString>
#include <QStringList>

#include <cmath>

using namespace journey;

namespace qvj_journeysSeqCopyToLayout {

namespace {

// The text element `index` of the layout in the window `layoutTitle` as "text | font size |
// black or coloured | x" (main thread).
QString seqCopyLabel(const QString& layoutTitle, size_t index)
{
    LayoutView* v = journeySteps::layoutViewIn(layoutTitle);
    if (!v || !v->layout() || v->layout()->elements().size() <= index)
        return QStringLiteral("(no element %1)").arg(index);
    auto* t = dynamic_cast<LayoutElementText*>(v->layout()->elements()[index].get());
    if (!t)
        return QStringLiteral("(element %1 is no text)").arg(index);
    QString name;
    double size = 0;
    const QString font = t->textFont(&name, &size) ? QStringLiteral("%1 %2").arg(name).arg(size) : QStringLiteral("none");
    const RtfDocument rich = t->richText();
    const bool black = !rich.paragraphs.isEmpty() && !rich.paragraphs.first().runs.isEmpty() &&
                       rich.paragraphs.first().runs.first().format.color == RtfColor{};
    return QStringLiteral("%1 | %2 | %3 | %4")
        .arg(t->plainText(), font, black ? QStringLiteral("black") : QStringLiteral("coloured"))
        .arg(t->destRect().o.x, 0, 'f', 2);
}

} // namespace

JOURNEY(sequence_append_to_layout_labels_in_the_label_font)
{
    const QString image = journeySteps::startAndOpenTwoPacketSeries();
    journeySteps::bringImageWindowToFront(image);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("ROI"), QStringLiteral("put a ROI over entire image")});
    waitWindow(QStringLiteral("re: raw1 plot$"));
    const QString layout = journeySteps::newLayoutWindow();

    step(QStringLiteral("the image appended to the layout"));
    journeySteps::bringImageWindowToFront(image);
    chooseMenu({QStringLiteral("Layout"), QStringLiteral("append to Layout")});
    waitFor(QStringLiteral("the data ID, the picture and the plot's title and picture on the page"), [&] {
        LayoutView* v = journeySteps::layoutViewIn(layout);
        return programIdle() && v && v->layout() && v->layout()->elements().size() >= 4;
    });
    const QString system = QString::fromLatin1(LayoutElementText::kSystemFontName);
    // An empty page's first place is at its left margin, a twentieth of the 566-point sheet.
    const QString dataId = onMain([&] { return seqCopyLabel(layout, 0); });
    check(dataId == QStringLiteral("ser0000001 | %1 12 | black | 28.30").arg(system),
          QStringLiteral("the data ID in the label font of 12 points: ") + dataId);
    const QString plotTitle = onMain([&] { return seqCopyLabel(layout, 2); });
    const QStringList parts = plotTitle.split(QStringLiteral(" | "));
    check(parts.size() == 4 && parts[0].contains(QStringLiteral("raw1")) &&
              parts[1] == QStringLiteral("%1 9").arg(system) && parts[2] == QStringLiteral("black"),
          QStringLiteral("the plot's title in the label font of 9 points: ") + plotTitle);
    journeySteps::quitLeavingTheLayoutUnsaved();
}

} // namespace qvj_journeysSeqCopyToLayout
