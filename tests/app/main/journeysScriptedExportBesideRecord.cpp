// A script exports an A/D window without naming a file: D-Bus "export" "pdf" with an empty file
// writes the window's PDF beside its record, named after it ("ramp.pdf" for "ramp.DTA"), not as
// "qvrn output" into the desktop folder.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDir>
#include <QFileInfo>

using namespace journey;

namespace qvj_journeysScriptedExportBesideRecord {

JOURNEY(scripted_export_without_a_file_lands_beside_the_ad_record)
{
    journeySteps::PrivateSessionBus bus;
    const QString record = journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    const QString home = QDir::homePath();
    step(QStringLiteral("the program's home: ") + home);

    step(QStringLiteral("D-Bus export \"pdf\" of the A/D window, no file named"));
    const QString listed = run(QStringLiteral("gdbus"),
                               {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("60"),
                                QStringLiteral("--dest"), QStringLiteral("org.qorvane.Qorvane"), QStringLiteral("--object-path"),
                                QStringLiteral("/"), QStringLiteral("--method"), QStringLiteral("org.qorvane.Qorvane.Application.ads")});
    check(listed.contains(QStringLiteral("'/ads/0'")), QStringLiteral("the A/D window is listed: ") + listed);
    run(QStringLiteral("gdbus"), {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("60"),
                                  QStringLiteral("--dest"), QStringLiteral("org.qorvane.Qorvane"), QStringLiteral("--object-path"),
                                  QStringLiteral("/ads/0"), QStringLiteral("--method"), QStringLiteral("org.qorvane.Qorvane.Document.export"),
                                  QStringLiteral("pdf"), QString()});
    const QString pdf = QFileInfo(record).absolutePath() + QStringLiteral("/ramp.pdf");
    waitFileWritten(pdf);
    const QString read = python(QStringLiteral("import sys\n"
                                               "print(open(sys.argv[1], 'rb').read(5).decode('latin-1'))\n"),
                                {pdf})
                             .trimmed();
    check(read == QStringLiteral("%PDF-"), QStringLiteral("ramp.pdf beside the record is a PDF: ") + read);
    check(QDir(home + QStringLiteral("/Desktop")).entryList(QDir::Files).isEmpty(), QStringLiteral("nothing in the desktop folder"));
    quit();
}

} // namespace qvj_journeysScriptedExportBesideRecord
