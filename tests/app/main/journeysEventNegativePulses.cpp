// Event detection of an A/D record of three pulses below the baseline (-5, -6 and -7 mV), as a
// user works with them: A/D Option › Event detection..., a negative threshold typed, Detect;
// Command-C in the field just typed copies the event tables; OK; in the event information the
// first event's peak value dragged one step up stays below 0; the Igor export with a bin count
// typed with a fraction bins the peak values in that whole number of bins. And the dialog's
// moving baseline method chosen after a window of 0 was typed shows the detector's window.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"
#include "tests/support/itxNumpy.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QTest>

#include <cmath>
#include <string>
#include <vector>

using namespace journey;

namespace qvj_journeysEventNegativePulses {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace eventNegativePulsesJourney {

// 4,000 samples at 0 (0.01 mV a count) with pulses of -500, -600 and -700 counts, 100 samples
// (5 ms) each; prints the pulses' values in mV, as numpy makes them.
const char* const kPulses =
    "import sys, numpy as np\n"
    "c = np.zeros(4000, '<i2')\n"
    "for first, depth in ((1000, 500), (2000, 600), (3000, 700)):\n"
    "    c[first:first + 100] = -depth\n"
    "write_ad_record(sys.argv[1], c, b'pulse001', b'pulses')\n"
    "print(' '.join('%.6f' % (np.float32(-d) * np.float32(0.01)) for d in (500, 600, 700)))\n";

const QString kDialog = QStringLiteral("re:^Event Detect");

// Opens the record and the detection dialog; the pulses' values in mV.
std::vector<double> openPulsesAndTheDialog()
{
    const QString record = folder() + QStringLiteral("/pulses.DTA");
    const QStringList depths =
        python(journeySteps::adRecordWriterPython() + QString::fromLatin1(kPulses), {record}).split(QLatin1Char(' '));
    std::vector<double> mv;
    for (const QString& d : depths)
        mv.push_back(d.trimmed().toDouble());
    check(mv.size() == 3, QStringLiteral("numpy gives the three pulses"));
    journeySteps::startAndOpenEventDetection(record, QStringLiteral("pulses"), kDialog);
    return mv;
}

// Detects with a threshold of -1 mV typed into set 1; the dialog's event count is 3.
void detectThePulses()
{
    type(kDialog, 27, QStringLiteral("-1"));
    const int found = journeySteps::detectedEventCount(kDialog);
    check(found == 3, QStringLiteral("set 1 finds the three pulses: %1").arg(found));
}

// The peak values (the second column) of the table rows of copied event tables.
std::vector<double> copiedPeakValues(const QString& text)
{
    std::vector<double> out;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (qsizetype k = 1; k < lines.size(); ++k) {
        const QStringList cells = lines[k].split(QLatin1Char('\t'));
        bool ok = false;
        const double v = cells.size() > 1 ? cells[1].toDouble(&ok) : 0;
        if (ok)
            out.push_back(v);
    }
    return out;
}

bool near(const std::vector<double>& got, const std::vector<double>& want, double tolerance)
{
    if (got.size() != want.size())
        return false;
    for (size_t k = 0; k < want.size(); ++k)
        if (!(std::fabs(got[k] - want[k]) <= tolerance))
            return false;
    return true;
}

QComboBox* methodMenu()
{
    for (QWidget* w : windows(kDialog))
        for (QComboBox* box : w->findChildren<QComboBox*>())
            if (box->property("tag").toLongLong() == 405 && box->isVisible())
                return box;
    return nullptr;
}

} // namespace eventNegativePulsesJourney

namespace EN = eventNegativePulsesJourney;

JOURNEY(event_negative_pulses_tables_copied_and_peak_value_dragged)
{
    const std::vector<double> mv = EN::openPulsesAndTheDialog();
    EN::detectThePulses();
    // A double click puts the threshold field into typing, the focus in it: Command-C there
    // copies the tables, not the field's text.
    onMain([] { QGuiApplication::clipboard()->setText(QStringLiteral("before")); });
    doubleClick(EN::kDialog, 27);
    waitFor(QStringLiteral("the threshold field has the focus"), [] {
        return onMain([] {
            QWidget* f = control(EN::kDialog, 27);
            return f && f->hasFocus();
        });
    });
    key(EN::kDialog, Qt::Key_C, Qt::ControlModifier);
    waitFor(QStringLiteral("the event tables on the clipboard"), [mv] {
        return EN::near(EN::copiedPeakValues(onMain([] { return QGuiApplication::clipboard()->text(); })), mv, 1e-4);
    });
    click(EN::kDialog, QStringLiteral("OK"));
    waitWindowGone(EN::kDialog);

    const QString info = QStringLiteral("Event Info");
    waitWindow(info);
    const QString first = QString::asprintf("%.2f", mv[0]);
    waitFor(QStringLiteral("the first event's peak value %1").arg(first), [info, first] { return journeySteps::lineEditText(info, 10) == first; });
    // One step up, just past the field's top edge: 0.1 nearer the baseline, still below it.
    const QPoint from = onMain([info] {
        QWidget* f = control(info, 10);
        return f ? f->rect().center() : QPoint();
    });
    drag([info] { return control(info, 10); }, from, QPoint(from.x(), -1));
    const QString dragged = QString::asprintf("%.2f", mv[0] + 0.1);
    waitFor(QStringLiteral("the peak value dragged to %1").arg(dragged), [info, dragged] { return journeySteps::lineEditText(info, 10) == dragged; });
    quit();
}

JOURNEY(event_negative_pulses_igor_bins_of_a_count_typed_with_a_fraction)
{
    const std::vector<double> mv = EN::openPulsesAndTheDialog();
    EN::detectThePulses();
    click(EN::kDialog, QStringLiteral("OK"));
    waitWindowGone(EN::kDialog);
    waitWindow(QStringLiteral("Event Info"));
    journeySteps::choosePullDown(QStringLiteral("Event Info"), QStringLiteral("Action"),
                                 QStringLiteral("Export to Igor..."));
    const QString igorDialog = QStringLiteral("Send detected events to Igor Pro");
    waitWindow(igorDialog);
    setChecked(igorDialog, 5, true);   // histograms
    click(igorDialog, 11);             // bins by count
    type(igorDialog, 15, QStringLiteral("3.5"));   // peak histogram: 3 bins
    click(igorDialog, QStringLiteral("OK"));
    const QString igor = folder() + QStringLiteral("/igor");
    QDir().mkpath(igor);
    answerFolderPanel(QStringLiteral("Choose the folder for Igor Pro files"), igor);
    waitFor(QStringLiteral("the Igor Text file written"),
            [igor] { return !QDir(igor).entryList({QStringLiteral("*.itx")}).isEmpty(); });
    const QString itx = igor + QLatin1Char('/') + QDir(igor).entryList({QStringLiteral("*.itx")}).constFirst();
    const ItxByNumpy f = readItxWithNumpy(itx);
    check(f.ok, QStringLiteral("numpy reads the Igor Text: ") + QString::fromStdString(f.error));
    // 3 bins over the peak values' range, from the smallest.
    const double lo = std::min({mv[0], mv[1], mv[2]}), hi = std::max({mv[0], mv[1], mv[2]});
    bool binned = false;
    QString seen;
    for (const std::string& c : f.commands) {
        const size_t at = c.find("_1_peak_hist;Histogram /B={");
        if (c.rfind("Make ", 0) != 0 || at == std::string::npos)
            continue;
        seen = QString::fromStdString(c);
        const QStringList b = QString::fromStdString(c.substr(at + 27)).section(QLatin1Char('}'), 0, 0).split(QLatin1Char(','));
        binned = b.size() == 3 && std::fabs(b[0].toDouble() - lo) <= 1e-4 && std::fabs(b[1].toDouble() - (hi - lo) / 3) <= 1e-4 &&
                 b[2].trimmed() == QStringLiteral("3");
    }
    check(binned, QStringLiteral("the peak values binned in 3 bins from %1: %2").arg(lo).arg(seen));
    quit();
}

JOURNEY(event_detect_moving_method_after_a_window_of_zero_shows_the_window)
{
    EN::openPulsesAndTheDialog();
    // From the first method on (moving regression, its window the offered 100 ms).
    post([] {
        if (QComboBox* box = EN::methodMenu()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Home);
        }
    });
    waitFor(QStringLiteral("moving regression chosen"),
            [] { return onMain([] { return EN::methodMenu() ? EN::methodMenu()->currentIndex() : -1; }) == 0; });
    waitFor(QStringLiteral("the offered window"), [] { return journeySteps::lineEditText(EN::kDialog, 64) == QStringLiteral("100.000"); });
    type(EN::kDialog, 64, QStringLiteral("0"));
    post([] {
        if (QComboBox* box = EN::methodMenu()) {
            box->setFocus(Qt::TabFocusReason);
            QTest::keyClick(box, Qt::Key_Down);
        }
    });
    waitFor(QStringLiteral("moving average chosen"),
            [] { return onMain([] { return EN::methodMenu() ? EN::methodMenu()->currentIndex() : -1; }) == 1; });
    waitFor(QStringLiteral("the window of the detector shown again"),
            [] { return journeySteps::lineEditText(EN::kDialog, 64) == QStringLiteral("100.000"); });
    click(EN::kDialog, QStringLiteral("Cancel"));
    waitWindowGone(EN::kDialog);
    quit();
}

} // namespace qvj_journeysEventNegativePulses
