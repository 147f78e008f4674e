#include "image/formats/BioImageOutsideApps.h"

#include "image/formats/BioImageTiffWriter.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/formats/exportFile.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <utility>

namespace BioImageOutsideApps {
namespace {

constexpr uint32_t kOutsideCreator = 0x7176526e;   // "qvRn"

bool startDetachedOnPath(const QString& program, const QStringList& arguments)
{
    const QString found = QStandardPaths::findExecutable(program);
    return !found.isEmpty() && QProcess::startDetached(found, arguments);
}

Launcher& installedLauncher()
{
    static Launcher launcher = startDetachedOnPath;
    return launcher;
}

} // namespace

void setLauncher(Launcher launcher)
{
    installedLauncher() = launcher ? std::move(launcher) : Launcher(startDetachedOnPath);
}

QString copyFileName(SeqImageOnDisk* image, int target)
{
    const QString fileName = QFileInfo(ExportFile::localPath(image->file)).fileName();
    if (target == kPhotoshop && image->frameCount >= 2)
        return QString("%1(%2).tif").arg(image->dataIDString()).arg(image->currentFrame + 1);
    return fileName + ".tif";
}

statusT openInOutsideApplication(SeqImageOnDisk* image, int target)
{
    if (!image || (target != kImageJ && target != kFiji && target != kPhotoshop))
        return kErrGeneral;
    const QString imagePath = ExportFile::localPath(image->file);
    if (imagePath.isEmpty())
        return kErrGeneral;
    const QString copy = QFileInfo(imagePath).absoluteDir().filePath(copyFileName(image, target));
    const long first = target == kPhotoshop ? long(image->currentFrame) : 0;
    const long last = target == kPhotoshop ? long(image->currentFrame) : long(image->frameCount);
    const std::vector<QUrl> urls = BioImageTiffWriter::saveAsTiffFiles(image, fileT(QUrl::fromLocalFile(copy)), 0, first,
                                                                       last, 0, kOutsideCreator, false, false);
    if (urls.empty())
        return kErrGeneral;
    QStringList written;
    for (const QUrl& u : urls)
        written << QFileInfo(u.toLocalFile()).absoluteFilePath();
    if (target == kPhotoshop)
        return errorMessage("Photoshop is not available (file written to %@).", written.join(", "));

    // Fiji first, then ImageJ; each file is handed over as it is, one start per file.
    const QStringList programs = target == kFiji ? QStringList{"fiji", "imagej"} : QStringList{"imagej"};
    bool opened = false;
    for (const QString& path : written) {
        for (const QString& program : programs) {
            if (installedLauncher()(program, {path})) {
                opened = true;
                break;
            }
        }
    }
    if (!opened)
        return errorMessage("%@ is not available (file written to %@).",
                            QString(target == kFiji ? "Fiji" : "ImageJ"), written.join(", "));
    return 0;
}

} // namespace BioImageOutsideApps
