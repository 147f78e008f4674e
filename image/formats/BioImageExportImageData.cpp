#include "image/formats/BioImageExportImageData.h"

#include "core/openSources.h"

#include "image/formats/BioImageDataExport.h"
#include "image/formats/BioImageMovieExport.h"
#include "image/formats/NativeImageFile.h"
#include "sequence/core/SeqImageOffline.h"
#include "image/core/displayModes.h"
#include "image/formats/exportFile.h"
#include "core/pref.h"
#include "sequence/core/ImageOptionsRecord.h"
#include "platform/dispatch/qvDispatch.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace BioImageExportImageData {
namespace {

const QString kSpeedKey = QStringLiteral("BioImageExportMovie_speed");
const QString kSegOrFrameKey = QStringLiteral("BioImageExportDialogView_segOrFrame");
const QString kWithModificationKey = QStringLiteral("BioImageExportDialog_withModification");
const QString kCodecKey = QStringLiteral("BioImageSaveAsMovieCodec");
const QString kQualityKey = QStringLiteral("BioImageSaveAsMovieQuality");

bool exportIsMovie(int format) { return format == kMovie || format == kMovie3D; }

// The frame range the fields start with, and that "Plot range" gives back: the frames of the
// time range the first visible plot shows, else the whole image.
void exportShownRange(SeqImageOnDisk& image, int64_t* first, int64_t* last)
{
    const int64_t end = std::max<int64_t>(0, image.frameCount - 1);
    const std::pair<int64_t, int64_t> shown = image.displayedFrameRange();
    *first = std::clamp<int64_t>(std::min(shown.first, shown.second), 0, end);
    *last = std::clamp<int64_t>(std::max(shown.first, shown.second), *first, end);
}

// The movie job queued after the panel: it runs on the main queue once the panel has gone, and
// only while its image still exists.
void queueMovieJob(SeqImageOnDisk* image, const fileT& file, long first, long last, int segments, int format,
                   bool segOrFrame, int codec, int quality)
{
    std::weak_ptr<const void> alive = image->lifeToken();
    dispatch_async(dispatch_get_main_queue(), [alive, image, file, first, last, segments, format, segOrFrame, codec,
                                               quality] {
        if (alive.expired())
            return;
        const float speed = Pref(kSpeedKey).floatValue(0.0f);
        const bool threeD = format == kMovie3D;
        const auto& pictures = BioImageMovieExport::threeDPictureSource();
        BioImageMovieExport::PictureSource source;
        if (threeD) {
            // Without the 3-D views there is no picture to take: the movie is refused.
            source.available = false;
            if (pictures)
                source = pictures(image);
        } else if (const auto& window = BioImageMovieExport::windowPictureSource()) {
            // The movie shows each frame as the window's picture does (overlays, panels, plots).
            BioImageMovieExport::PictureSource shown = window(image);
            if (shown.available && shown.picture)
                source = shown;
        }
        BioImageMovieExport::exportMovie(image, file, first, last, segOrFrame ? 0 : segments, threeD, codec, quality,
                                         speed, source);
    });
}

} // namespace

Remembered& remembered()
{
    static Remembered r;
    return r;
}

void readRememberedFromRecord(const uint8_t* record, size_t size)
{
    uint8_t r[24] = {};
    if (record)
        std::memcpy(r, record, std::min(size, sizeof r));
    Remembered& kept = remembered();
    uint16_t switches = 0;
    int16_t segments = 0, type = 0;
    std::memcpy(&switches, r + 2, 2);
    std::memcpy(&segments, r + 12, 2);
    std::memcpy(&type, r + 22, 2);
    kept.packToStack = (switches & 2u) != 0;
    kept.segmentCount = segments <= 0 ? 100 : segments;
    // 0 is no type the panel offers: the record was written before the type was kept in it.
    if (type >= 1 && type <= 6)
        kept.tiffType = type;
    // The record's reader keeps the segment count as well; both are the same setting.
    imageExportStoredSettings().setting12 = int16_t(kept.segmentCount);
}

void writeRememberedIntoRecord(uint8_t* record, size_t size)
{
    if (!record || size < 24)
        return;
    const Remembered& kept = remembered();
    uint16_t switches = 0;
    std::memcpy(&switches, record + 2, 2);
    switches = uint16_t(kept.packToStack ? (switches | 2u) : (switches & ~2u));
    const int16_t segments = int16_t(std::clamp(kept.segmentCount, 1, int(INT16_MAX)));
    const int16_t type = int16_t(std::clamp(kept.tiffType, int(INT16_MIN), int(INT16_MAX)));
    std::memcpy(record + 2, &switches, 2);
    std::memcpy(record + 12, &segments, 2);
    std::memcpy(record + 22, &type, 2);
    imageExportStoredSettings().setting12 = segments;
}

uint8_t& channelSwapChoice()
{
    static uint8_t choice = 0;
    return choice;
}

int tiffTypeOfRow(int row)
{
    static constexpr int kTypes[5] = {1, 2, 3, 4, 6};
    return row >= 0 && row < 5 ? kTypes[row] : 4;
}

int rowOfTiffType(int type)
{
    switch (type) {
    case 1: case 5: return 0;
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 6: return 4;
    default: return -1;
    }
}

ExportButtons adjustButtons(const ExportDialogSetup& setup, int row)
{
    ExportButtons b;
    const bool pictureForm = exportIsMovie(setup.format) || (setup.format == kTiff && row == 3);
    b.pictOptionEnabled = pictureForm && setup.imageHasPictureOptions;
    b.rgbChoiceShown = setup.imageHasThreeChannels;
    b.rgbChoiceEnabled = row == 3;
    return b;
}

ExportDialogSetup exportDialogSetup(SeqImageOnDisk& image, int format, const char* extension)
{
    ExportDialogSetup s;
    s.image = &image;
    Remembered& kept = remembered();
    if (kept.segmentCount < 1)
        kept.segmentCount = 100;
    s.format = format;
    s.movieSpeed = Pref(kSpeedKey).floatValue(10.0f);
    // The pop-ups show the choices of the last movie.
    s.movieCodecIndex = std::clamp(Pref(kCodecKey).intValue(kept.movieCodec - 1), 0,
                                   int(BioImageMovieExport::movieCodecNames().size()) - 1);
    s.movieQualityIndex = std::clamp(Pref(kQualityKey).intValue(kept.movieQuality - 1), 0,
                                     int(BioImageMovieExport::movieQualityNames().size()) - 1);
    const bool ratio = dispModes::isRatio(image.dispMode, true);
    s.title = QStringLiteral("Export Image data");
    s.message = QStringLiteral("File name?");
    s.extension = extension ? QString::fromUtf8(extension) : QString();
    const QString own = ExportFile::localPath(image.file);
    // Beside the image with the format's extension: an export to the image's own format is
    // offered a name of its own, never the file the window was read from.
    s.proposedName = own.isEmpty() ? QString() : QFileInfo(exportNameBeside(own, s.extension)).completeBaseName();
    s.folder = own.isEmpty() ? QString() : QFileInfo(own).absolutePath();
    s.segmentCount = kept.segmentCount;
    int64_t first = 0, last = 0;
    exportShownRange(image, &first, &last);
    s.frameFrom = first + 1;
    s.frameTo = last + 1;
    // The fields reach every frame, as the all-frames button does.
    s.frameMax = std::max<int64_t>(1, image.frameCount);
    s.segOrFrame = Pref(kSegOrFrameKey).getBool(false);
    s.withModificationOn = Pref(kWithModificationKey).getBool(false);
    if (exportIsMovie(format) || ratio) {
        s.withModificationOn = true;
        s.withModificationEnabled = false;
    }
    s.packShown = format == kTiff || format == kIPLab || format == kText || format == kBinary;
    s.packOn = s.packShown && kept.packToStack;
    s.movieBoxShown = exportIsMovie(format);
    s.pixelFormatShown = format == kTiff;
    s.selectedRow = rowOfTiffType(kept.tiffType);
    if (format == kTiff) {
        const bool eightBit = image.pixelType == 1 || image.pixelType == 7;
        const bool floatData = image.pixelType == 6;
        // Float data keep their values only in the float row.
        if (!ratio && !floatData) {
            s.rowEnabled[4] = false;
            if (kept.tiffType == 6)
                kept.tiffType = 3;
        }
        if (eightBit) {
            s.rowEnabled[2] = false;
            if (kept.tiffType == 3)
                kept.tiffType = 4;
        }
        // RGB is made of channels 1 to 3; the drawn display is not to be had without them.
        if (image.chanN < 3)
            s.rowEnabled[3] = false;
        s.rgbFromChannelsOn = image.chanN >= 3;
        s.selectedRow = rowOfTiffType(kept.tiffType);
        if (s.selectedRow < 0 || !s.rowEnabled[s.selectedRow])
            s.selectedRow = eightBit ? 0 : floatData ? 4 : 2;
    }
    s.zSlices = std::max<int64_t>(1, image.zCount);
    s.channels = image.chanN;
    s.pixelType = image.pixelType;
    s.ratioDisplay = ratio;
    s.shownAtLastFrame = image.currentFrame == image.frameCount - 1;
    if (ratio)
        for (int64_t f = 0; f < image.frameCount; ++f)
            s.referenceFrames.push_back(image.isRatioReferenceFrame(f));
    ExportDialogChoice offered;
    offered.row = s.selectedRow;
    offered.packToStack = s.packOn;
    offered.frameFrom = s.frameFrom;
    offered.frameTo = s.frameTo;
    offered.segmentCount = s.segmentCount;
    offered.segOrFrame = s.segOrFrame;
    offered.file = fileT(QUrl::fromLocalFile(QDir(s.folder.isEmpty() ? QDir::currentPath() : s.folder)
                                                 .filePath(s.proposedName + QLatin1Char('.') + s.extension)));
    s.writtenNote = exportWrittenNote(s, offered);
    s.imageHasThreeChannels = image.chanN >= 3;
    s.imageHasPictureOptions = true;   // every image here is a sequence
    return s;
}

QString exportWrittenNote(const ExportDialogSetup& setup, const ExportDialogChoice& choice)
{
    const int format = setup.format;
    if (format != kTiff && format != kIPLab && format != kText && format != kBinary)
        return QString();
    // The IPLab writer takes 8-bit, signed 16-bit and unsigned 16-bit (12- and 14-bit) pixels
    // only: the user learns it here, before Save, rather than from a refusal afterwards, and
    // nothing else the note could say would be written.
    if (format == kIPLab && (setup.pixelType == 6 || setup.pixelType == 7))
        return QStringLiteral("An IPLab file cannot hold %1 pixels: nothing is written.")
            .arg(setup.pixelType == 6 ? QStringLiteral("float") : QStringLiteral("signed 8-bit"));
    QStringList lines;
    // The names the export gives its files when the frames go a file each.
    const int segments = choice.segOrFrame ? 0 : choice.segmentCount;
    const int64_t first = std::min(choice.frameFrom, choice.frameTo), last = std::max(choice.frameFrom, choice.frameTo);
    bool several = !choice.packToStack && (!choice.segOrFrame || last - first > 0);
    if (!choice.segOrFrame && segments == 1 && setup.shownAtLastFrame)
        several = false;
    const QFileInfo target(ExportFile::localPath(choice.file));
    const QString base = target.completeBaseName().isEmpty() ? QStringLiteral("untitled") : target.completeBaseName();
    const QString ext = target.suffix().isEmpty() ? setup.extension : target.suffix();
    // IPLab files are named with no extension of their own.
    const QString dotExt = ext.isEmpty() || format == kIPLab ? QString() : QLatin1Char('.') + ext;
    // A ratio display's reference frames get no file (IPLab files hold the stored planes): a
    // segment's file is named by its first ratio frame, and a range's first file by its first.
    const auto filed = [&](int64_t frame) {
        return format == kIPLab || frame < 0 || frame >= int64_t(setup.referenceFrames.size()) ||
               !setup.referenceFrames[size_t(frame)];
    };
    int64_t segmentFrame = 0;
    while (segmentFrame + 1 < int64_t(setup.referenceFrames.size()) && !filed(segmentFrame))
        ++segmentFrame;
    int64_t firstNamed = first;
    while (firstNamed < last && !filed(firstNamed - 1))
        ++firstNamed;
    if (several && segments >= 1)
        lines << QStringLiteral("Only the first frame of this segment and of the following ones (up to %1 segments) is "
                                "written, a file each: \"%2.1.%4%3\", \"%2.2.%4%3\" ... (Pack into one file writes "
                                "every frame).")
                     .arg(segments)
                     .arg(base, dotExt)
                     .arg(segmentFrame + 1);
    else if (several)
        lines << QStringLiteral("Frames %1 to %2 are written a file each: \"%3.%5%4\" ...")
                     .arg(first)
                     .arg(last)
                     .arg(base, dotExt)
                     .arg(firstNamed);
    else if (segments >= 1)
        lines << QStringLiteral("Every frame of this segment and of the following ones (up to %1 segments) goes into "
                                "the file.")
                     .arg(segments);
    const int64_t slices = std::max<int64_t>(1, setup.zSlices);
    if (slices > 1)
        lines << QStringLiteral("Each frame is written with its %1 z slices.").arg(slices);
    if (format == kIPLab && setup.channels > 1)
        lines << QStringLiteral("An IPLab file holds one channel: channel 1 is written.");
    if (format == kTiff) {
        const int type = tiffTypeOfRow(choice.row);
        const bool rgb = type == 4 || type == 5;
        if (!rgb && setup.ratioDisplay)
            lines << QStringLiteral("The ratio frames the display shows are written, in one file.");
        else if (!rgb && setup.channels > 1)
            lines << QStringLiteral("Channels 2 to %1 go into files of their own (\"%2_F2.tif\" ...).")
                         .arg(setup.channels)
                         .arg(base);
        // Narrower samples than the data's take the values through the display range.
        const int pt = setup.pixelType;
        const int dataBytes = pt == 6 || setup.ratioDisplay ? 4 : (pt == 1 || pt == 7) ? 1 : 2;
        const int writtenBytes = type == 6 ? 4 : type == 3 ? 2 : 1;
        if (!rgb && writtenBytes < dataBytes)
            lines << QStringLiteral("The values are scaled through the display range into the pixel format.");
    }
    return lines.join(QLatin1Char('\n'));
}

statusT exportNative(SeqImageOnDisk* image, const fileT& target, const ExportUi& ui)
{
    auto* offline = dynamic_cast<SeqImageOffline*>(image);
    if (!offline)
        return kErrGeneral;
    const QString path = ExportFile::localPath(target);
    if (path.isEmpty())
        return kErrGeneral;
    if (QFileInfo::exists(path)) {
        const QString note = QStringLiteral("Appending the data to the existing file \"%1\".").arg(QFileInfo(path).fileName());
        if (!ui.confirmAppend || !ui.confirmAppend(note))
            return 0;
    }
    uint8_t& swap = channelSwapChoice();
    swap = 0;
    if (image->chanN >= 4 && ui.askChannelSwap && ui.askChannelSwap() == 2)
        swap = 1;
    // The packet on disk already is what a save would write: it is copied as it is.
    bool copied = false;
    statusT st = swap == 0 ? copyNativePacketInto(image, target, &copied) : 0;
    if (!copied)
        st = saveImageIntoDataFile(offline, target, swap == 1);
    swap = 0;
    return st;
}

statusT exportImageData(SeqImageOnDisk* image, int format, const char* extension, const ExportUi& ui)
{
    if (!image)
        return kErrGeneral;
    if (format == kPicture)
        return kErrNotSupported;
    const ExportDialogSetup setup = exportDialogSetup(*image, format, extension);
    ExportDialogChoice choice;
    choice.row = setup.selectedRow;
    choice.packToStack = setup.packOn;
    choice.frameFrom = setup.frameFrom;
    choice.frameTo = setup.frameTo;
    choice.segmentCount = setup.segmentCount;
    choice.segOrFrame = setup.segOrFrame;
    choice.withModification = setup.withModificationOn;
    choice.rgbFromChannels = setup.rgbFromChannelsOn;
    choice.movieSpeed = setup.movieSpeed;
    if (!ui.runPanel || !ui.runPanel(setup, &choice) || !choice.ok)
        return 0;

    Remembered& kept = remembered();
    kept.tiffType = tiffTypeOfRow(choice.row);
    if (setup.packShown)
        kept.packToStack = choice.packToStack;
    kept.segmentCount = choice.segmentCount;
    if (exportIsMovie(format)) {
        kept.movieCodec = std::max(1, choice.movieCodecIndex + 1);
        kept.movieQuality = std::max(1, choice.movieQualityIndex + 1);
        Pref(kCodecKey).setValue(choice.movieCodecIndex);
        Pref(kQualityKey).setValue(choice.movieQualityIndex);
        // The movie job reads the speed from the preference, as the next panel shows it.
        Pref(kSpeedKey).setValue(float(choice.movieSpeed));
    }
    Pref(kSegOrFrameKey).setValue(choice.segOrFrame);
    if (setup.withModificationEnabled)
        Pref(kWithModificationKey).setValue(choice.withModification);
    const bool withModification = setup.withModificationEnabled ? choice.withModification : true;
    // The fields count from 1; a range typed backwards is taken in order.
    long first = long(std::max<int64_t>(0, std::min(choice.frameFrom, choice.frameTo) - 1));
    long last = long(std::max<int64_t>(0, std::max(choice.frameFrom, choice.frameTo) - 1));

    switch (format) {
    case kNative:
        return exportNative(image, choice.file, ui);
    case kMovie:
    case kMovie3D:
        queueMovieJob(image, choice.file, first, last, choice.segmentCount, format, choice.segOrFrame, kept.movieCodec,
                      kept.movieQuality);
        return 0;
    case kTiff:
    case kIPLab:
    case kText:
    case kBinary: {
        BioImageDataExport::ExportRequest r;
        r.format = format;
        r.file = choice.file;
        r.first = first;
        r.last = last;
        r.segmentCount = choice.segmentCount;
        r.segOrFrame = choice.segOrFrame;
        r.packToStack = kept.packToStack;
        r.tiffType = kept.tiffType;
        r.rgbFromChannels = choice.rgbFromChannels;
        r.withModification = withModification;
        r.now = std::time(nullptr);
        QString line;
        const statusT st = BioImageDataExport::exportImageFiles(image, r, &line);
        if (!line.isEmpty() && ui.log)
            ui.log(line);
        return st;
    }
    default:
        return 0;
    }
}

} // namespace BioImageExportImageData
