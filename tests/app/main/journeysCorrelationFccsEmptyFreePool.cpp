// The cross-correlation fit of a record in which every green dye is bound, as a user reaches it:
// File › Open of a correlation file whose point holds a green, a red and a cross curve (Python's
// struct lays it out field by field), the cross curve's row chosen in the browser, "fit G(inf)"
// unticked in the fit settings (the file's other settings kept) and the fit results copied from
// the browser. Python makes the three
// curves of no free green, 15 free red and 10 complexed molecules per µm³ in a two-photon focus
// of 0.2 by 4 µm (diffusion times 0.5 and 0.8 ms, both dyes a tenth as bright in the red
// channel): the fit empties the free green pool, and the ratio C3/(C1*C2) of the complex to the
// free pools is infinite there, not 0 (no binding).
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/view/CorrelationWindow.h"
#include "ui/MyDataBrowser.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTreeView>

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationFccsEmptyFreePool {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace fccsEmptyFreePool {

constexpr const char* kTitle = "bound.qvcor";

qv::ExtractedCorrelationWindow* correlationWindow()
{
    return journeySteps::correlationWindowTitled(QString::fromLatin1(kTitle));
}

QTreeView* browserView()
{
    return journeySteps::correlationBrowserView(QString::fromLatin1(kTitle));
}

// The index (in the name column) of the visible row of the correlation's cross curve,
// "boundfccs" (invalid while there is none).
QModelIndex crossRow()
{
    return journeySteps::visibleCorrelationRow(QString::fromLatin1(kTitle), QStringLiteral("boundfccs"));
}

// The "fit G(inf)" check box, shown and taking clicks (null otherwise).
QAbstractButton* fitGinfBox()
{
    qv::ExtractedCorrelationWindow* w = correlationWindow();
    auto* b = w ? qobject_cast<QAbstractButton*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagFitGinf)) : nullptr;
    return b && b->isVisible() && b->isEnabled() ? b : nullptr;
}

// The cross unit of the one chosen browser row (null otherwise).
qv::corr::FccsUnit* chosenCross()
{
    return journeySteps::chosenCorrelationCross(QString::fromLatin1(kTitle));
}

// The text after "label:" in copied fit results, up to the next separator; empty when it is not
// there.
QString reportedText(const QString& text, const QString& label)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("(^|\\s)") + QRegularExpression::escape(label) + QStringLiteral(":\\s+([^\\s,]+)"))
            .match(text);
    return m.hasMatch() ? m.captured(2) : QString();
}

} // namespace fccsEmptyFreePool

JOURNEY(correlation_cross_fit_of_an_emptied_green_pool_gives_an_infinite_binding_ratio)
{
    using namespace fccsEmptyFreePool;
    const QString path = folder() + QStringLiteral("/bound.qvcor");
    // One group of one mean of one correlation "bound", its point the green, red and cross curves.
    python(QString::fromLatin1(kCorrelationFileRecords) +
               journeySteps::threeSpeciesFccsPython(QStringLiteral("0.0"), QStringLiteral("bound")),
           {path});
    journeySteps::startAndOpenCorrelationFile(path, QString::fromLatin1(kTitle));
    journeySteps::clickCorrelationCrossRow(QString::fromLatin1(kTitle), QStringLiteral("boundfccs"));
    waitFor(QStringLiteral("the cross curve's row chosen"), [] {
        return onMain([] {
            QTreeView* v = browserView();
            return v && v->selectionModel() && v->selectionModel()->isSelected(crossRow());
        });
    });
    waitFor(QStringLiteral("the \"fit G(inf)\" box shown, ticked as the file has it"), [] {
        return onMain([] {
            const QAbstractButton* b = fitGinfBox();
            return b && b->isChecked();
        });
    });
    setChecked(QString::fromLatin1(kTitle), int(qv::ExtractedCorrelationWindow::kTagFitGinf), false);
    waitFor(QStringLiteral("the cross curve fitted without the offsets"), [] {
        return onMain([] {
            const qv::corr::FccsUnit* cross = chosenCross();
            return cross && cross->model && cross->fit.settings.fitGinf == 0 && cross->fit.fitted != 0 &&
                   !cross->needsFit();
        });
    });

    const QString text = journeySteps::copyCorrelationFitResults(QString::fromLatin1(kTitle), QStringLiteral("boundfccs"));

    // Molecules per µm³ in µM: 1e15 µm³ a litre, over Avogadro's number. The free green pool is
    // empty, the red pool and the complex are the truth's.
    const double um = 1e21 / 6.02214076e23;
    const double c1 = journeySteps::reportedFitValue(text, QStringLiteral("C1"));
    check(c1 == 0, QStringLiteral("C1 %1, the truth 0").arg(c1));
    struct Truth {
        const char* label;
        double value;
    };
    for (const Truth& t : {Truth{"C2", 15 * um}, Truth{"C3", 10 * um}}) {
        const double v = journeySteps::reportedFitValue(text, QString::fromLatin1(t.label));
        check(std::abs(v - t.value) <= 0.01 * t.value,
              QStringLiteral("%1 %2, the truth %3").arg(QString::fromLatin1(t.label)).arg(v).arg(t.value));
    }
    const QString ratio = reportedText(text, QStringLiteral("C3/(C1*C2)"));
    check(ratio == QStringLiteral("inf"), QStringLiteral("C3/(C1*C2) reads \"%1\", the truth's infinite quotient").arg(ratio));
    quit();
}

} // namespace qvj_journeysCorrelationFccsEmptyFreePool
