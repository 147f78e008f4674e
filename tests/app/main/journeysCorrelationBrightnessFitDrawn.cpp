// A brightness fit drawn as the correlation window opens it: File › Open of a correlation file
// whose curve was fitted with two components of their own brightness and concentration
// ("concentrations" ticked), stored as the fit stores them, sorted by diffusion time, so that the
// fast component, four times as bright as the slow one, stands first. Python makes the curve of
// the two components (1 and 10 per µm³, diffusion times 0.1 and 2 ms, in the two-photon focus of
// 0.2 by 4 µm): the fit the window draws lies on it. It was drawn as if the first brightness were
// 1, 28 % below the curve at the first lag.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/Correlation.h"
#include "fcs/view/CorrelationWindow.h"

#include <cmath>
#include <vector>

using namespace journey;

namespace qvj_journeysCorrelationBrightnessFitDrawn {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace brightnessFitDrawn {

// The file's settings as the shared writer's with two components and "concentrations" ticked;
// one point of two such curves (blue and red) over the twelve lags with their stored fit: diffusion times 0.1 and 2 ms, brightnesses 4
// and 1, concentrations 1 and 10 per µm³, no offset.
constexpr const char* kWriter = R"PY(
shared_settings = settings
def settings():
    s = bytearray(shared_settings())
    base = 8 + 4 + 7 * 20 + 8
    s[base + 4:base + 8] = struct.pack('<i', 2)               # components
    at = s.index(struct.pack('<idd', 1, 0.1, 0.1)) + 20
    s[at:at + 4] = struct.pack('<I', 1)                       # v2 concentrations
    return bytes(s)
taud, eta, conc = (0.1, 2.0), (4.0, 1.0), (1.0, 10.0)
def g_of(t):
    top = sum(e * e * c * diffusion(t, d) for d, e, c in zip(taud, eta, conc))
    return top / (focus_volume * sum(e * c for e, c in zip(eta, conc)) ** 2)
g = [g_of(t) for t in taus]
fit = struct.pack('<f', 3.0) + settings()
fit += struct.pack('<I', 1) + struct.pack('<dddd', 0.01, 4.0, 20.0, 1e-12)
fit += struct.pack('<I', 3) + struct.pack('<dddddd', taud[0], 0, taud[1], 0, 0, 0)
fit += struct.pack('<dddddddd', g_of(0), 0, 0, 0.1, 0, 0, 0, 0)
fit += frame(0, struct.pack('<fI', 1.0, 0) + struct.pack('<7d', *([0.0] * 7)))
fit += struct.pack('<dddddd', eta[0], conc[0], eta[1], conc[1], 0, 0) + struct.pack('<d', 3.0)
def bright_unit(colour):
    u = struct.pack('<Id', 1, 2.0) + struct.pack('<HHH', *colour)
    u += struct.pack('<I', 8 * len(g)) + struct.pack('<%dd' % len(g), *g)
    u += struct.pack('<II', 50000, 150000)
    u += struct.pack('<I', 8 * len(taus)) + struct.pack('<%dd' % len(taus), *taus)
    return u + frame(9, fit)
point = struct.pack('<IdII', 2, 1.1, 2, 0) + bright_unit((0, 0, 65535)) + bright_unit((61440, 0, 0))
write_group(sys.argv[1], [framed_correlation(b'bright', point)])
)PY";

constexpr const char* kTitle = "bright.qvcor";

// The window's curves (main thread only).
std::vector<qv::corr::FcsUnit*> brightnessFitUnits()
{
    std::vector<qv::corr::FcsUnit*> units;
    qv::ExtractedCorrelationWindow* w = journeySteps::correlationWindowTitled(QString::fromLatin1(kTitle));
    if (w && w->doc)
        for (auto& group : w->doc->multiList)
            group->doCommand(qv::corr::kCmdCollectUnits, &units, nullptr);
    return units;
}

} // namespace brightnessFitDrawn

JOURNEY(correlation_brightness_fit_is_drawn_on_its_curve)
{
    using namespace brightnessFitDrawn;
    const QString path = folder() + QStringLiteral("/bright.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kWriter), {path});
    journeySteps::startAndOpenCorrelationFile(path, QString::fromLatin1(kTitle));
    waitFor(QStringLiteral("the window holds the fitted curve"), [] {
        return onMain([] {
            const std::vector<qv::corr::FcsUnit*> units = brightnessFitUnits();
            return units.size() == 2 && units[0]->fit.fitted != 0 && units[0]->g.size() == 12;
        });
    });

    struct Drawn {
        bool brightness = false;
        double eta1 = 0;
        std::vector<double> data, fit, residual;
    };
    // The curves as the window draws them (its normalise box and fit range).
    const Drawn d = onMain([] {
        Drawn out;
        qv::ExtractedCorrelationWindow* w = journeySteps::correlationWindowTitled(QString::fromLatin1(kTitle));
        qv::corr::FcsUnit* u = brightnessFitUnits().front();
        out.brightness = u->fit.settings.fitConcentrations && u->fit.settings.componentCount == 2;
        out.eta1 = u->fit.eta[0];
        const bool fittable = u->fit.settings.fitTauTo > u->fit.settings.fitTauFrom;
        const qv::corr::FcsUnit::DrawnCurves c =
            u->drawnCurves(w->isControlOn(qv::ExtractedCorrelationWindow::kTagNormalise), fittable);
        out.data = c.data;
        out.fit = c.fit;
        out.residual = c.residual;
        return out;
    });
    check(d.brightness && d.eta1 == 4, QStringLiteral("the curve holds its two-component brightness fit (first brightness %1)")
                                           .arg(d.eta1));
    check(d.fit.size() == d.data.size() && d.residual.size() == d.data.size() && !d.data.empty(),
          QStringLiteral("the fit and its residual are drawn at every lag"));
    for (size_t i = 0; i < d.data.size() && i < d.fit.size() && i < d.residual.size(); ++i) {
        step(QStringLiteral("lag %1: curve %2, fit %3").arg(i).arg(d.data[i], 0, 'g', 9).arg(d.fit[i], 0, 'g', 9));
        check(std::fabs(d.fit[i] - d.data[i]) <= 1e-6 * std::fabs(d.data[i]),
              QStringLiteral("the drawn fit lies on the curve at lag %1").arg(i));
        check(std::fabs(d.residual[i]) <= 1e-6 * std::fabs(d.data[i]),
              QStringLiteral("the drawn residual is 0 at lag %1").arg(i));
    }
    quit();
}

} // namespace qvj_journeysCorrelationBrightnessFitDrawn
