// File › Export › a PDF file of an image over a PDF it wrote before, on a disk that takes no more
// (here a file-size limit of the process): the replace is confirmed, the write fails and the
// program says the disk is full, and the earlier PDF is still there with every byte, with nothing
// half-written beside it.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <csignal>

#include <sys/resource.h>

using namespace journey;

namespace qvj_journeysPdfExportKeepsTheEarlierFile {

namespace {

QByteArray digest(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

bool savePanelUp()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QFileDialog*>(w) && w->isVisible())
            return true;
    return false;
}

// An alert of the program other than the save panel's question whether to replace the file.
bool failureAlertUp(const QString& replaceQuestion)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() != replaceQuestion)
            return true;
    return false;
}

} // namespace

JOURNEY(pdf_export_over_an_earlier_file_keeps_it_when_the_disk_is_full)
{
    const QString tif = folder() + QStringLiteral("/cells.tif");
    python(QStringLiteral("import sys, numpy, tifffile\n"
                          "tifffile.imwrite(sys.argv[1], (numpy.arange(24 * 32) % 4000).reshape(24, 32).astype(numpy.uint16))\n"),
           {tif});
    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));

    step(QStringLiteral("the image opened and exported as a PDF"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({tif});
    waitWindow(QStringLiteral("cells.tif"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("a PDF file")});
    const QString picture = folder() + QStringLiteral("/cells.pdf");
    answerSavePanel(picture);
    waitFor(QStringLiteral("the PDF written"), [picture] {
        QFile f(picture);
        return !savePanelUp() && programIdle() && f.open(QIODevice::ReadOnly) && f.read(5) == "%PDF-";
    });
    const QByteArray first = digest(picture);
    check(!first.isEmpty(), QStringLiteral("the first PDF reads back"));

    step(QStringLiteral("the same export over it while the disk takes no more"));
    journeySteps::bringImageWindowToFront(QStringLiteral("cells.tif"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Export"), QStringLiteral("a PDF file")});
    answerSavePanel(picture); // the panel asks whether to replace the earlier PDF
    // From the answer to the end of the write, a file-size limit far below any PDF: writes past
    // it fail as on a full disk (the signal the kernel sends for it is ignored, as the program's
    // file layer does). Nothing is checked while it holds, so that what a check says is written.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    check(getrlimit(RLIMIT_FSIZE, &before) == 0, QStringLiteral("the file-size limit reads"));
    rlimit small = before;
    small.rlim_cur = 64;
    check(setrlimit(RLIMIT_FSIZE, &small) == 0, QStringLiteral("the file-size limit is set"));
    const QString replace = QStringLiteral("cells.pdf already exists.\nDo you want to replace it?");
    const QString asked = answerAlert(QStringLiteral("Yes"));
    // The write has ended when the program says how it went.
    const bool ended = waitUntil([replace] { return failureAlertUp(replace); }, 60000);
    const bool lifted = setrlimit(RLIMIT_FSIZE, &before) == 0;
    check(lifted, QStringLiteral("the file-size limit is lifted"));
    check(asked == replace, QStringLiteral("the panel asks before replacing the earlier PDF: ") + asked);
    check(ended, QStringLiteral("the failed export is said"));
    const QString said = answerAlert(QStringLiteral("Ok"));
    check(said == QStringLiteral("Disk space full!"), QStringLiteral("the alert says the disk is full: ") + said);
    check(waitUntil([] { return !savePanelUp() && programIdle(); }, 60000), QStringLiteral("the export ended"));

    check(digest(picture) == first, QStringLiteral("the earlier PDF keeps every byte"));
    QStringList beside;
    for (const QString& name : QDir(folder()).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (name != QStringLiteral("cells.pdf") && name.contains(QStringLiteral("cells.pdf")))
            beside << name;
    check(beside.isEmpty(), QStringLiteral("nothing half-written beside it: ") + beside.join(QStringLiteral(", ")));
    quit();
}

} // namespace qvj_journeysPdfExportKeepsTheEarlierFile
