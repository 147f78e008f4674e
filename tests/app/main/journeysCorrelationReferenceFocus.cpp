// A correlation file written field by field by Python's struct (one point of two fitted curves,
// the first made with G0 0.1, tauD 0.5 ms, Rz/Rxy 20 and G-inf 0.001) opened with File › Open; its
// first curve chosen, "fit structure" and "Rxy from reference" ticked (the reference dye's D
// offered as 414 µm²/s) and its fit results copied from the browser's menu. The focus then comes
// from the reference: Rxy² = tauD · 0.008 · 414 µm² (two-photon convention), Rz = Rxy · 20, and
// the concentration 1 / (G0 · N_A · V) with V = (π/2)^1.5 · Rxy² · Rz, worked out from the
// writer's own values (Python) as 0.000198 µM. The report showed the calibrated Rxy but gave the
// concentration of the focus typed into the window (0.2 by 4 µm), 0.0527 µM.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationBrowser.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include "fcs/view/CorrelationWindow.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationReferenceFocus {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace correlationReferenceFocus {

constexpr const char* kWriter = R"PY(
write_group(sys.argv[1], [two_curve_correlation(b'refdye', 1)])
)PY";

// The number after `label` and the separators of the copied table row.
double fieldAfter(const QString& text, const QString& label)
{
    const QRegularExpressionMatch m =
        QRegularExpression(QRegularExpression::escape(label) + QStringLiteral("\\s*([-+0-9.eE]+)")).match(text);
    return m.hasMatch() ? m.captured(1).toDouble() : std::nan("");
}

} // namespace correlationReferenceFocus

JOURNEY(correlation_focus_from_a_reference_dye_gives_the_concentration_of_that_focus)
{
    using namespace correlationReferenceFocus;
    using Window = qv::ExtractedCorrelationWindow;
    const QString path = folder() + QStringLiteral("/refdye.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kWriter), {path});
    const QString title = correlationBrowser::startAndOpen(path);
    waitWindowGone(QStringLiteral("About Qorvane"));
    const QPoint at = correlationBrowser::chooseRow(title, QStringLiteral("refdye-1"));

    step(QStringLiteral("\"fit structure\" and \"Rxy from reference\" ticked"));
    setChecked(title, int(Window::kTagFitStructure), true);
    setChecked(title, int(Window::kTagFromReference), true);

    onMain([] {
        QGuiApplication::clipboard()->clear();
        return true;
    });
    chooseContextMenuItem([title] { return correlationBrowser::browserOf(title)->viewport(); }, at,
                          QStringLiteral("copy fit results"));
    waitFor(QStringLiteral("the fit results on the clipboard"),
            [] { return onMain([] { return !QGuiApplication::clipboard()->text().isEmpty(); }); });
    const QString text = onMain([] { return QGuiApplication::clipboard()->text(); });
    step(QStringLiteral("copied: ") + text);

    const double rxy = fieldAfter(text, QStringLiteral("Rxy (fit):"));
    const double conc = fieldAfter(text, QStringLiteral("conc:"));
    check(std::abs(rxy - 1.29) <= 0.02, QStringLiteral("Rxy from the reference %1 µm, Python's 1.29").arg(rxy));
    check(std::abs(conc - 0.000198) <= 0.02 * 0.000198,
          QStringLiteral("the concentration %1 µM, Python's 0.000198 from the calibrated focus").arg(conc));
    quit();
}

} // namespace qvj_journeysCorrelationReferenceFocus
