// The fit range of a record's correlation: an A/D recording written by numpy at 0.02 ms a sample,
// opened and correlated through A/D Option › time correlation. The window's "fit from" field
// shows the record's shortest lag, the sample interval numpy wrote; two components chosen in the
// panel fit the curve again over that range; one notch of the wheel up over the field and two
// down bring it back to that lag and no lower, where no curve has a point.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/app/main/journeyAdRecord.h"

#include "fcs/view/CorrelationWindow.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

using namespace journey;

namespace qvj_journeysCorrelationFitLagWheel {

namespace correlationFitLagWheel {

// 1 s of Poisson counts around 500 at 0.02 ms a sample. Prints the interval in ms.
constexpr const char* kCountsRecord = R"PY(
import sys, numpy
n, dt = 50000, 0.02e-3
rng = numpy.random.default_rng(5)
counts = rng.poisson(500, n).astype('<i2')
open(sys.argv[1], 'wb').write(header(n, b'lag0000001', dt) + counts.tobytes() + struct.pack('<I', 692 + 2 * n + 4))
print(repr(dt * 1000))
)PY";

// One notch of the wheel over the field (up or down), then what the field shows; main thread.
QString wheelNotch(QLineEdit* field, bool up)
{
    const QPointF at(field->width() / 2.0, field->height() / 2.0);
    QWheelEvent notch(at, field->mapToGlobal(at), QPoint(), QPoint(0, up ? 120 : -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(field, &notch);
    return field->text();
}

} // namespace correlationFitLagWheel

JOURNEY(correlation_fit_lag_wheel_stops_at_the_records_shortest_lag)
{
    using namespace correlationFitLagWheel;
    const QString file = folder() + QStringLiteral("/lags.dta");
    bool ok = false;
    const double interval =
        python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kCountsRecord), {file}).trimmed().toDouble(&ok);
    check(ok && interval > 0, QStringLiteral("numpy wrote the recording (%1 ms a sample)").arg(interval));
    journeySteps::startAndCorrelateAdRecord(file, QStringLiteral("re:^lags"));
    const QString id = QStringLiteral("lag0000001");
    const QString correlation = QStringLiteral("re:^") + id;
    waitWindow(correlation);
    waitFor(QStringLiteral("the record's curve fitted"), [id] {
        qv::corr::FcsUnit* u = firstCorrelationCurve(id);
        return u && u->fit.fitted;
    }, 120000);

    const auto near = [](const QString& text, double value) {
        bool number = false;
        const double v = text.toDouble(&number);
        return number && std::fabs(v - value) <= 1e-9 + 1e-6 * value;
    };
    const int fitFrom = int(qv::ExtractedCorrelationWindow::kTagFitFrom);
    const QString opened = onMain([correlation, fitFrom] {
        auto* from = qobject_cast<QLineEdit*>(control(correlation, fitFrom));
        return from ? from->text() : QString();
    });
    step(QStringLiteral("\"fit from\" shows ") + opened);
    check(near(opened, interval), QStringLiteral("it opens at the record's shortest lag, numpy's %1 ms").arg(interval));

    step(QStringLiteral("two components chosen in the components pop-up"));
    const int components = int(qv::ExtractedCorrelationWindow::kTagComponents);
    check(onMain([correlation, components] { return qobject_cast<QComboBox*>(control(correlation, components)) != nullptr; }),
          QStringLiteral("the panel shows its components pop-up"));
    post([correlation, components] {
        if (auto* box = qobject_cast<QComboBox*>(control(correlation, components))) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("the curve fitted again with two components"), [id] {
        qv::corr::FcsUnit* u = firstCorrelationCurve(id);
        return u && u->fit.settings.componentCount == 2 && u->fit.fitted;
    }, 120000);

    step(QStringLiteral("one notch up over \"fit from\", then two down"));
    const QStringList shown = onMain([correlation, fitFrom] {
        QStringList texts;
        auto* from = qobject_cast<QLineEdit*>(control(correlation, fitFrom));
        if (!from)
            return texts;
        texts << wheelNotch(from, true) << wheelNotch(from, false) << wheelNotch(from, false);
        return texts;
    });
    check(shown.size() == 3, QStringLiteral("the window has its \"fit from\" field"));
    step(QStringLiteral("the field shows ") + shown.join(QStringLiteral(", ")));
    check(!near(shown[0], interval) && shown[0].toDouble() > interval, QStringLiteral("the notch up takes it above"));
    check(near(shown[1], interval), QStringLiteral("the first notch down brings it back to %1 ms").arg(interval));
    check(near(shown[2], interval), QStringLiteral("the second notch down leaves it there: %1").arg(shown[2]));
    quit();
}

} // namespace qvj_journeysCorrelationFitLagWheel
