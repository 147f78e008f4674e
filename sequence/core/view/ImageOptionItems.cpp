#include "sequence/core/view/ImageOptionItems.h"

#include "image/formats/BioImageOutsideApps.h"
#include "image/tools/BioImageUtilDlgFlim.h"
#include "sequence/core/view/BioImageView.h"
#include "image/core/ColorLut.h"
#include "platform/gui/ControlActionNS.h"
#include "sequence/core/DerivedImages.h"
#include "sequence/core/ForegroundDetection.h"
#include "sequence/core/view/ImageLinkDialog.h"
#include "sequence/core/ImageOptionMenu.h"
#include "image/formats/view/ImageExportPanel.h"
#include "sequence/core/view/ImageOptionWidgets.h"
#include "analysis/FlimHist.h"
#include "ephys/formats/IgorWave.h"
#include "ephys/formats/adIgorExport.h"
#include "ephys/formats/igorHost.h"
#include "image/formats/ImageParamFile.h"
#include "sequence/core/LineDetection.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/QVControl.h"
#include "ui/wincNS.h"
#include "sequence/core/stackRegAlign.h"
#include "sequence/core/RotatedImage.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/plots/SeqImageIgorExport.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/dialogT.h"
#include "ui/formBuilding.h"
#include "core/pref.h"
#include "ui/qvPasteboard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

namespace {

constexpr const char* kLengthPosNib = "DialogLengthPosMeasure";
constexpr const char* kRotateNib = "DialogBioImageRotate";

WindowNS* buildLengthPos(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Position Length Measure Options", QSizeF(360, 160));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* format = tagged(new QComboBox, 3);
    format->addItem(QStringLiteral("(x, y) on one line"));
    format->addItem(QStringLiteral("x <tab> y on one line"));
    format->addItem(QStringLiteral("x <tab> y, a line each"));
    setControlActionNS(format, "action:", owner);
    layout->addWidget(format);
    for (const auto& [title, tag] : {std::pair{"sum the length", 4}, std::pair{"show the angle at each bend", 5}}) {
        auto* box = tagged(new QCheckBox(QString::fromLatin1(title)), tag);
        setControlActionNS(box, "action:", owner);
        layout->addWidget(box);
    }
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(optionButton("Done", 1, owner));
    layout->addLayout(row);
    return w;
}

WindowNS* buildRotate(WindowControllerNS* owner)
{
    WindowNS* w = optionDialogWindow("Rotated image", QSizeF(340, 140));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* angle = new QHBoxLayout;
    angle->addWidget(new QLabel(QStringLiteral("angle (degrees)")));
    angle->addWidget(tagged(new QLineEdit(QStringLiteral("90")), 3));
    layout->addLayout(angle);
    auto* row = new QHBoxLayout;
    row->addWidget(optionButton("Cancel", 4, owner));
    row->addStretch();
    row->addWidget(optionButton("Rotate the displayed frame", 2, owner));
    row->addWidget(optionButton("Turn all data by 90", 1, owner));
    layout->addLayout(row);
    return w;
}

void registerItemNibs()
{
    static const bool done = [] {
        nibNS::registerNib(QString::fromLatin1(kLengthPosNib), buildLengthPos);
        nibNS::registerNib(QString::fromLatin1(kRotateNib), buildRotate);
        return true;
    }();
    (void)done;
}

// The colour-table picture as the one writer of a copy.
struct LutPictureSource : PasteboardSourceNS {
    PasteboardWritersNS writers;
    PasteboardWritersNS pasteboardWriters() override { return writers; }
};

// The window the item's panels open over.
QWidget* itemParent(BioImageView* view)
{
    return view ? view->window() : nullptr;
}

void itemRedraw(SeqImageOnDisk* image)
{
    image->dispBufferStale = true;
    image->redrawView(nullptr);
}

void showDerived(std::unique_ptr<SeqImageOnDisk> made, const QString& title)
{
    if (made && derivedImageShower())
        derivedImageShower()(std::move(made), title);
}

// A new one-channel 8-bit image of one frame holding `bytes` (rows from the top).
// With `place` its window opens there (top-down screen points of its content).
void showGrayPicture(const std::vector<uint8_t>& bytes, int width, int height, const QString& name,
                     const std::vector<uint8_t>* maskBytes = nullptr, const rectT<double>* place = nullptr)
{
    auto img = std::make_unique<SeqImageOffline>(1);
    const statusT st = img->setupNewImage(vec2<int>(1, 1), BioImage::kPixelU8, width, height, 1, 1, 1,
                                          [&](SeqImageOnDisk* n) -> statusT {
                                              void* p = n->rawDataPtr(0, 0, 0);
                                              if (!p || bytes.size() < size_t(width) * size_t(height))
                                                  return kErrGeneral;
                                              std::memcpy(p, bytes.data(), size_t(width) * size_t(height));
                                              return 0;
                                          },
                                          nullptr, 0);
    if (st != 0)
        return;
    if (maskBytes && img->mask.allocatePlanes() == 0)
        img->mask.setPlaneFromBytes(maskBytes->data(), 0);
    if (place)
        img->askedWindowPlace = *place;
    showDerived(std::move(img), name);
}

} // namespace

std::function<BioImageExportImageData::ExportUi(QWidget*)>& imageExportUiMaker()
{
    static std::function<BioImageExportImageData::ExportUi(QWidget*)> maker = [](QWidget* parent) {
        return imageExportUi(parent);
    };
    return maker;
}

std::function<statusT(SeqImageOnDisk*, int64_t)>& image3DViewOpener()
{
    static std::function<statusT(SeqImageOnDisk*, int64_t)> opener;
    return opener;
}

std::function<statusT(SeqImageOnDisk*)>& imageStackRegRunner()
{
    // The alignment runs in the program and reports in the Log.
    static std::function<statusT(SeqImageOnDisk*)> runner = [](SeqImageOnDisk* image) -> statusT {
        const statusT st = stackreg::stackReg(image, [](const QString& line) { appendToLog(line); });
        if (st == 0)
            itemRedraw(image);
        return st;
    };
    return runner;
}

statusT exportImageDataKind(SeqImageOnDisk* image, int kind, const char* extension, QWidget* parent)
{
    if (!image)
        return kErrGeneral;
    const BioImageExportImageData::ExportUi ui =
        imageExportUiMaker() ? imageExportUiMaker()(parent) : BioImageExportImageData::ExportUi();
    return BioImageExportImageData::exportImageData(image, kind, extension, ui);
}

QImage lutPictureOf(SeqImageOnDisk* image)
{
    QImage picture(20, 255, QImage::Format_RGB32);
    const int16_t number = image && image->curDispRecord && image->curDispRecord->lutID != 0
                               ? int16_t(image->curDispRecord->lutID)
                               : int16_t(image ? image->selectedLut : 8000);
    ColorLutRef lut = ColorLut::lutOfIndex(number, image);
    if (lut)
        lut->rgbs();
    for (int y = 0; y < 255; ++y) {
        // Flipped: the top row is the table's last entry, the bottom row its first.
        const int entry = int(std::lround((254 - y) * 255.0 / 254.0));
        QRgb c = qRgb(entry, entry, entry);
        if (lut) {
            const ColorLut::Entry e = lut->rgbU16(entry);
            c = qRgb(e.x >> 8, e.y >> 8, e.z >> 8);
        }
        for (int x = 0; x < 20; ++x)
            picture.setPixel(x, y, c);
    }
    return picture;
}

statusT positionLengthOptionsDialogWith(const ImageDialogPass& pass)
{
    Pref format(QStringLiteral("BioImage_positionLengthMeasure_format"));
    Pref length(QStringLiteral("BioImage_positionLengthMeasure_length"));
    Pref angle(QStringLiteral("BioImage_positionLengthMeasure_showAngle"));
    const int32_t f = format.intValue(3);
    const bool sum = length.getBool(true), showAngle = angle.getBool(false);
    registerItemNibs();
    dialogT d(kLengthPosNib);
    if (!d.isOpen())
        return 0;
    d.setInt(3, std::clamp(f, 1, 3));
    d.turnControl(4, sum, true);
    d.turnControl(5, showAngle, true);
    for (;;) {
        const int64_t item = pass(d);
        // The controls stand for the preferences themselves.
        if (item == 3)
            format.setValue(d.getInt(3));
        else if (item == 4)
            length.setValue(d.isControlOn(4));
        else if (item == 5)
            angle.setValue(d.isControlOn(5));
        else if (item == 1 || item == 2)
            return 0;
    }
}

statusT rotateDialogWith(SeqImageOnDisk* image, int region, const ImageDialogPass& pass)
{
    if (!image)
        return kErrGeneral;
    registerItemNibs();
    dialogT d(kRotateNib);
    if (!d.isOpen())
        return kErrGeneral;
    int64_t item = 0;
    do
        item = pass(d);
    while (item != 1 && item != 2 && item != 4);
    if (item == 4)
        return kErrCancel;
    const double typed = d.getDouble(3);
    const int degrees = std::isfinite(typed) ? int(std::clamp(std::trunc(typed), -36000.0, 36000.0)) : 0;
    std::unique_ptr<SeqImageOnDisk> made;
    statusT st = 0;
    double titleAngle = 90.0;
    if (item == 1) {
        st = makeQuarterTurnImage(image, made);
    } else {
        st = makeFreeRotationImage(image, region, degrees, made);
        titleAngle = degrees;
    }
    if (st != 0)
        return st;
    showDerived(std::move(made), rotatedImageTitle(image, titleAngle));
    return 0;
}

QString flimRecordTimeId(const BioImage& image) { return flimTimeId(image.recordTimeSec, image.recordTimeFraction); }

statusT sendFlimHistToIgor(const FlimHist& hist, BioImage* image)
{
    if (!image || hist.bins.empty())
        return kErrGeneral;
    const QString name = flimRecordTimeId(*image) + QStringLiteral("_flim");
    const double step = hist.binWidthNs;
    IgorWave wave(name.toUtf8().constData(), kIgorInt32, int64_t(hist.bins.size()), "", "ns", step, step, false, 0, 0);
    if (const statusT st = igorTimeStampedFolder(QString(), nullptr, nullptr); st != 0)
        return st;
    // Igor's 32-bit integers are signed: counts beyond their range are kept at the largest.
    std::vector<int32_t> counts(hist.bins.size());
    for (size_t i = 0; i < counts.size(); ++i)
        counts[i] = int32_t(std::min<uint32_t>(hist.bins[i], uint32_t(std::numeric_limits<int32_t>::max())));
    if (const statusT st = sendWavesToIgor(wave, counts.data(), true); st != 0)
        return st;
    const QString legal = QString::fromUtf8(wave.name.text());
    // The wave's name as the bridge made it legal (a leading digit gets a letter before it).
    return igorHost().doScript(QStringLiteral("Display %1; ModifyGraph mode=2,rgb=(0,0,0)").arg(legal));
}

statusT doImageOptionItemWith(SeqImageOnDisk* image, BioImageView* view, int64_t tag, const ImageDialogPass& pass)
{
    if (!image)
        return kErrNotSupported;
    switch (tag) {
    case 4000: return exportImageDataKind(image, 1, nullptr, itemParent(view));
    case 4001: case 4002: case 4003:
        return BioImageOutsideApps::openInOutsideApplication(image, int(tag));
    case 4004: return exportImageParamFile(*image, QString());
    // "export all ROI shape as an Image pref file": the same file, titled for its ROI shapes.
    case 4062: return exportImageParamFile(*image, QStringLiteral("(including ROI shape)"));
    case 4005: return exportImageDataKind(image, 2, "tif", itemParent(view));
    case 4006: return exportImageDataKind(image, 5, "mov", itemParent(view));
    case 4007: return exportImageDataKind(image, 6, "mov", itemParent(view));
    case 4008: return exportImageDataKind(image, 8, nullptr, itemParent(view));
    case 4009: return exportImageDataKind(image, 7, "txt", itemParent(view));
    case 4010: return exportImageDataKind(image, 3, "pict", itemParent(view));
    case 4180: return exportImageDataKind(image, 4, nullptr, itemParent(view));
    case 4014: {
        LutPictureSource source;
        source.writers.append(PasteboardWriterNS::image(ImageNS::fromImage(lutPictureOf(image))));
        copyToPasteboard(&source);
        return 0;
    }
    case 4035: return positionLengthOptionsDialogWith(pass);
    case 4040: {
        const statusT st = linkDialogWith(image, view, pass);
        if (st == 0)
            image->paramsChanged = true;
        return st;
    }
    case 4041:
        if (image->overlayLink.target)
            unlinkOverlay(&image->overlayLink, image->overlayLink.target);
        itemRedraw(image);
        return 0;
    case 4066:
        return imageStackRegRunner() ? imageStackRegRunner()(image) : kErrNotSupported;
    case 4080: {
        if (!openCvAvailable())
            return 0;
        LineDetectionResult pictures;
        if (detectLineEdges(image, &pictures) == 0) {
            showGrayPicture(pictures.blurred, pictures.width, pictures.height, QStringLiteral("gauss"));
            showGrayPicture(pictures.edges, pictures.width, pictures.height, QStringLiteral("canny"));
        }
        return 0;
    }
    case 4155: {
        if (!openCvAvailable())
            return 0;
        ForegroundResult found;
        if (const statusT st = detectForeground(image, &found); st != 0)
            return st;
        // The last test's result twice: as it is, and with its background as the mask, each
        // around the source's window, the second further out.
        auto around = [&](double by) {
            rectT<double> r = image->windowRect;
            r.o.x -= by;
            r.o.y -= by;
            r.s.x = std::abs(r.s.x) + 2 * by;
            r.s.y = std::abs(r.s.y) + 2 * by;
            return r;
        };
        const rectT<double> first = around(50), second = around(150);
        showGrayPicture(found.mask, found.width, found.height, QStringLiteral("AVG_ConnectComp"), nullptr, &first);
        std::vector<uint8_t> background(found.mask);
        for (uint8_t& b : background)
            b ^= 255;
        showGrayPicture(found.mask, found.width, found.height, QStringLiteral("ForegroundAVG"), &background, &second);
        return 0;
    }
    case 4088: case 4089: case 4090: case 4091:
        // Without the 3-D views installed there is nothing to open.
        return image3DViewOpener() ? image3DViewOpener()(image, tag) : 0;
    case 4093: {
        // Igor Pro's surface plot of the current frame, under "<name>_<frame>_img": the image
        // transfer of every other sender (first sub-region, first channel, no graph), and the
        // plot made of the wave under the name Igor Pro gave it.
        QString wave = QStringLiteral("%1_%2_img").arg(image->dataIDString().left(10)).arg(image->currentFrame + 1);
        if (const statusT st = sendImageToIgor(*image, &wave, 0, 0, false, false, QString()); st != 0)
            return st;
        if (const statusT st = igorHost().doScript(QStringLiteral("CreateSurfer;ModifySurfer srcWave='%1'").arg(wave));
            st != 0)
            return st;
        igorActivate();
        return 0;
    }
    case 4095: {
        std::unique_ptr<SeqImageOnDisk> made;
        const statusT st = makeZCompressedImage(image, made);
        if (st == 0)
            showDerived(std::move(made), zCompressedImageTitle(image));
        return st;
    }
    case 4100: case 4101:
        image->sparseDisplayStyle = tag == 4100 ? 0 : 1;
        itemRedraw(image);
        return 0;
    case 4149: return rotateDialogWith(image, 0, pass);
    case 4154:
        image->overlayPreviousFrameRed = !image->overlayPreviousFrameRed;
        itemRedraw(image);
        return 0;
    default:
        return kErrNotSupported;
    }
}
