// A/D record of two channels, in mV and in pA, whose header measures the mean of each (measures
// 1 and 2) and their ratio (measure 3). With "every measure" chosen in Edit › "Log format...",
// Edit › Log writes the peak log, whose ratio column is titled with the units of the two measures
// it divides, mV over pA, and holds their means' quotient.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyAdRecord.h"
#include "tests/app/main/journeySteps.h"

#include <QString>
#include <QStringList>

using namespace journey;

namespace qvj_journeysAdLogRatioUnits {

namespace {

// 1000 samples 0.1 ms apart; channel 1 stands at 400 counts (0.5 mV a count, 200 mV), channel 2
// at 100 counts (0.5 pA a count, 50 pA). Measures 1 and 2: the mean of channel 1 and of channel 2
// over 2-7 ms (base 0-1 ms); measure 3: the ratio; measure 4 off.
constexpr const char* kTwoUnits = R"PY(
import sys, struct
import numpy as np
n = 1000
h = bytearray(header(n, b'rat0000001', 0.1e-3))
struct.pack_into('<I', h, 0, 692 + 4 * n + 4)
struct.pack_into('<H', h, 204, 2)
struct.pack_into('<hh', h, 208, -1000, 1000)
h[223] = 1
struct.pack_into('<d', h, 232, 0.5)
h[250:252] = b'pA'
struct.pack_into('<H', h, 258, 1)
struct.pack_into('<H', h, 262, 65534)
struct.pack_into('<h', h, 266, -32767)
struct.pack_into('<hhi', h, 268, 192, 4, 0)
for u, (chan, mode) in enumerate([(0, 3), (1, 3), (0, 9)]):
    struct.pack_into('<hhhiihhihHH', h, 268 + 8 + 36 * u, chan, 0, mode, 0, 0, 1, 0, 2, 5, 0, 0)
struct.pack_into('<hhh', h, 268 + 8 + 36 * 3, -1, 1, 8)
x = np.concatenate([np.full(n, 400, '<i2'), np.full(n, 100, '<i2')])
with open(sys.argv[1], 'wb') as f:
    f.write(bytes(h) + x.tobytes() + struct.pack('<I', 692 + 4 * n + 4))
)PY";

} // namespace

JOURNEY(ad_log_ratio_column_names_the_units_it_divides)
{
    const QString file = folder() + QStringLiteral("/ratio.dta");
    python(QString::fromLatin1(kAdRecordHeader) + QString::fromLatin1(kTwoUnits), {file});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({file});
    waitWindow(QStringLiteral("ratio"));
    bringToFront(QStringLiteral("ratio"));

    step(QStringLiteral("every measure in the log"));
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log format...")});
    const QString format = QStringLiteral("Log format");
    waitWindow(format);
    waitDialogTakesInput(format);
    click(format, QStringLiteral("every measure"));
    click(format, QStringLiteral("OK"));
    waitWindowGone(format);

    bringToFront(QStringLiteral("ratio"));
    const QString before = journeySteps::logText();
    chooseMenu({QStringLiteral("Edit"), QStringLiteral("Log")});
    QString added;
    waitFor(QStringLiteral("the peak log in the Log"), [&before, &added] {
        added = journeySteps::logText().mid(before.size());
        return added.contains(QStringLiteral("ratio [")) && added.count(QLatin1Char('\n')) >= 3;
    });
    step(QStringLiteral("logged: ") + added);
    // The rows after the summary line: the titles, then the values.
    QStringList rows = added.split(QLatin1Char('\n'));
    int at = 0;
    while (at < rows.size() && !rows[at].contains(QStringLiteral("ratio [")))
        ++at;
    check(at + 1 < rows.size(), QStringLiteral("a title row and a value row"));
    const QStringList titles = rows[at].split(QLatin1Char('\t'));
    const QStringList values = rows[at + 1].split(QLatin1Char('\t'));
    check(titles.size() >= 3 && values.size() >= 3, QStringLiteral("three columns"));
    check(titles[0] == QStringLiteral("[1]mean [mV]") && titles[1] == QStringLiteral("[2]mean [pA]"),
          QStringLiteral("the means' titles: ") + titles[0] + QStringLiteral(", ") + titles[1]);
    check(titles[2] == QStringLiteral("[3]ratio [mV/pA]"), QStringLiteral("the ratio's title: ") + titles[2]);
    check(values[0].toDouble() == 200 && values[1].toDouble() == 50 && values[2].toDouble() == 4,
          QStringLiteral("200 mV, 50 pA and their ratio 4: ") + rows[at + 1]);
    quit();
}

} // namespace qvj_journeysAdLogRatioUnits
