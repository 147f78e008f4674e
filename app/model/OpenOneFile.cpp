#include "app/model/BioImageBiorad.h"
#include "image/formats/BioImageTiff.h"
#include "app/model/HighImageT.h"
#include "image/formats/OlympusFV3000file.h"
#include "image/formats/SeqImageArgus.h"
#include "app/model/SeqImageMovie.h"

#include "app/model/OpenOneFile.h"

#include "ephys/data/ExternalPrefFile.h"
#include "ephys/data/PacketLocation.h"
#include "app/model/QVResFile.h"
#include "core/forkIO.h"
#include "app/model/imageDocuments.h"
#include "app/model/openerHooks.h"
#include "app/model/openerTable.h"
#include "app/model/tiffFamily.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr uint64_t kModifierCapsLock = 0x10000;
constexpr uint64_t kModifierControl = 0x40000;
constexpr uint64_t kModifierOption = 0x80000;

QString extensionOf(fileT& file)
{
    file.setupURL();
    return file.pathExtension();
}

QString localPathOf(fileT& file)
{
    file.setupURL();
    if (file.url.isLocalFile())
        return file.url.toLocalFile();
    return QString::fromStdString(file.fref.path);
}

// The Finder type and creator of a file by URL (0 when it has none).
void typeAndCreatorOf(const QUrl& url, uint32_t* type, uint32_t* creator)
{
    *type = *creator = 0;
    FSRef ref;
    ref.path = url.toLocalFile().toStdString();
    FileInfo info;
    if (FSGetFinderInfo(&ref, &info, nullptr, nullptr) == 0) {
        *type = info.fileType;
        *creator = info.fileCreator;
    }
}

template <class T>
int64_t readValue(const ExternalPrefFile::Block& b, bool* ok)
{
    T v{};
    *ok = b.bytes.size() >= b.readPosition + sizeof(T);
    if (*ok)
        std::memcpy(&v, b.bytes.data() + b.readPosition, sizeof(T));
    return int64_t(v);
}

// A text image: "line compress image format", then pixel size (µm), width, frame interval (s),
// height, then width x height values row by row.
statusT openTextFile(PacketLocation* location)
{
    const QString path = localPathOf(location->file);
    std::ifstream in(path.toStdString());
    statusT status = 0;
    if (!in.good())
        return status;
    std::string first;
    std::getline(in, first);
    if (first == "line compress image format") {
        double pixelSize = 0, interval = 0;
        long width = 0, height = 0;
        in >> pixelSize >> width >> interval >> height;
        // Sizes beyond what an image can hold are refused as too large for memory, before
        // anything is made from them (the values are read into the image's own pixel count).
        // A file that ends early opens with the values it has (the rest 0), but an image of more
        // pixels than the file has characters is no truncation of it: refused as a short file
        // before the image is sized (40 bytes could ask gigabytes).
        std::error_code sizeError;
        const auto fileSize = std::filesystem::file_size(path.toStdString(), sizeError);
        const int64_t bytes = sizeError ? 0 : int64_t(std::min<uintmax_t>(fileSize, uintmax_t(INT64_MAX)));
        if (in && width >= 1 && height >= 1 && (width > INT_MAX || height > INT_MAX)) {
            status = kErrNoMemory;
        } else if (in && width >= 1 && height >= 1 && width > bytes / height) {
            status = kErrFileIO;
        } else if (in && width >= 1 && height >= 1) {
            auto img = std::make_unique<SeqImageOffline>(1);
            auto fill = [&](SeqImageOnDisk* im) -> statusT {
                auto* p = static_cast<float*>(im->rawDataPtr(0, 0, 0));
                const int64_t n = im->pixelsPerFrame();
                for (int64_t i = 0; p && i < n; ++i) {
                    double v = 0;
                    if (!(in >> v))
                        break;
                    p[i] = float(v);
                }
                return 0;
            };
            status = img->setupNewImage(vec2<int>(1, 1), 6, int(width), int(height), 1, 1, 1, fill, nullptr, 0);
            if (status == 0) {
                const QString name = location->file.fileName();
                img->setDataID(name.toUtf8().constData(), true);
                img->pixelSizeUm = float(pixelSize);
                double units = std::trunc(double(float(interval * 1000.0))) / img->timeUnitMs;
                // An interval past the integer range (or not a number) is clamped before the
                // conversion, which would otherwise be undefined; below 1 it becomes 1.
                if (std::isnan(units))
                    units = 1;
                img->setLapseInterval(int64_t(std::clamp(units, 1.0, 9.0e18)));
                // A text image is never handed back, so it always gets its window (also for a
                // caller that asked for none): without one nobody could reach or close it.
                status = img->openWindow(1, name, nullptr, 1, -1, 0);
                ImageDocumentList::shared().adopt(img.release());
            }
        }
    } else {
        if (openerHooks().openTextWindow)
            status = openerHooks().openTextWindow(location->file);
        else
            status = kErrNotSupported;
    }
    return status;
}

} // namespace

QString openerBundleIdentifier() { return QStringLiteral("org.qorvane.Qorvane"); }

QString titlePrefixForFile(const QString& path)
{
    return QFileInfo(path).isWritable() ? QString("") : QString::fromUtf8("\xF0\x9F\x94\x93");
}

void applyDocumentOptions(SeqImageOnDisk* image, const QVariantMap* options)
{
    if (!options || !image)
        return;
    const QString info = openerBundleIdentifier() + QStringLiteral(".BioImage3Dinfo");
    const QString dot = openerBundleIdentifier() + QStringLiteral(".BioImageShiningDot3D2");
    if (options->contains(info) && openerHooks().open3DView) {
        const QByteArray record = options->value(info).toByteArray();
        openerHooks().open3DView(image, &record);
    }
    if (options->contains(dot) && openerHooks().openShiningDot)
        openerHooks().openShiningDot(image, options->value(dot));
}

statusT OpenOneFile(PacketLocation* location, SeqImage** image, bool asRatioImage, bool, rectT<double>*,
                    const QVariantMap* options, bool hidden)
{
    if (image)
        *image = nullptr;
    fileT& file = location->file;
    if (!file.url.isEmpty())
        file.setupFSRef();
    if (!file.isFrefValid && !file.isParentRefAndFnameValid)
        return kErrGeneral;
    if (const statusT st = file.setupFSRef(); st != 0)
        return st;
    FileInfo finder;
    if (const statusT st = FSGetFinderInfo(&file.fref, &finder, nullptr, nullptr); st != 0)
        return st;
    uint32_t type = finder.fileType, creator = finder.fileCreator;

    // A parameter file names the data file that opens in its place.
    std::unique_ptr<fileT> paramFile;
    if (openerIsParameterFile(type, extensionOf(file))) {
        file.setupURL();
        ExternalPrefFile prefs;
        prefs.read(file.url);
        statusT pending = 0;
        std::unique_ptr<fileT> target;
        bool aliasTried = false, havePosition = false;
        int64_t position = 0;
        for (const auto& p : prefs.params) {
            if (p.blocks.empty())
                continue;
            const auto& b = p.blocks.back();
            const size_t at = std::min(b.readPosition, b.bytes.size());
            const QByteArray value(reinterpret_cast<const char*>(b.bytes.data()) + at, qsizetype(b.bytes.size() - at));
            if (p.id == 5 && !aliasTried && !target) {
                aliasTried = true;
                const QByteArray& alias = value;
                auto t = std::make_unique<fileT>();
                const statusT st = t->resolveAlias(alias, &file);
                if (st != 0) {
                    pending = st;
                } else {
                    t->setupURL();
                    typeAndCreatorOf(t->url, &type, &creator);
                    target = std::move(t);
                }
            } else if (p.id == 16) {
                // Every bookmark that names a file replaces the target; one that names none is
                // passed over without an error.
                auto t = std::make_unique<fileT>();
                if (t->resolveBookmark(value, &file) == 0) {
                    t->setupURL();
                    typeAndCreatorOf(t->url, &type, &creator);
                    target = std::move(t);
                }
            } else if (p.id == 6 && !havePosition) {
                bool ok = false;
                const int64_t v = readValue<int32_t>(b, &ok);
                if (ok) {
                    position = v;
                    havePosition = true;
                }
            } else if (p.id == 15) {
                bool ok = false;
                const int64_t v = readValue<int64_t>(b, &ok);
                if (ok) {
                    position = v;
                    havePosition = true;
                }
            }
        }
        file.close();
        // An alias that failed does not count when a bookmark named the file after all.
        if (!target)
            return pending != 0 ? pending : kErrGeneral;
        paramFile = std::make_unique<fileT>(file);
        file.set(*target);
        location->fpos = position;
    }

    // A tracing is no document of its own: it goes to the neuron tracer, as its Import SWC does.
    if (extensionOf(file).compare(QLatin1String("swc"), Qt::CaseInsensitive) == 0) {
        if (openerHooks().importSwcInTracer)
            return openerHooks().importSwcInTracer(localPathOf(file));
        return errorMessage("SWC files are imported in the neuron tracer.");
    }

    const bool imageAsked = image != nullptr;
    const OpenerRow row = openerDispatchRow(type, creator, extensionOf(file), imageAsked);
    const bool show = !hidden;
    statusT status = 0;
    std::unique_ptr<SeqImageOnDisk> made;   // an image waiting to be handed back or adopted
    SeqImageOnDisk* tiffLeftOpen = nullptr;

    auto handBack = [&](std::unique_ptr<SeqImageOnDisk> img) {
        if (image)
            *image = img.release();
        else
            ImageDocumentList::shared().adopt(img.release());
    };

    switch (row) {
    case OpenerRow::Preference: {
        QVResFile pref(file);
        status = pref.load(false, nullptr);
        break;
    }
    case OpenerRow::Layout:
        file.setupURL();
        status = openerHooks().openLayout ? openerHooks().openLayout(file.url) : kErrNotSupported;
        break;
    case OpenerRow::EEG:
    case OpenerRow::EventEnsemble:
    case OpenerRow::EventCounter: {
        file.setupURL();
        auto& hook = row == OpenerRow::EEG ? openerHooks().openEEG
                     : row == OpenerRow::EventEnsemble ? openerHooks().openEventEnsemble
                                                       : openerHooks().openEventCounter;
        if (hook)
            hook(file.url);
        else
            alertErrorCode(kErrNotSupported);   // the viewer shows its own failure
        status = 0;
        break;
    }
    case OpenerRow::AdData:
        status = openerHooks().openAdData
            ? openerHooks().openAdData(location, (openerModifierFlags() & kModifierOption) != 0)
            : kErrNotSupported;
        if (status == 0)
            return 0;
        break;
    case OpenerRow::ConfiguredImage:
        file.setupURL();
        status = openerHooks().openConfiguredImage ? openerHooks().openConfiguredImage(file.url) : kErrNotSupported;
        if (status == 0)
            return 0;
        break;
    case OpenerRow::DovekAd:
        status = openerHooks().openDovekAd ? openerHooks().openDovekAd(location) : kErrNotSupported;
        if (status == 0)
            return 0;
        break;
    case OpenerRow::BioRadPic: {
        // The header tells a Dovek lab run (with its ".elc") from the other ".pic" files: it opens
        // as the lab's image set and reports its own failures.
        const QString picPath = localPathOf(location->file);
        DovekHeader dovekHeader;
        if (classifyDovekFile(picPath) == 2 && readDovekHeader(picPath, &dovekHeader) == 0) {
            auto dovek = std::make_unique<DovekImage>();
            status = dovek->open(location, show);
            if (status == 0) {
                handBack(std::move(dovek));
                return 0;
            }
            break;
        }
        // Other ".pic" files: the image readers first (IPLab files share the extension), then
        // the Bio-Rad reader.
        auto generic = std::make_unique<SeqImageOfflineHeaderInResource>();
        status = generic->open(location, show);
        if (status == 0) {
            handBack(std::move(generic));
            return 0;
        }
        generic.reset();
        auto biorad = std::make_unique<BioImageBiorad>();
        status = biorad->openDataFile(location, true);
        if (status == 0) {
            handBack(std::move(biorad));
            return 0;
        }
        break;
    }
    case OpenerRow::NativeImage: {
        std::unique_ptr<SeqImageOffline> img;
        if (!asRatioImage && type != opener::kType3DParam)
            img = std::make_unique<SeqImageOffline>(1);
        else
            img = std::make_unique<HighImageT<SeqImageOffline>>();
        if (paramFile) {
            img->explicitParamFile = *paramFile;
            img->hasExplicitParamFile = true;
        }
        status = img->open(location, show);
        img->hasExplicitParamFile = false;
        if (status != 0)
            break;
        SeqImageOnDisk* raw = img.get();
        const bool ratio = dynamic_cast<HighImage*>(raw) != nullptr;
        handBack(std::move(img));
        if (ratio && (openerModifierFlags() & (kModifierControl | kModifierCapsLock)) == (kModifierControl | kModifierCapsLock)) {
            raw->setMagnification(100, true);
            if (openerHooks().openNeuronTracing)
                openerHooks().openNeuronTracing(raw);
        }
        if (type == opener::kType3DParam) {
            if (openerHooks().open3DView)
                openerHooks().open3DView(raw, nullptr);
            return 0;
        }
        applyDocumentOptions(raw, options);
        return 0;
    }
    case OpenerRow::PcxTim: {
        auto img = std::make_unique<SeqImageOffline>(1);
        openerPushCursor(8000);
        status = img->open(location, true);
        openerPopCursor();
        if (status != 0)
            break;
        // The readers title the window by the file and keep no title of their own: the stored
        // title shown after the read is that one, not an empty title.
        if (img->storedTitle.isEmpty())
            img->storedTitle = img->windowTitle;
        img->showStoredTitle();
        handBack(std::move(img));
        return 0;
    }
    case OpenerRow::TiffFamily: {
        SeqImageOnDisk* tiffImage = nullptr;
        status = openTiffFamily(location, paramFile.get(), &tiffImage, hidden);
        if (status != 0) {
            // An image left opened with a failure (a FluoView image before a cancelled dialog,
            // or one read in on-disk mode) stays with its window.
            tiffLeftOpen = tiffImage;
            if (tiffImage)
                ImageDocumentList::shared().adopt(tiffImage);
            break;
        }
        handBack(std::unique_ptr<SeqImageOnDisk>(tiffImage));
        applyDocumentOptions(tiffImage, options);
        break;
    }
    case OpenerRow::Argus: {
        auto img = std::make_unique<SeqImageArgus>();
        openerPushCursor(8000);
        status = img->openArgus(location, paramFile.get(), show);
        if (status == 0)
            handBack(std::move(img));
        openerPopCursor();
        break;
    }
    case OpenerRow::Prairie: {
        auto img = std::make_unique<BioImagePrairieView>();
        status = img->openPrairie(file);
        if (status == 0) {
            handBack(std::move(img));
            return 0;
        }
        break;
    }
    case OpenerRow::OlympusOib:
        // A refusal like any other: its caller names the file and keeps the words in the Log.
        status = errorMessage("Olympus .oib format file cannot be read with this version of Qorvane. Ask the author for "
                              "a version readable .oib format.");
        break;
    case OpenerRow::OlympusOif: {
        auto img = std::make_unique<OlympusFV1000file>();
        status = img->openOlympus(location, paramFile.get(), true, true);
        if (status == 0) {
            handBack(std::move(img));
            return 0;
        }
        break;
    }
    case OpenerRow::OlympusOir: {
        auto img = std::make_unique<OlympusFV3000file>();
        status = img->open(location, paramFile.get(), !hidden);
        if (status == 0) {
            handBack(std::move(img));
            return 0;
        }
        break;
    }
    case OpenerRow::Correlation:
        status = openerHooks().openCorrelation ? openerHooks().openCorrelation(location) : kErrNotSupported;
        if (status == 0)
            return 0;
        break;
    case OpenerRow::SpikeTiming:
        status = openerHooks().openSpikeTiming ? openerHooks().openSpikeTiming(location) : kErrNotSupported;
        if (status == 0)
            return 0;
        break;
    case OpenerRow::Office: {
        auto img = std::make_unique<SeqImageOfficeFormat>();
        file.setupURL();
        status = img->openOffice(file.url);
        if (status == 0) {
            handBack(std::move(img));
            return 0;
        }
        break;
    }
    case OpenerRow::Text:
        status = openTextFile(location);
        break;
    case OpenerRow::Movie: {
        auto movie = std::make_unique<SeqImageMovie>();
        file.setupURL();
        movie->openURL(file.url);
        ImageDocumentList::shared().adopt(movie.release());
        status = 0;
        break;
    }
    case OpenerRow::Unknown:
        // Qorvane writes ABF files (the A/D records' export) but reads none: a user opening one
        // is told so, by its name, rather than that it cannot be opened.
        if (extensionOf(file).compare(QLatin1String("abf"), Qt::CaseInsensitive) == 0)
            status = errorMessageText(QStringLiteral("\"%1\" can not be opened: Qorvane writes ABF files (A/D records' "
                                                 "export) but does not read them.")
                                      .arg(file.fileName()));
        else
            status = errorMessageText(QStringLiteral("\"%1\" can not be opened: Qorvane does not recognise it as a "
                                                     "file it reads.")
                                          .arg(file.fileName()));
        break;
    }

    // The common tail: what no reader took is offered to the platform's image decoder.
    if (status == 0)
        return 0;
    // A cancelled read-options dialog, and a TIFF image read in on-disk mode (already open
    // with its notice), are answers of their own, not files to decode again.
    if (status == kErrCancel || (row == OpenerRow::TiffFamily && tiffLeftOpen))
        return status;
    PictureBitmap bitmap;
    const QString path = localPathOf(file);
    if (!openerHooks().decodePicture || !openerHooks().decodePicture(path, &bitmap))
        return status;
    auto img = std::make_unique<SeqImageOffline>(1);
    // The file is named before the pixels come in: naming another file marks the pixels held as
    // not loaded, and an image whose pixels are not loaded draws nothing.
    img->setFile(file);
    if (img->importBitmap(bitmap, false) != 0)
        return status;
    const QString name = file.fileName();
    const QString title = titlePrefixForFile(path) + (name.isNull() ? QString("") : name);
    img->storedTitle = name;
    img->savedTitle = name;
    img->setWindowTitle(title);
    img->setDataID(name.toUtf8().constData(), true);
    // Shown once it has its name: a window opened under the picture's own title left the side
    // panel, made with it, titled "nsimage".
    if (show && img->openWindow(1, title, nullptr, 1, -1, 0) != 0)
        return status;
    ImageDocumentList::shared().adopt(img.release());
    return 0;
}
