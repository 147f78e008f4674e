// A correlation file whose point holds two curves and no cross curve (Python's struct lays it out
// field by field, its curves fitted), opened with File › Open and saved with File › Save: the
// browser shows the two curves and no "fccs" row, and the file saved is the file opened, byte for
// byte. The point used to be read with a cross curve of zeros, shown as an "fccs" row and written
// back into the file.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeyCorrelationFile.h"
#include "tests/app/main/journeySteps.h"

#include <QFile>
#include <QStringList>

using namespace journey;

namespace qvj_journeysCorrelationFileWithoutCrossCurve {

// The helpers have a namespace of their own: the journeys of every file are compiled together.
namespace correlationFileWithoutCross {

// One group (expanded) of one mean (expanded) of as many correlations as the second argument says,
// "twochan", "twochan2" ...: each one point of two fitted curves over twelve lags, stored without a
// cross curve (hasFccs 0).
constexpr const char* kWriter = R"PY(
count = int(sys.argv[2])
write_group(sys.argv[1], [two_curve_correlation(b'twochan' if k == 0 else b'twochan%d' % (k + 1), 1 + k) for k in range(count)])
)PY";

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace correlationFileWithoutCross

JOURNEY(correlation_file_without_a_cross_curve_opens_and_saves_without_one)
{
    using namespace correlationFileWithoutCross;
    const QString path = folder() + QStringLiteral("/twochan.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kWriter), {path, QStringLiteral("1")});
    const QByteArray written = fileBytes(path);
    check(!written.isEmpty(), QStringLiteral("Python wrote the correlation file"));
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QStringLiteral("twochan.qvcor");
    waitWindow(title);
    waitFor(QStringLiteral("the browser lists the curves"),
            [title] { return journeySteps::correlationRowNames(title).contains(QStringLiteral("twochan-2")); });
    const QStringList names = journeySteps::correlationRowNames(title);
    step(QStringLiteral("rows: ") + names.join(QStringLiteral(", ")));
    check(names.filter(QStringLiteral("fccs")).isEmpty(), QStringLiteral("no cross-curve row"));
    check(names.contains(QStringLiteral("twochan-1")) && names.contains(QStringLiteral("twochan-2")),
          QStringLiteral("the two curves' rows"));

    step(QStringLiteral("File › Save"));
    bringToFront(title);
    // The save writes in place, without a panel: the copy Python wrote is set aside first, so
    // that the file's coming back tells that the save is done.
    check(QFile::rename(path, path + QStringLiteral(".python")), QStringLiteral("Python's copy set aside"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save")});
    waitFileWritten(path, written.size());
    check(fileBytes(path) == written, QStringLiteral("the file saved is the file opened, byte for byte (%1 and %2 bytes)")
                                          .arg(fileBytes(path).size())
                                          .arg(written.size()));
    quit();
}

// Two such correlations in one mean: the mean's own curves, shown under its row, are its two
// channels and no cross curve. The mean was laid out with a cross curve of zeros.
JOURNEY(correlation_mean_of_curves_without_a_cross_curve_has_none)
{
    using namespace correlationFileWithoutCross;
    const QString path = folder() + QStringLiteral("/twochan.qvcor");
    python(QString::fromLatin1(kCorrelationFileRecords) + QString::fromLatin1(kWriter), {path, QStringLiteral("2")});
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({path});
    const QString title = QStringLiteral("twochan.qvcor");
    waitWindow(title);
    waitFor(QStringLiteral("the browser lists the mean's curves"),
            [title] { return journeySteps::correlationRowNames(title).contains(QStringLiteral("ch2")); });
    const QStringList names = journeySteps::correlationRowNames(title);
    step(QStringLiteral("rows: ") + names.join(QStringLiteral(", ")));
    check(names.contains(QStringLiteral("ch1")), QStringLiteral("the mean's first channel"));
    check(names.filter(QStringLiteral("fccs")).isEmpty(), QStringLiteral("no cross-curve row"));
    quit();
}

} // namespace qvj_journeysCorrelationFileWithoutCrossCurve
