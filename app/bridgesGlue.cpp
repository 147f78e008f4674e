#include "app/bridgesGlue.h"

#include "scripting/igorText.h"
#include "scripting/imageJBridge.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/files/commandPeriod.h"
#include "scripting/spreadsheet.h"
#include "ui/wincNS.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

namespace {

// Asked once per bridge: the suggested folder is made first so that the chooser can show it.
QString chooseFolder(const QString& title, const QString& suggested)
{
    QDir().mkpath(suggested);
    return QFileDialog::getExistingDirectory(nullptr, title, suggested,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}

} // namespace

void installBridgesGlue()
{
    // While ImageJ runs a macro the waiting window stays drawn (the hook runs on the main thread
    // when the run was started there) and Command-period ends the run.
    imagej::ImageJController::setDefaultWaitHook([] {
        if (qvIsMainThread())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        return !commandPeriodDown();
    });
    setIgorTextFolderAsker([](const QString& suggested) {
        return chooseFolder(QStringLiteral("Choose the folder for Igor Pro files"), suggested);
    });
    setExcelFolderAsker([](const QString& suggested) {
        return chooseFolder(QStringLiteral("Choose the folder for Excel workbooks"), suggested);
    });
    const auto toLog = [](const QString& line) { appendToLog(line); };
    setIgorTextLogger(toLog);
    setSpreadsheetLogger(toLog);
    // Only the workbooks the bridge itself wrote reach the desktop's opener.
    setSpreadsheetOpener([](const QString& path) {
        const QFileInfo info(path);
        if (info.suffix().compare(QLatin1String("xlsx"), Qt::CaseInsensitive) != 0 || !info.isFile())
            return false;
        return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
    });
}
