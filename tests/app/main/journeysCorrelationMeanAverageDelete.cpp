// A correlation file of one group (expanded) of two means (expanded), "pair" of the correlations
// "pairA" and "pairB" and "keep" of "keepA" and "keepB", each correlation one point of two
// fitted curves (Python's struct lays it out field by field), opened with File › Open. The
// averaged curve "ch1" that the browser lists under the mean "pair" is clicked and Backspace
// pressed: the mean "pair" goes with its two correlations, the mean "keep" stays. Backspace on
// such a row did nothing.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationBrowser.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include <QStringList>

using namespace journey;

namespace qvj_journeysCorrelationMeanAverageDelete {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace correlationMeanAverageDelete {

// The file at argv[1]: one group of two means, each of two correlations of one point of two
// fitted curves over twelve lags, stored without a cross curve.
constexpr const char* kWriter = R"PY(
# The group (expanded, its mean off) of two means (expanded), laid out as write_group lays out
# its one mean.
means = [[two_curve_correlation(b'pairA', 1), two_curve_correlation(b'pairB', 2)], [two_curve_correlation(b'keepA', 3), two_curve_correlation(b'keepB', 4)]]
group = struct.pack('<IdIII', 5, 1.1, len(means), 1, 0)
for segs in means:
    group += struct.pack('<IdII', 4, 1.1, len(segs), 1) + b''.join(segs)
open(sys.argv[1], 'wb').write(frame(6, struct.pack('<dI', 1.0, 1) + group))
)PY";

} // namespace correlationMeanAverageDelete

JOURNEY(correlation_browser_backspace_on_a_means_averaged_curve_deletes_that_mean)
{
    using namespace correlationMeanAverageDelete;
    using namespace correlationBrowser;
    const QString path = folder() + QStringLiteral("/means.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kWriter), {path});
    const QString title = startAndOpen(path);
    waitFor(QStringLiteral("the browser lists both means' correlations"), [title] {
        const QStringList names = journeySteps::correlationRowNames(title);
        return names.contains(QStringLiteral("pairA-1")) && names.contains(QStringLiteral("keepB-1"));
    });
    step(QStringLiteral("rows: ") + journeySteps::correlationRowNames(title).join(QStringLiteral(", ")));
    // The first "ch1" row, depth first, is the averaged curve of the first mean, "pair".
    chooseRow(title, QStringLiteral("ch1"));
    step(QStringLiteral("Backspace"));
    key(title, Qt::Key_Backspace);
    waitFor(QStringLiteral("the mean pair gone"),
            [title] { return !journeySteps::correlationRowNames(title).contains(QStringLiteral("pairA-1")); });
    const QStringList names = journeySteps::correlationRowNames(title);
    step(QStringLiteral("rows: ") + names.join(QStringLiteral(", ")));
    check(names.filter(QStringLiteral("pair")).isEmpty(), QStringLiteral("no row of pairA or pairB is left"));
    for (const char* kept : {"keepA-1", "keepA-2", "keepB-1", "keepB-2"})
        check(names.contains(QString::fromLatin1(kept)), QStringLiteral("the row %1 stays").arg(QString::fromLatin1(kept)));
    quit();
}

} // namespace qvj_journeysCorrelationMeanAverageDelete
