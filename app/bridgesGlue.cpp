#include "app/bridgesGlue.h"

#include "scripting/igorText.h"
#include "scripting/spreadsheet.h"
#include "ui/wincNS.h"

#include <QDesktopServices>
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
