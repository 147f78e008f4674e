#include "sequence/core/ConfiguredImage.h"
#include "sequence/core/view/ConfiguredImageConfigWindowController.h"

#include "app/configuredImageGlue.h"

#include "image/formats/NativeImageFile.h"
#include "app/model/OpenOneFile.h"
#include "ephys/data/PacketLocation.h"
#include "app/model/imageDocuments.h"
#include "app/model/openerHooks.h"
#include "app/BioImageWindow.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "platform/gui/WindowNS.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

bool isListed(SeqImageOnDisk* image)
{
    const auto& docs = ImageDocumentList::shared().documents();
    return std::any_of(docs.begin(), docs.end(), [image](const auto& d) { return d.get() == image; });
}

// A source plane's file read by the opener without a window; the image is handed back.
statusT openThroughOpener(const QUrl& url, int64_t fpos, std::unique_ptr<SeqImageOnDisk>* out)
{
    PacketLocation location(url, fpos);
    SeqImage* image = nullptr;
    const statusT st = OpenOneFile(&location, &image, false, false, nullptr, nullptr, true);
    std::unique_ptr<SeqImage> owned(image);
    if (st != 0)
        return st;
    auto* disk = dynamic_cast<SeqImageOnDisk*>(owned.get());
    if (!disk)
        return kErrGeneral;
    owned.release();
    out->reset(disk);
    return 0;
}

void afterAssembly(ConfiguredImage* doc, statusT status, bool wasNew)
{
    if (status == 0) {
        if (!isListed(doc))
            ImageDocumentList::shared().adopt(doc);
        return;
    }
    // An assembly that failed is shown; a new document that got no window is not kept.
    alertErrorCode(status);
    if (wasNew && !isListed(doc))
        delete doc;
}

// The extension of the native image file Save As writes: a single image for a layout of one
// frame, a sequence otherwise.
QString nativeExtensionOf(const ConfiguredImage* doc)
{
    return doc->controller->n[0] < 2 ? QStringLiteral("dtf") : QStringLiteral("dts");
}

void saveAsPanel(ConfiguredImage* doc)
{
    QString folder;
    if (doc->hasFile()) {
        doc->file.setupURL();
        folder = QFileInfo(doc->file.url.toLocalFile()).absolutePath();
    }
    const QString cimg = QObject::tr("Configured image (*.cimg)");
    const QString native = nativeExtensionOf(doc) == QLatin1String("dtf") ? QObject::tr("Image file (*.dtf)")
                                                                          : QObject::tr("Image sequence (*.dts)");
    // Over the document's image window, which it belongs to.
    BioImageWindow* owner = BioImageWindow::windowFor(static_cast<SeqImageOnDisk*>(doc));
    QWidget* parent = owner ? owner->window() : nullptr;
    QString chosen;
    const QString path = QFileDialog::getSaveFileName(parent, QObject::tr("Save Configured Image"), folder,
                                                      cimg + QStringLiteral(";;") + native, &chosen);
    if (path.isEmpty())
        return;
    if (const statusT st = saveConfiguredImageAs(doc, path, chosen == cimg); st != 0)
        alertErrorCode(st);
}

} // namespace

statusT saveConfiguredImageAs(ConfiguredImage* doc, const QString& path, bool asConfiguredFile)
{
    if (!doc || path.isEmpty())
        return kErrGeneral;
    if (asConfiguredFile) {
        QString p = path;
        if (!p.endsWith(QStringLiteral(".cimg"), Qt::CaseInsensitive))
            p += QStringLiteral(".cimg");
        // The new file becomes the document's only once it is written: a failed write keeps the
        // file the document had.
        fileT kept = doc->file;
        doc->detachFromFile();
        doc->file.setURL(QUrl::fromLocalFile(p));
        const statusT st = doc->saveToOwnFile();
        if (st != 0) {
            doc->detachFromFile();
            doc->file = kept;
        }
        return st;
    }
    // The assembled image as a native image file: a name without a native image extension gets
    // the layout's, as files open by their extension. The configured image is then without a
    // file, unless the image could not be written.
    QString p = path;
    const QString suffix = QFileInfo(p).suffix().toLower();
    if (suffix != QLatin1String("dtf") && suffix != QLatin1String("dts"))
        p += QLatin1Char('.') + nativeExtensionOf(doc);
    fileT target;
    target.setURL(QUrl::fromLocalFile(p));
    const statusT st = appendNativeImagePacket(doc, target);
    if (st == 0)
        doc->detachFromFile();
    return st;
}

statusT openConfiguredImageDocument(const QUrl& url)
{
    auto doc = std::make_unique<ConfiguredImage>(1);
    doc->paramsApplied = false;
    const statusT st = doc->openFromURL(url, true);
    if (st != 0)
        return st;
    ImageDocumentList::shared().adopt(doc.release());
    return 0;
}

ConfiguredImage* newConfiguredImage()
{
    if (!ConfiguredImage::hooks().configure) {
        alertErrorCode(kErrNotSupported);
        return nullptr;
    }
    auto* doc = new ConfiguredImage(1);
    doc->configure();
    return doc;
}

void installConfiguredImageGlue()
{
    ConfiguredImageConfigWindowController::install();
    ConfiguredImageConfigWindowController::assembled() = afterAssembly;
    ConfiguredImage::hooks().openWithOpener = openThroughOpener;
    ConfiguredImage::hooks().saveAs = saveAsPanel;
    openerHooks().openConfiguredImage = [](const QUrl& url) { return openConfiguredImageDocument(url); };
}
