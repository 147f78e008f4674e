#include "image/formats/BioImageOutsideApps.h"

#include "image/formats/BioImageTiffWriter.h"
#include "image/formats/Fura2Exp.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/formats/exportFile.h"
#include "scripting/imageJBridge.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <tuple>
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

Fura2Exp frameLayoutOf(const SeqImageOnDisk& image)
{
    Fura2Exp layout;
    layout.layoutFlags = image.stored.frameLayoutFlags;
    layout.chanN = int32_t(image.chanN);
    layout.leadingF2 = image.stored.firstF2;
    layout.trailingF2 = image.stored.lastF2 != 0;
    return layout;
}

} // namespace

std::pair<long, long> dataFrameSpan(const SeqImageOnDisk& image)
{
    const Fura2Exp layout = frameLayoutOf(image);
    const int64_t count = Fura2Exp::dataFrameN(layout, image.frameCount);
    if (count <= 0)
        return {0, -1};
    // The data frames follow the leading extra frames (a one-channel first F2 frame among them).
    const int64_t first = Fura2Exp::extraFrameN(layout);
    return {long(first), long(first + count - 1)};
}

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
    long first = long(image->currentFrame), last = long(image->currentFrame);
    if (target != kPhotoshop) {
        // ImageJ and Fiji get the data frames only: dark, background, extra and stored F2 frames
        // would come into their stack as if they were data.
        std::tie(first, last) = dataFrameSpan(*image);
        if (last < first)
            return kErrGeneral;
    }
    const std::vector<QUrl> urls = BioImageTiffWriter::saveAsTiffFiles(image, fileT(QUrl::fromLocalFile(copy)), 0, first,
                                                                       last, 0, kOutsideCreator, false, false);
    if (urls.empty())
        return kErrGeneral;
    QStringList written;
    for (const QUrl& u : urls)
        written << QFileInfo(u.toLocalFile()).absoluteFilePath();
    if (target == kPhotoshop)
        return errorMessage("Photoshop is not available (file written to %@).", written.join(", "));

    // Fiji first (the launcher its setting names or the one on the PATH), then ImageJ; each file
    // is handed over as it is, one start per file.
    const QString fiji = imagej::findFiji();
    const QStringList programs =
        target == kFiji ? QStringList{fiji.isEmpty() ? QStringLiteral("fiji") : fiji, QStringLiteral("imagej")}
                        : QStringList{QStringLiteral("imagej")};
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
