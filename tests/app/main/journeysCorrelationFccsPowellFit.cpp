// The cross-correlation fit with Powell's method, as a user reaches it: File › Open of a
// correlation file whose point holds a green, a red and a cross curve (Python's struct lays it
// out field by field), the cross curve's row chosen in the browser, "Powell" chosen in the
// minimiser pop-up of the FCCS box, and the fit results copied from the browser. Python makes the
// three curves of free green, free red and complexed molecules (20, 15 and 10 per µm³ in a
// two-photon focus of 0.2 by 4 µm, diffusion times 0.3, 0.5 and 0.8 ms, both dyes a tenth as
// bright in the red channel); the copied concentrations, their ratio and the diffusion times are
// the truth's, and the fit leaves no residual.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/view/CorrelationWindow.h"
#include "ui/MyDataBrowser.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QTest>
#include <QTreeView>

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationFccsPowellFit {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace fccsPowellFit {

constexpr const char* kTitle = "dual.qvcor";

qv::ExtractedCorrelationWindow* correlationWindow()
{
    return journeySteps::correlationWindowTitled(QString::fromLatin1(kTitle));
}

QTreeView* browserView()
{
    return journeySteps::correlationBrowserView(QString::fromLatin1(kTitle));
}

// The index (in the name column) of the visible row of the correlation's cross curve,
// "dualfccs" (invalid while there is none).
QModelIndex crossRow()
{
    return journeySteps::visibleCorrelationRow(QString::fromLatin1(kTitle), QStringLiteral("dualfccs"));
}

QComboBox* minimiserPopUp()
{
    qv::ExtractedCorrelationWindow* w = correlationWindow();
    auto* box = w ? qobject_cast<QComboBox*>(w->viewWithTag(qv::ExtractedCorrelationWindow::kTagFccsOption)) : nullptr;
    return box && box->isVisible() ? box : nullptr;
}

} // namespace fccsPowellFit

JOURNEY(correlation_cross_fit_with_powell_lands_on_the_truth)
{
    using namespace fccsPowellFit;
    const QString path = folder() + QStringLiteral("/dual.qvcor");
    // One group of one mean of one correlation "dual", its point the green, red and cross curves.
    python(QString::fromLatin1(kCorrelationFileRecords) +
               journeySteps::threeSpeciesFccsPython(QStringLiteral("20.0"), QStringLiteral("dual")),
           {path});
    journeySteps::startAndOpenCorrelationFile(path, QString::fromLatin1(kTitle));
    journeySteps::clickCorrelationCrossRow(QString::fromLatin1(kTitle), QStringLiteral("dualfccs"));
    waitFor(QStringLiteral("the cross curve's row chosen"), [] {
        return onMain([] {
            QTreeView* v = browserView();
            return v && v->selectionModel() && v->selectionModel()->isSelected(crossRow());
        });
    });
    waitFor(QStringLiteral("the FCCS box shows its minimiser pop-up"), [] { return onMain([] { return minimiserPopUp() != nullptr; }); });

    step(QStringLiteral("\"Powell\" chosen in the minimiser pop-up by keys"));
    const int downs = onMain([] {
        QComboBox* box = minimiserPopUp();
        return box ? box->findText(QStringLiteral("Powell")) : -1;
    });
    check(downs >= 0, QStringLiteral("the pop-up offers Powell"));
    post([downs] {
        if (QComboBox* box = minimiserPopUp()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the pop-up reads Powell and the cross curve is fitted with it"), [] {
        return onMain([] {
            QComboBox* box = minimiserPopUp();
            if (!box || box->currentText() != QStringLiteral("Powell"))
                return false;
            const qv::corr::FccsUnit* cross = journeySteps::chosenCorrelationCross(QString::fromLatin1(kTitle));
            return cross && cross->fit.settings.fccsOption == 1 && cross->fit.fitted != 0 && !cross->needsFit();
        });
    });

    const QString text = journeySteps::copyCorrelationFitResults(QString::fromLatin1(kTitle), QStringLiteral("dualfccs"));

    // Molecules per µm³ in µM: 1e15 µm³ a litre, over Avogadro's number. The concentrations are
    // shown to three digits, their ratio to five and the diffusion times to one decimal; curves
    // without noise leave no residual at the truth.
    const double um = 1e21 / 6.02214076e23;
    struct Truth {
        const char* label;
        double value, tolerance;
    };
    for (const Truth& t : {Truth{"C1", 20 * um, 0.01 * 20 * um}, Truth{"C2", 15 * um, 0.01 * 15 * um},
                           Truth{"C3", 10 * um, 0.01 * 10 * um}, Truth{"C3/(C1*C2)", 1 / (30 * um), 0.001 / (30 * um)},
                           Truth{"tauD1", 0.3, 0.05}, Truth{"tauD2", 0.5, 0.05}, Truth{"tauD3", 0.8, 0.05},
                           Truth{"rms", 0, 1e-6}}) {
        const double v = journeySteps::reportedFitValue(text, QString::fromLatin1(t.label));
        check(std::abs(v - t.value) <= t.tolerance, QStringLiteral("%1 %2, the truth %3 within %4")
                                                        .arg(QString::fromLatin1(t.label))
                                                        .arg(v)
                                                        .arg(t.value)
                                                        .arg(t.tolerance));
    }
    quit();
}

} // namespace qvj_journeysCorrelationFccsPowellFit
