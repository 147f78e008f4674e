// A correlation file opened through File › Open: one blue curve whose lags run from 2 to 16 ms and
// whose largest value is 0.4. Its window's G scale field reads that peak, the lag axis starts at
// 1 ms (so the curve begins a quarter of the way across the plot, log10 2 / log10 16), the curve's
// peak is drawn at the top of the plot, and the analysed stretch and "recalculate", which curves
// read from a file cannot use, are hidden. With two components chosen, the further-component and
// transport boxes stay enabled.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/fcs/correlationFixtures.h"

#include "fcs/CorrelationParam.h"
#include "fcs/view/CorrelationWindow.h"
#include "platform/gui/WindowNS.h"

#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationFileScale {

namespace correlationFileScale {

// The blue pixels of the plot as drawn: the topmost row and the leftmost column, and the plot's
// size; -1 when there is no plot or no blue.
struct BluePixels {
    int top = -1, left = -1, width = 0, height = 0;
};

BluePixels bluePixels(const QString& title)
{
    return onMain([title] {
        BluePixels b;
        for (qv::ExtractedCorrelationWindow* w : qv::ExtractedCorrelationWindow::openWindows()) {
            if (!w->window() || w->window()->title() != title || !w->plotView())
                continue;
            const QImage image = w->plotView()->grab().toImage();
            b.width = image.width();
            b.height = image.height();
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.blue() > 200 && c.red() < 60 && c.green() < 60) {
                        if (b.top < 0)
                            b.top = y;
                        if (b.left < 0 || x < b.left)
                            b.left = x;
                    }
                }
        }
        return b;
    });
}

} // namespace correlationFileScale

JOURNEY(correlation_file_scales_to_its_peak_from_one_ms_without_a_recalculation)
{
    using namespace correlationFileScale;
    const std::vector<double> tau = {2, 4, 8, 16};
    const std::vector<double> g = {0.4, 0.3, 0.2, 0.1};
    const QString path = folder() + QStringLiteral("/scale.qvcor");
    {
        const std::vector<uint8_t> bytes = fixture::file({fixture::group({fixture::mean({fixture::segmentMean(
            {fixture::correlation("scale", tau, 1, {fixture::point({fixture::unit(g, tau, 0, 0, 65535)})})})})})});
        QFile f(path);
        check(f.open(QIODevice::WriteOnly) &&
                  f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) == qint64(bytes.size()),
              QStringLiteral("the correlation file is written"));
    }
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QStringLiteral("scale.qvcor");
    waitWindow(title);
    bringToFront(title);

    const QString scale = onMain([title] {
        auto* f = qobject_cast<QLineEdit*>(control(title, int(qv::ExtractedCorrelationWindow::kTagYScale)));
        return f ? f->text().trimmed() : QString();
    });
    step(QStringLiteral("the G scale field reads %1").arg(scale));
    check(scale == QStringLiteral("0.4"), QStringLiteral("the G scale is the curve's largest value, 0.4 (%1)").arg(scale));

    for (int tag : {int(qv::ExtractedCorrelationWindow::kTagAnalysisStart), int(qv::ExtractedCorrelationWindow::kTagAnalysisLength),
                    int(qv::ExtractedCorrelationWindow::kTagRecalculate)}) {
        // (Hidden controls are not found by the user's road; the window is asked.)
        const bool hidden = onMain([title, tag] {
            qv::ExtractedCorrelationWindow* w = journeySteps::correlationWindowTitled(title);
            return w && w->viewWithTag(tag) && w->isControlHidden(tag);
        });
        check(hidden, QStringLiteral("control %1 is hidden for curves read from a file").arg(tag));
    }

    waitFor(QStringLiteral("the plot draws the blue curve"), [title] { return bluePixels(title).top >= 0; }, 60000);
    const BluePixels b = bluePixels(title);
    step(QStringLiteral("blue from column %1 of %2, row %3 of %4").arg(b.left).arg(b.width).arg(b.top).arg(b.height));
    // The plot spans the view's width less one column; its top edge stands two rows above the
    // scale's value.
    const double expectedLeft = 1 + std::log10(2.0) / std::log10(16.0) * (b.width - 1);
    check(std::fabs(b.left - expectedLeft) <= 3,
          QStringLiteral("the curve starts at 2 ms on an axis from 1 ms (column %1, expected %2)").arg(b.left).arg(expectedLeft));
    check(b.top <= 4, QStringLiteral("the curve's peak reaches the top of the plot (row %1)").arg(b.top));

    // Two components chosen in the pop-up by keys: the further-component and transport boxes stay
    // open, since the fit adds both terms to any number of components.
    step(QStringLiteral("two components chosen in the components pop-up"));
    const int components = int(qv::ExtractedCorrelationWindow::kTagComponents);
    check(onMain([title, components] { return qobject_cast<QComboBox*>(control(title, components)) != nullptr; }),
          QStringLiteral("the panel shows its components pop-up"));
    post([title, components] {
        if (auto* box = qobject_cast<QComboBox*>(control(title, components))) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    // The file's curves lie in its groups: the panel's reading goes to the program's record.
    waitFor(QStringLiteral("the panel is set to two components"), [title, components] {
        auto* box = qobject_cast<QComboBox*>(control(title, components));
        return box && box->currentIndex() == 1 && correlationParam().componentCount == 2;
    });
    for (int tag : {int(qv::ExtractedCorrelationWindow::kTagExtraComponent), int(qv::ExtractedCorrelationWindow::kTagTransport)}) {
        const bool enabled = onMain([title, tag] {
            QWidget* c = control(title, tag);
            return c && c->isEnabled();
        });
        check(enabled, QStringLiteral("control %1 is enabled with two components").arg(tag));
    }
    quit();
}

} // namespace qvj_journeysCorrelationFileScale
