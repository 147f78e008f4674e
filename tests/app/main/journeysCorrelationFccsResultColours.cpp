// The result text of a cross-correlation fit, as a user sees it below the correlation window's
// fit settings: File › Open of a correlation file whose point holds a green, a red and a cross
// curve (Python's struct lays it out field by field), the cross curve's row chosen in the browser
// and "fit G(inf)" unticked in the fit settings, which fits the three curves.
// The report names the free green pool (C1) in green, the free red pool (C2) in red and the
// complex (C3) in blue, the colours the plot draws the three fitted curves in; the text was drawn
// in the label's one colour.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/view/CorrelationWindow.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QTreeView>

using namespace journey;

namespace qvj_journeysCorrelationFccsResultColours {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace fccsResultColours {

constexpr const char* kTitle = "colours.qvcor";

// The result text's label of the correlation window, shown (null otherwise).
QLabel* resultLabel()
{
    qv::ExtractedCorrelationWindow* w = journeySteps::correlationWindowTitled(QString::fromLatin1(kTitle));
    auto* l = w ? qobject_cast<QLabel*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagResultText)) : nullptr;
    return l && l->isVisible() ? l : nullptr;
}

// Pixels of the picture in which one of red, green or blue clearly leads (the text's
// anti-aliased edges included): counts of red-led, blue-led and green-blue (teal) pixels.
struct Tints {
    int red = 0, blue = 0, teal = 0;
};

Tints tintsOf(const QImage& picture)
{
    Tints t;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const int r = c.red(), g = c.green(), b = c.blue();
            if (r > g + 80 && r > b + 80)
                ++t.red;
            else if (b > r + 80 && b > g + 80)
                ++t.blue;
            else if (g > r + 40 && b > r + 40 && b < 200)
                ++t.teal;
        }
    return t;
}

} // namespace fccsResultColours

JOURNEY(correlation_cross_fit_result_text_names_each_pool_in_its_curves_colour)
{
    using namespace fccsResultColours;
    const QString path = folder() + QStringLiteral("/colours.qvcor");
    // One group of one mean of one correlation "colours", its point the green, red and cross curves.
    python(QString::fromLatin1(kCorrelationFileRecords) +
               journeySteps::threeSpeciesFccsPython(QStringLiteral("40.0"), QStringLiteral("colours")),
           {path});
    journeySteps::startAndOpenCorrelationFile(path, QString::fromLatin1(kTitle));
    journeySteps::clickCorrelationCrossRow(QString::fromLatin1(kTitle), QStringLiteral("coloursfccs"));
    // The file holds the curves unfitted by the model: a fit setting changed fits them.
    waitFor(QStringLiteral("the \"fit G(inf)\" box shown, ticked as the file has it"), [] {
        return onMain([] {
            qv::ExtractedCorrelationWindow* w = journeySteps::correlationWindowTitled(QString::fromLatin1(kTitle));
            auto* b = w ? qobject_cast<QAbstractButton*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagFitGinf))
                        : nullptr;
            return b && b->isVisible() && b->isEnabled() && b->isChecked();
        });
    });
    setChecked(QString::fromLatin1(kTitle), int(qv::ExtractedCorrelationWindow::kTagFitGinf), false);
    waitFor(QStringLiteral("the cross curve fitted with the cross-talk model"), [] {
        return onMain([] {
            const qv::corr::FccsUnit* cross = journeySteps::chosenCorrelationCross(QString::fromLatin1(kTitle));
            return cross && cross->model && cross->fit.fitted != 0 && !cross->needsFit();
        });
    });
    const QString shown = onMain([] {
        const QLabel* l = resultLabel();
        return l ? l->text() : QStringLiteral("(no result text shown)");
    });
    check(shown.contains(QStringLiteral("C1:")) && shown.contains(QStringLiteral("C3:")),
          QStringLiteral("the result text names C1 and C3: %1").arg(shown));
    const QImage picture = onMain([] {
        QLabel* l = resultLabel();
        return l ? l->grab().toImage() : QImage();
    });
    check(!picture.isNull(), QStringLiteral("the result text drawn"));
    const Tints t = tintsOf(picture);
    check(t.red > 0, QStringLiteral("the red pool's line drawn in red (%1 red pixels)").arg(t.red));
    check(t.blue > 0, QStringLiteral("the complex's line drawn in blue (%1 blue pixels)").arg(t.blue));
    check(t.teal > 0, QStringLiteral("the green pool's line drawn in green (%1 green pixels)").arg(t.teal));
    quit();
}

} // namespace qvj_journeysCorrelationFccsResultColours
