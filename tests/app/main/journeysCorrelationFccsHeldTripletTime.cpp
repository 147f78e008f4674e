// The cross-correlation fit with a held triplet time, as a user reaches it: File › Open of a
// correlation file whose point holds a green, a red and a cross curve (Python's struct lays it
// out field by field), the cross curve's row chosen in the browser, "triplet" and then "triplet
// time fixed" ticked in the fit settings (the triplet time field offers 0.1 ms), and the fit
// results copied from the browser. Python makes the three curves of free green, free red and
// complexed molecules (20, 15 and 10 per µm³ in a two-photon focus of 0.2 by 4 µm, diffusion
// times 1, 1.5 and 2 ms, both dyes a tenth as bright in the red channel) whose dyes blink with a
// triplet time of 0.1 ms, fractions 0.2 green and 0.3 red. The copied triplet times are the held
// 0.1 ms, and the fractions, concentrations and diffusion times are the truth's.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/view/CorrelationWindow.h"
#include "ui/MyDataBrowser.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QTreeView>

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationFccsHeldTripletTime {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace fccsHeldTriplet {

// One group of one mean of one correlation "blink", its point the three curves over 48 lags from
// 0.01 ms (twelve a decade), the cross curve stored as the point's FCCS curve (hasFccs 1).
constexpr const char* kWriter = R"PY(
import math
taus = [0.01 * 10 ** (k / 12.0) for k in range(48)]
def blink(t, f):
    return 1 + f / (1 - f) * math.exp(-t / 0.1)
c1, c2, c3, gamma, rho = 20.0, 15.0, 10.0, 0.1, 0.1
q = gamma / rho
fr = gamma * c1 + rho * c2 + (gamma + rho) * c3
def gg(t): return diffusion(t, 1.0) * blink(t, 0.2)
def gr(t): return diffusion(t, 1.5) * blink(t, 0.3)
def gx(t): return diffusion(t, 2.0) * (q * blink(t, 0.2) + blink(t, 0.3)) / (q + 1)
green = [(c1 * gg(t) + c3 * gx(t)) / (focus_volume * (c1 + c3) ** 2) for t in taus]
red = [(gamma ** 2 * c1 * gg(t) + rho ** 2 * c2 * gr(t) + (gamma + rho) ** 2 * c3 * gx(t))
       / (focus_volume * fr ** 2) for t in taus]
cross = [(gamma * c1 * gg(t) + (gamma + rho) * c3 * gx(t)) / (focus_volume * fr * (c1 + c3)) for t in taus]
write_group(sys.argv[1], [framed_correlation(b'blink', fccs_point(green, red, cross, 1.0), 1)])
)PY";

constexpr const char* kTitle = "blink.qvcor";

qv::ExtractedCorrelationWindow* heldTripletWindow()
{
    return journeySteps::correlationWindowTitled(QString::fromLatin1(kTitle));
}

QTreeView* heldTripletBrowser()
{
    return journeySteps::correlationBrowserView(QString::fromLatin1(kTitle));
}

// The index (in the name column) of the visible row of the correlation's cross curve,
// "blinkfccs" (invalid while there is none).
QModelIndex heldTripletCrossRow()
{
    return journeySteps::visibleCorrelationRow(QString::fromLatin1(kTitle), QStringLiteral("blinkfccs"));
}

// The chosen row's cross unit (null while none is chosen).
qv::corr::FccsUnit* heldTripletCross()
{
    return journeySteps::chosenCorrelationCross(QString::fromLatin1(kTitle));
}

// The check box with the tag, shown and taking clicks (null otherwise).
QAbstractButton* heldTripletBox(int tag)
{
    qv::ExtractedCorrelationWindow* w = heldTripletWindow();
    auto* b = w ? qobject_cast<QAbstractButton*>(w->viewWithTag(tag)) : nullptr;
    return b && b->isVisible() && b->isEnabled() ? b : nullptr;
}

} // namespace fccsHeldTriplet

JOURNEY(correlation_cross_fit_holds_the_fixed_triplet_time)
{
    using namespace fccsHeldTriplet;
    using Window = qv::ExtractedCorrelationWindow;
    const QString path = folder() + QStringLiteral("/blink.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kWriter), {path});
    journeySteps::startAndOpenCorrelationFile(path, QString::fromLatin1(kTitle));
    journeySteps::clickCorrelationCrossRow(QString::fromLatin1(kTitle), QStringLiteral("blinkfccs"));
    waitFor(QStringLiteral("the cross curve's row chosen and fitted"), [] {
        return onMain([] {
            qv::corr::FccsUnit* cross = heldTripletCross();
            return cross && cross->fit.fitted != 0 && !cross->needsFit();
        });
    });

    waitFor(QStringLiteral("the \"triplet\" box shown"), [] { return onMain([] { return heldTripletBox(Window::kTagTriplet) != nullptr; }); });
    setChecked(QString::fromLatin1(kTitle), int(Window::kTagTriplet), true);
    waitFor(QStringLiteral("the \"triplet time fixed\" box takes clicks"),
            [] { return onMain([] { return heldTripletBox(Window::kTagTripletFixed) != nullptr; }); });
    setChecked(QString::fromLatin1(kTitle), int(Window::kTagTripletFixed), true);
    waitFor(QStringLiteral("the cross curve fitted with the triplet time held"), [] {
        return onMain([] {
            qv::corr::FccsUnit* cross = heldTripletCross();
            return cross && cross->fit.settings.triplet && cross->fit.settings.tripletTimeFixed &&
                   cross->fit.fitted != 0 && !cross->needsFit();
        });
    });
    const double offered = onMain([] { return heldTripletCross()->fit.settings.tripletTimeStart; });
    // The field holds single-precision numbers, so its 0.1 comes to within a millionth.
    check(std::abs(offered - 0.1) < 1e-6, QStringLiteral("the triplet time field offers %1 ms").arg(offered, 0, 'g', 17));

    const QString text = journeySteps::copyCorrelationFitResults(QString::fromLatin1(kTitle), QStringLiteral("blinkfccs"));

    // Molecules per µm³ in µM: 1e15 µm³ a litre, over Avogadro's number. The concentrations are
    // shown to three digits and the times and fractions to three; curves without noise leave no
    // residual at the truth.
    const double um = 1e21 / 6.02214076e23;
    struct Truth {
        const char* label;
        double value, tolerance;
    };
    for (const Truth& t : {Truth{"Ttrip1", 0.1, 1e-6}, Truth{"Ttrip2", 0.1, 1e-6}, Truth{"Ftrip1", 0.2, 0.005},
                           Truth{"Ftrip2", 0.3, 0.005}, Truth{"C1", 20 * um, 0.01 * 20 * um},
                           Truth{"C2", 15 * um, 0.01 * 15 * um}, Truth{"C3", 10 * um, 0.01 * 10 * um},
                           Truth{"tauD1", 1.0, 0.02}, Truth{"tauD2", 1.5, 0.03}, Truth{"tauD3", 2.0, 0.04},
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

} // namespace qvj_journeysCorrelationFccsHeldTripletTime
