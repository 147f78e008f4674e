#include "app/seqImageWindowHooks.h"
#include "app/cameraAdLinkGlue.h"
#include "image/formats/view/platformPictures.h"

#include "ephys/windows/view/AdDialog.h"
#include "image/formats/BioImageMovieExport.h"
#include "platform/gui/ApplicationNS.h"
#include "image/tools/BioImageUtilDlg.h"
#include "platform/gui/EventNS.h"
#include "app/BioImageOptionMenus.h"
#include "sequence/core/view/BioImageView.h"
#include "sequence/core/view/MaskSettingDialog.h"
#include "app/BioImageWindow.h"
#include "sequence/core/view/TomographyWindow.h"
#include "scripting/igorBridge.h"
#include "scripting/igorText.h"
#include "scripting/spreadsheet.h"
#include "sequence/plots/SeqPlotExcel.h"
#include "ephys/data/ExternalPrefFile.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementText.h"
#include "layout/view/LayoutWindowController.h"
#include "sequence/plots/SeqIgorLayout.h"
#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImage.h"
#include "sequence/plots/SeqImageIgorExport.h"
#include "sequence/plots/SeqImageIgorParticles.h"
#include "sequence/measure/SeqImageParticles.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImagePictureOptions.h"
#include "sequence/core/SeqImageRoiContextMenu.h"
#include "sequence/core/imageViewScroll.h"
#include "sequence/core/SeqInfoRichText.h"
#include "image/core/memoOut.h"
#include "sequence/core/SeqImageOptionMenu.h"
#include "sequence/core/SeqImagePasteSpecial.h"
#include "sequence/core/SeqSettingsRecord.h"
#include "sequence/plots/SeqPlot.h"
#include "sequence/plots/SeqPlotBase.h"
#include "sequence/plots/SeqPlotLinkedSweep.h"
#include "sequence/plots/SeqPlotUnderlay.h"
#include "core/pref.h"
#include "sequence/plots/view/SeqPlotToIgorDialog.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "sequence/plots/view/SeqWatershedSegmentationWindow.h"
#include "acquisition/BioImageDialog.h"
#include "sequence/plots/SeqFilePlot.h"
#include "sequence/plots/SeqFilePlotPackets.h"
#include "sequence/plots/view/SeqFilePlotWindow.h"
#include "sequence/plots/view/SeqParticlePlotWindow.h"
#include "sequence/plots/view/SparsePlotWindows.h"
#include "sequence/plots/SparseImagePlot.h"
#include "tracking/view/QDotDrawerWindow.h"
#include "platform/gui/WindowNS.h"
#include "platform/gui/GeometryNS.h"
#include "platform/gui/ImageNS.h"
#include "ui/CursorNS.h"
#include "ui/messageT.h"
#include "ephys/formats/adIgorExport.h"
#include "ephys/formats/AdIgor.h"
#include "ephys/windows/AdWindowSettings.h"
#include "ephys/windows/view/adExportDialogs.h"
#include "core/appleScript.h"
#include "ephys/formats/igorHost.h"
#include "ephys/formats/IgorWave.h"
#include "platform/resources/ResourceFork.h"
#include "app/igorWindowPicture.h"
#include "layout/layoutServices.h"
#include "core/sprintfNS.h"
#include "ui/windowList.h"

#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QFont>
#include <QFontMetricsF>
#include <QAbstractButton>
#include <QGuiApplication>
#include <QImage>
#include <QProgressDialog>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

SeqImageOnDisk* seqWindowImage(SeqImage* image) { return dynamic_cast<SeqImageOnDisk*>(image); }

// The plot kind of each plot the Igor layout export sends.
int32_t seqIgorPlotKind(SeqIgorPlot plot)
{
    switch (plot) {
    case SeqIgorPlot::Raw1: return 1001;
    case SeqIgorPlot::Raw2: return 1002;
    case SeqIgorPlot::Raw3: return 1003;
    case SeqIgorPlot::Raw4: return 1004;
    case SeqIgorPlot::Ratio: return 1005;
    case SeqIgorPlot::RatioF2: return 1006;
    case SeqIgorPlot::RatioF3: return 1007;
    case SeqIgorPlot::RatioF4: return 1008;
    case SeqIgorPlot::RatioF3F4: return 1009;
    case SeqIgorPlot::Sparse: return 1010;
    }
    return 0;
}

// The image's plot window of a kind that can plot, or null.
SeqPlotWindowT* seqIgorPlotWindow(SeqImage& image, int32_t kind)
{
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(&image))
        if (p->plot() && p->plot()->kind == kind && p->plot()->canPlot())
            return p;
    return nullptr;
}

// The image's plot window of a kind whose plot the layout export sends: one that can plot and,
// for a time-course plot, holds values (the image measured its series), else null.
SeqPlotWindowT* seqIgorExportedPlotWindow(SeqImage& image, int32_t kind)
{
    SeqPlotWindowT* w = seqIgorPlotWindow(image, kind);
    const auto* timeCourse = w ? dynamic_cast<const SeqPlot*>(w->plot()) : nullptr;
    return w && (!timeCourse || timeCourse->hasValues()) ? w : nullptr;
}

// A plot's name as its Igor windows carry it ("raw1", "ratioF2"): one word, as Igor names need.
QString seqIgorPlotName(SeqPlotWindowT& window)
{
    static const char* const names[] = {"raw1",   "raw2",   "raw3",   "raw4",      "ratio",
                                        "ratioF2", "ratioF3", "ratioF4", "ratioF3F4", "sparse"};
    const int32_t kind = window.plot() ? window.plot()->kind : 0;
    return kind >= 1001 && kind <= 1010 ? QString::fromLatin1(names[kind - 1001]) : QString();
}

// The A/D record window a notice names by its address, when it is still open: the address
// is only compared with the live windows, never followed on trust (the notice may come late).
AdDialog* seqLiveAdWindow(int64_t sender)
{
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i) {
        windowT* w = *all.elementAt(i);
        if (int64_t(reinterpret_cast<intptr_t>(w)) == sender)
            return dynamic_cast<AdDialog*>(w);
    }
    return nullptr;
}

// The open A/D window of the image's linked data ID (first 10 characters, case folded), or null.
AdDialog* seqLinkedAdWindow(const SeqImageOnDisk& image)
{
    const QString linked =
        QString::fromLatin1(image.stored.linkedAdDataId, int(strnlen(image.stored.linkedAdDataId, 10))).toUpper();
    if (linked.isEmpty())
        return nullptr;
    const listT<windowT*> all = allWindowTs();
    for (int64_t i = 0; i < all.count(); ++i) {
        auto* ad = dynamic_cast<AdDialog*>(*all.elementAt(i));
        if (ad && ad->isOpen() && ad->dataIDString().left(10).toUpper() == linked)
            return ad;
    }
    return nullptr;
}

QString seqWindowDataId(const BioImage& image)
{
    return QString::fromLatin1(image.dataID, int(strnlen(image.dataID, 10)));
}

// The picture of the image window as it shows now (view, zoom and overlays), as PNG data: the
// window's picture taken simply as in the window, the user's choice of that switch kept.
LayoutPicture seqWindowPicture(SeqImageOnDisk& image)
{
    LayoutPicture picture;
    BioImageWindow* w = BioImageWindow::windowFor(&image);
    if (!w || !w->imageView())
        return picture;
    Pref simply(QString::fromLatin1(kSeqPictureSimplyAsInWindowKey));
    const QVariant chosen = simply.value();
    simply.setValue(true);
    const QImage shot = w->picture();
    simply.setValue(chosen);
    if (shot.isNull())
        return picture;
    QBuffer out(&picture.data);
    out.open(QIODevice::WriteOnly);
    shot.save(&out, "PNG");
    picture.size = vec2<double>(shot.width(), shot.height());
    return picture;
}

} // namespace

windowT* seqLinkedAdWindowOf(const SeqImageOnDisk& image)
{
    return seqLinkedAdWindow(image);
}

menuT* seqImageCopySpecialMenu()
{
    // Made on first use and kept for the program's run, like the menu bar it hangs in.
    static BioImageMenuT* menu = [] {
        auto* m = new BioImageMenuT;
        m->create(QString(), nullptr);
        // Titles as they are: the item language would read "(" as a disabled mark.
        m->insertItem(4012, QStringLiteral("with format options..."), -1, 0, 0, false);
        m->insertItem(4013, QStringLiteral("ROI positions (center x, y) as TEXT"), -1, 0, 0, false);
        m->insertItem(4014, QStringLiteral("LUT (color Look Up Table)"), -1, 0, 0, false);
        return m;
    }();
    return menu;
}

namespace {

// The image's window, when it has one.
BioImageWindow* windowOfSeqImage(SeqImage& image)
{
    auto* disk = dynamic_cast<SeqImageOnDisk*>(&image);
    return disk ? BioImageWindow::windowFor(disk) : nullptr;
}

// The picture of the workbook's first sheet: the window's copy picture (its picture options:
// the image area, ROIs, actual size, channel rows) of the image alone, as PNG. The plots, the
// 3-D view and the linked window have sheets or places of their own, and the image is never left
// out, so those options are off for this picture and put back after it.
QByteArray seqWorkbookPicture(BioImageWindow& window)
{
    SeqPictureOptions& options = seqPictureOptions();
    const SeqPictureOptions kept = options;
    std::fill(options.begin() + 7, options.end(), uint8_t(0));
    const QImage shot = window.picture();
    options = kept;
    QByteArray png;
    if (shot.isNull())
        return png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    shot.save(&out, "PNG");
    return png;
}

// The image's workbook: its first sheet (name, comment, the window's picture) and a sheet for
// each time-course plot that holds data, the share of plots written shown on `progress` when
// given (a script's export goes without). The first sheet's name into `sheetNameOut`. The status
// is the last plot's; the book holds what was made either way.
statusT seqImageWorkbook(SeqImage& image, QProgressDialog* progress, SpreadsheetWorkbook& book, QString* sheetNameOut)
{
    BioImageWindow* window = windowOfSeqImage(image);
    QString name = window && window->window() ? window->window()->title() : QString();
    if (name.isEmpty())
        name = seqWindowDataId(image);
    // The first sheet: the image's name, its comment and the window's picture.
    const int first = book.newSheet(name);
    const QString sheetName = book.sheetName(first);
    book.setText(first, 1, 1, sheetName);
    book.setText(first, 2, 3, image.commentText());
    if (window) {
        const QByteArray picture = seqWorkbookPicture(*window);
        if (!picture.isEmpty())
            book.addPicture(first, 1, 5, picture);
    }
    // A worksheet for each of the nine time-course plots that holds data, in the plots' order,
    // with its chart, and a copy of that chart on the first sheet (at C8, C20, C32 ...) - only
    // when one of the first three holds data.
    ExcelTimeCourseOptions options;
    options.leaveOutSingleRois = image.plotHideEach;
    options.mean = image.plotShowMean;
    options.stdev = image.plotShowStdev;
    constexpr int kPlaces = 9;
    const auto withData = [&image](int place) -> SeqPlotWindowT* {
        SeqPlotWindowT* w = seqIgorPlotWindow(image, seqIgorPlotKind(seqIgorPlotInfo(place).plot));
        return w && w->plot() && w->plot()->pointCount() > 0 ? w : nullptr;
    };
    statusT status = 0;
    if (withData(0) || withData(1) || withData(2)) {
        int withDataCount = 0;
        for (int place = 0; place < kPlaces; ++place)
            withDataCount += withData(place) ? 1 : 0;
        int done = 0;
        int64_t row = 8;
        // A plot whose sheet cannot be made (no frame left in its range) does not stop the
        // others; the status of the last plot is the export's.
        for (int place = 0; place < kPlaces; ++place) {
            SeqPlotWindowT* w = withData(place);
            if (!w)
                continue;
            if (progress)
                progress->setValue(done * 100 / withDataCount);
            ++done;
            SeqPlotBase* plot = w->plot();
            ExcelImagePlotInput in;
            in.place = place;
            in.plotRange = plot->pointRange();
            in.unit = plot->valueUnitText();
            in.ratioLabel = ratioPlotLabel(image.ratio);
            in.minusDisp = image.ratio.minusDisp;
            in.frameLayoutFlags = image.stored.frameLayoutFlags;
            in.firstF2 = image.stored.firstF2;
            in.lastF2 = image.stored.lastF2;
            in.channels = image.channelCount();
            in.frames = image.storedFrameCount();
            const ExcelImagePlotSheet rule = excelImagePlotSheet(in);
            const QString sheet = QStringLiteral("%1 %2").arg(sheetName, seqIgorPlotName(*w));
            const int charts = book.chartCount();
            status = excelExportTimeCourses(*plot, book, rule.range, sheet, sheet + QStringLiteral("_lapse"), rule.title,
                                            rule.keepLastRoi, 300, 200, 0.1, options);
            if (status == 0 && book.chartCount() > charts)
                book.copyChart(charts, first, 3, row);
            row += 12;
        }
    }
    if (sheetNameOut)
        *sheetNameOut = sheetName;
    return status;
}

} // namespace

statusT seqImageExportToSpreadsheet(SeqImage& image, QString* path)
{
    if (path)
        path->clear();
    // An export of many plots takes a while: a panel on the image window says so until the end.
    BioImageWindow* window = windowOfSeqImage(image);
    QWidget* imageTop = window && window->imageView() ? window->imageView()->window() : nullptr;
    QProgressDialog progress(QStringLiteral("Exporting to Excel..."), QString(), 0, 100, imageTop);
    progress.setWindowModality(imageTop ? Qt::WindowModal : Qt::ApplicationModal);
    progress.setMinimumDuration(0);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    progress.setValue(0);
    progress.show();
    SpreadsheetWorkbook book;
    QString sheetName;
    // A plot that failed leaves the workbook with what was written before and after it: it is
    // still saved and opened, and the failure is reported after that.
    const statusT st = seqImageWorkbook(image, &progress, book, &sheetName);
    if (const statusT saved = excelSaveAndOpen(book, sheetName, path))
        return saved;
    return st;
}

statusT seqImageExportToSpreadsheetAt(SeqImage& image, const QString& path)
{
    SpreadsheetWorkbook book;
    const statusT st = seqImageWorkbook(image, nullptr, book, nullptr);
    if (const statusT saved = excelSaveAt(book, path))
        return saved;
    return st;
}

statusT seqImageExportToIgorPackedAt(SeqImageOnDisk& image, const QString& path)
{
    int32_t type = 0;
    switch (image.pixelType) {
    case BioImage::kPixelU8: type = kIgorInt8 | kIgorUnsigned; break;
    case BioImage::kPixelS8: type = kIgorInt8; break;
    case BioImage::kPixelS16: type = kIgorInt16; break;
    case BioImage::kPixelFloat: type = kIgorFloat32; break;
    case BioImage::kPixelU16: case BioImage::kPixel12Bit: case BioImage::kPixel14Bit: type = kIgorInt16 | kIgorUnsigned; break;
    default: return kErrNotSupported;
    }
    // Sub-regions, like the frame rectangle, are kept in unbinned pixels.
    vec2<int> size = image.subRects.empty() ? image.fullRect.s : image.subRects.front().s;
    const int64_t w = std::abs(size.x) / std::max(1, image.binning.x), h = std::abs(size.y) / std::max(1, image.binning.y);
    if (w < 1 || h < 1 || image.frameCount < 1 || image.chanN < 1)
        return kErrGeneral;
    const int64_t slices = std::max<int64_t>(1, image.zCount);
    const QString tmp = path + QStringLiteral(".part");
    IgorPackedFile file{fileT(QUrl::fromLocalFile(tmp))};
    statusT st = file.create(fourCharCode("IGR0"), fourCharCode("IGsU"));
    if (st == 0)
        st = file.openDataFork();
    const int64_t kept = image.currentFrame;
    // One 2-D wave a plane, rows along x as the image transfers make them, named after its
    // channel, slice and frame (from 1).
    for (int64_t f = 0; f < image.frameCount && st == 0; ++f) {
        image.selectFrame(f, false);
        for (int64_t z = 0; z < slices && st == 0; ++z)
            for (int c = 0; c < image.chanN && st == 0; ++c) {
                const void* plane = image.frameData(f, c, 0, z, 0, false, nullptr);
                if (!plane) {
                    st = kErrGeneral;
                    break;
                }
                IgorWave wave;
                const QByteArray name = QStringLiteral("C%1_Z%2_T%3").arg(c + 1).arg(z + 1).arg(f + 1).toLatin1();
                st = wave.set(name.constData(), type, w * h, "", "", 1.0, 0.0, false, 0.0, 0.0);
                if (st == 0)
                    st = wave.setImageSize(w, h, 1.0, 0.0, "");
                if (st == 0)
                    st = igorWritePackedWaveRecord(&file, wave, plane);
            }
    }
    image.selectFrame(kept, false);
    const statusT closed = file.close();
    if (st == 0)
        st = closed;
    if (st == 0 && std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0)
        st = kErrWriteErr;
    if (st != 0)
        QFile::remove(tmp);
    return st;
}

statusT seqImageExportToIgor(SeqImageOnDisk& image)
{
    // The dialog comes up under the arrow, whatever a tool of the window showed.
    cursorSet(arrowCursor());
    const QString dataId = seqWindowDataId(image);
    fileT file(image.file);
    file.setupURL();
    QString title = sprintfNS("%@ / %@", QFileInfo(file.url.toLocalFile()).completeBaseName(), dataId);
    QString wave = seqIgorImageWaveName(dataId, image.frameCount, image.currentFrame);
    SeqIgorDialogOffer offer;
    offer.zSlices = std::max<int64_t>(1, image.zCount);
    offer.raw1 = seqIgorExportedPlotWindow(image, 1001) != nullptr;
    offer.raw2 = seqIgorExportedPlotWindow(image, 1002) != nullptr;
    offer.raw3 = seqIgorExportedPlotWindow(image, 1003) != nullptr;
    offer.ratio = seqIgorExportedPlotWindow(image, 1005) != nullptr;
    offer.ratioF2 = seqIgorExportedPlotWindow(image, 1006) != nullptr;
    offer.ratioF3 = seqIgorExportedPlotWindow(image, 1007) != nullptr;
    offer.sparse = seqIgorExportedPlotWindow(image, 1010) != nullptr;
    offer.timeCourses = offer.raw1 || offer.raw2 || offer.ratio;
    offer.adRecord = seqLinkedAdWindow(image) != nullptr;
    // The reference image goes out as its window's picture: offered while that window is open.
    auto* offline = dynamic_cast<SeqImageOffline*>(&image);
    SeqImageOffline::RefImage* ref = offline ? offline->referenceImageIfMade() : nullptr;
    BioImageWindow* refWindow = ref ? BioImageWindow::windowFor(ref) : nullptr;
    offer.refImage = refWindow != nullptr;
    if (const statusT st = statusT(DialogSeqPlotToIgor::run(offer, &title, &wave, &image)); st != 0)
        return st;
    // Sending everything can take long: the wait cursor shows until the export ends, however it
    // ends, and the cursor shown before comes back.
    const CursorPushedScope waitCursor(cursorForID(8000));
    if (!igorHost().isInstalled())
        return igorNotFound();
    // The whole export is one hand-over, named after the data.
    IgorHandOverScope handOver(dataId);
    const IgorExportSettings& s = igorExportSettings();
    const auto send = [](const QString& command) { return igorHost().doScript(command); };
    QString suffix;
    if (Pref("DialogSeqPlotToIgor_createFolder").getBool(true)) {
        // A data folder of its own, whose name tells the graphs and the layout of this export apart.
        QString folder;
        if (igorTimeStampedFolder(QString(), &folder, nullptr) == 0)
            suffix = folder;
    }
    const bool allUnits = !Pref("DialogSeqPlotToIgor_onlyDisplayedPlots").getBool(true);
    // Holding the Function key keeps the commands echoed in Igor's history, for checking them there.
    if ((NSApp()->currentModifierFlags() & modNS::Function) == 0)
        send(QStringLiteral("Silent 2"));
    // Named by data: the data ID and the folder suffix, even when both are empty.
    // The layout's window name is sent unquoted ("DoWindow/C"): a data ID that starts with a digit
    // is made legal, the folder suffix kept whole. Both empty stay empty ("layout_a").
    const QString byData = dataId + suffix;
    const std::optional<QString> layoutName =
        s.makeLayout && s.layoutNamedByData
            ? std::optional<QString>(byData.isEmpty() ? byData : igorLegalNameWithSuffix(dataId, suffix))
            : std::nullopt;
    // A failing note does not stop the export.
    statusT st = sendIgorLayoutContent(image, s, layoutName, title, wave, false);
    // The linked A/D record's channels: graphs of their own, and traces under the ratio graphs.
    // A failure here does not stop the plots.
    AdLinkedIgorWaves adWaves;
    bool adSent = false;
    const std::array<RGB16, 8>& adColors = adWindowSettings().channelColors;
    if (st == 0 && s.withAdChannels) {
        if (AdDialog* ad = seqLinkedAdWindow(image)) {
            AdIgor record;
            // The samples have times of their own: they go in the unit the image's plots show
            // times in, whether a plot window is open or its plots count frames.
            const int64_t timeUnit = image.plotTimeUnit;
            if (adIgorRecordOf(*ad, record) == 0) {
                // A copy on the window's packet: the export moves it to the image's packet and
                // back, and the window keeps showing what it shows.
                if (ad->isFromFile() && ad->fpos >= 0) {
                    record.setFile(ad->datafile);
                    record.isElopFormatFile_ = ad->isElopFormatFile_;
                    record.fpos = ad->fpos;
                    record.header_overwritable = false;
                }
                exportAdChannelsToIgor(record, dataId, timeUnit, adColors, int(std::max<int32_t>(s.adGraphCount, 0)),
                                       s.adLineSize, &adWaves);
                adSent = true;   // the channels sent before a failure still go under the ratio graphs
            }
        }
    }
    BioImageWindow* imageWindow = BioImageWindow::windowFor(&image);
    const QString windowTitle = imageWindow && imageWindow->window() ? imageWindow->window()->title() : QString();
    for (int order = 0; st == 0 && order < kSeqIgorPlotCount; ++order) {
        const SeqIgorPlotInfo& info = seqIgorPlotInfo(order);
        SeqPlotWindowT* window = seqIgorExportedPlotWindow(image, seqIgorPlotKind(info.plot));
        if (!window || !seqIgorPlotSwitchedOn(s, info.plot))
            continue;
        SeqPlotBase* plot = window->plot();
        const QString base = igorPlotWindowName(image, windowTitle, seqIgorPlotName(*window));
        const QByteArray baseText = base.toUtf8();
        // Cut to Igor Pro's 31 characters here, keeping its ending, so that every command names
        // the wave the transfer really made.
        const QByteArray timeWave =
            igorLegalNameWithSuffix(sprintfNS("%@_%@", seqIgorPlotName(*window), base), QStringLiteral("_lapse"))
                .toUtf8();
        // The graph's name with the folder suffix must fit Igor Pro's 31 characters too: the base
        // text is cut further, so that each plot's graph keeps its plot name and stays its own.
        const QString graph =
            igorPlotWindowName(image, windowTitle, seqIgorPlotName(*window), 31 - int(suffix.size())) + suffix;
        const QByteArray graphText = graph.toUtf8();
        const auto [first, last] = plot->pointRange();
        const bool background = !info.ratioGraph || !image.backgroundFromLastRoi();
        st = plot->exportToIgor(first, last, baseText.constData(), timeWave.constData(), graphText.constData(),
                                s.lineSize, background, s.noTimeWave, s.withImage, false, allUnits);
        if (st != 0)
            break;
        if (!info.ratioGraph) {
            st = send(seqIgorRawGraphText(info.fNumber));
        } else {
            QString text = seqIgorRatioGraphText(info, ratioPlotLabel(image.ratio), image.ratio.minusDisp,
                                                 plot->valueUnitText());
            if (adSent && s.overlayAdChannels)
                text += (text.isEmpty() ? QString() : QStringLiteral(";")) +
                        adLinkedTracesIgorText(adWaves, adColors, s.adLineSize);
            if (!text.isEmpty())
                send(text);   // labels only: their failure does not stop the export
        }
        if (st == 0 && s.makeLayout)
            st = send(igorAppendToLayoutCommand(graph, igorLayoutPlace(s, seqIgorPlotRect(s, info.plot))));
        // The sparse-image plot's correlations go in a graph right under it.
        if (st == 0 && info.plot == SeqIgorPlot::Sparse)
            st = seqIgorSendCorrelationGraph(image, s, base, suffix);
    }
    // The reference image's window picture at the full-image element's place, as tall as the
    // picture's proportions make that width.
    if (st == 0 && s.withFullImage && refWindow && BioImageWindow::windowFor(ref) == refWindow) {
        const IgorLayoutPlace at = igorLayoutPlace(s, s.elementRects[IgorExportSettings::FullImage]);
        const double w = std::abs(double(ref->fullRect.s.x)), h = std::abs(double(ref->fullRect.s.y));
        const rectT<double> frame(at.left, at.top, at.width, w > 0 && h > 0 ? at.width * h / w : at.height);
        const QString refTitle = refWindow->window() ? refWindow->window()->title() : ref->windowTitle;
        const QByteArray name = sprintfNS("ref%@_%@", dataId.left(10), refTitle).toUtf8();
        const QByteArray layout = layoutName.value_or(QString()).toUtf8();
        st = igorAppendWindowPictureToLayout(refWindow, name.constData(), s.makeLayout,
                                             layout.isEmpty() ? nullptr : layout.constData(), &frame);
    }
    // All went well: Igor Pro comes to the front with what it was sent.
    if (st == 0)
        igorActivate();
    send(QStringLiteral("Silent 3"));
    return handOver.end(st);
}

namespace {

// A label of a copy to the layout: the label font (the system font, stored by its name as the
// system writes it) of the size, black, whatever the default font of new texts is.
QFont seqLayoutLabelFont(double size)
{
    QFont font(QString::fromLatin1(LayoutElementText::kSystemFontName));
    font.setPointSizeF(size);
    return font;
}

void seqAddLayoutLabel(LayoutController& layout, const QString& text, double fontSize, const vec2<double>& at,
                       const vec2<double>* size)
{
    RtfDocument styled;
    RtfCharFormat label;
    label.fontFamily = QString::fromLatin1(LayoutElementText::kSystemFontName);
    label.pointSize = fontSize;
    label.color = RtfColor{0, 0, 0};
    styled.appendText(text, label);
    if (const auto added = layout.addText(text, QByteArray(), at, size))
        added->setRichText(styled);
}

} // namespace

void seqImageCopyToLayout(SeqImageOnDisk& image)
{
    LayoutWindowController* front = LayoutWindowController::frontOne();
    LayoutController* layout = front ? front->layout() : nullptr;
    if (!layout)
        return;
    const LayoutPicture picture = seqWindowPicture(image);
    if (picture.isNull())
        return;
    // The place is the one for an element of a page's size: the image and the column of its
    // plots beside it take more room than the picture alone.
    const rectT<double> r = layout->calcAutomaticPosWithSize(LayoutController::singlePageSize(), nullptr);
    // The minimum corner of the place, whatever the signs of its size.
    vec2<double> at(r.o.x + std::min(r.s.x, 0.0), r.o.y + std::min(r.s.y, 0.0));
    const QString dataId = QString::fromLatin1(image.dataID, int(strnlen(image.dataID, 11)));
    seqAddLayoutLabel(*layout, dataId, 12, at, nullptr);
    at.y += 16;
    // Where the shown packet starts in its file, so that the layout links back to that packet
    // (a single-packet file holds it at the start).
    int64_t packetAt = 0;
    std::vector<BioImagePacketRow> rows;
    int64_t row = -1;
    if (image.packetSource && image.packetSource->packetList(&rows, &row) == 0 && row >= 0 &&
        size_t(row) < rows.size())
        packetAt = rows[size_t(row)].position;
    fileT file(image.file);
    file.setupURL();
    layout->addImage(picture, &at, nullptr, false, file.url, packetAt, dataId, true);
    // The visible plot windows in a column right of the picture (placed at 0.37 of its size):
    // the image's time-course plots; the file plot, over the packets of its file, is not one.
    at.x += 0.37 * picture.size.x + 10;
    const QFontMetricsF metrics(seqLayoutLabelFont(9));
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(&image)) {
        if (!p->isOpen() || !p->window() || !p->window()->isVisibleNS() || !p->plot() ||
            dynamic_cast<SeqFilePlotWindow*>(p))
            continue;
        const QString title = p->plot()->titleWithFilter();
        const vec2<double> titleSize(metrics.horizontalAdvance(title) + 10, metrics.height());
        seqAddLayoutLabel(*layout, title, 9, at, &titleSize);
        at.y += 14;
        const ImageNS shot = p->makeImage(nullptr);
        if (shot.isNull())
            continue;
        LayoutPicture plotPicture;
        plotPicture.data = shot.isVector() ? shot.pdfRepresentation() : shot.pngRepresentation();
        plotPicture.size = vec2<double>(shot.size().width(), shot.size().height());
        layout->addImage(plotPicture, &at, nullptr, false, file.url, packetAt, dataId, false);
        at.y += 0.37 * plotPicture.size.y + 4;
    }
}

std::vector<SeqTilePlace> seqTilePlotFrames(const QRectF& imageFrame, const QRectF& screen,
                                            const std::vector<QSizeF>& current, double columnWidth,
                                            double commonHeight)
{
    std::vector<SeqTilePlace> out;
    const auto inside = [&screen](double x, double y) {
        return x >= screen.x() && x <= screen.x() + screen.width() && y >= screen.y() &&
               y <= screen.y() + screen.height();
    };
    const double top = imageFrame.y() + std::max(imageFrame.height(), 0.0);
    QPointF cursor(imageFrame.x() + std::max(imageFrame.width(), 0.0), top);
    int inColumn = 0;
    for (const QSizeF& size : current) {
        const double h = commonHeight > 0 ? commonHeight : std::fabs(size.height());
        const bool fits = inside(cursor.x(), cursor.y()) && inside(cursor.x(), cursor.y() - std::fabs(size.height()));
        if (!fits && inColumn > 0) {
            cursor = QPointF(cursor.x() + columnWidth, top);
            inColumn = 0;
        }
        out.push_back(SeqTilePlace{cursor, QSizeF(columnWidth, h)});
        ++inColumn;
        cursor.setY(cursor.y() - h);
    }
    return out;
}

void seqArrangeChildWindows(SeqImageOnDisk& image, SeqPlotWindowT* sizing)
{
    // The moves below must not start another pass through the windows' move notices.
    static bool arranging = false;
    BioImageWindow* w = BioImageWindow::windowFor(&image);
    WindowNS* imageWindow = w ? w->window() : nullptr;
    if (!imageWindow || !imageWindow->isVisibleNS() || arranging)
        return;
    std::vector<WindowNS*> plots;
    for (SeqPlotWindowT* p : seqTilingOrder(image))
        if (p->isOpen() && p->window() && p->window()->isVisibleNS())
            plots.push_back(p->window());
    arranging = true;
    // While the tracker's trajectory drawer shows, it hangs at the image window's right edge,
    // where the plots would be tiled: it takes its place there again and the plots stay put.
    QWidget* drawer = image.tracker ? qdotDrawerOf(&image) : nullptr;
    const bool drawerShown = drawer && drawer->isVisible();
    if (drawerShown && image.tiledPlots) {
        reattachQDotDrawer(&image);
    } else if (!image.tiledPlots) {
        // Every child goes free, hidden plots and the file plot included: a window left attached
        // would keep following the image window after the user turned tiling off.
        for (WindowNS* child : imageWindow->childWindows())
            imageWindow->removeChildWindow(child);
    } else if (!plots.empty()) {
        WindowNS* sizer = sizing ? sizing->window() : nullptr;
        const double width = std::fabs((sizer ? sizer : plots.front())->frame().width());
        const bool optionKey = (QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier) != 0;
        const double height = sizer && optionKey ? std::fabs(sizer->frame().height()) : 0;
        std::vector<QSizeF> sizes;
        for (WindowNS* p : plots)
            sizes.push_back(p->frame().size());
        const QRectF screen = geomNS::screenFrame(imageWindow->screenNS());
        const std::vector<SeqTilePlace> places = seqTilePlotFrames(imageWindow->frame(), screen, sizes, width, height);
        for (size_t i = 0; i < plots.size(); ++i) {
            WindowNS* p = plots[i];
            const QRectF f = p->frame();
            if (f.size() != places[i].size)
                p->setFrame(QRectF(f.topLeft(), places[i].size), true);
            p->setFrameTopLeftPoint(places[i].topLeft);
            if (p->parentWindowNS() != imageWindow)
                imageWindow->addChildWindow(p);
        }
    }
    // The plot windows' title-bar buttons show the switch (where the platform has them).
    for (SeqPlotWindowT* p : seqTilingOrder(image))
        if (auto* button = qobject_cast<QAbstractButton*>(p->disclosureButtonInTitleBar()))
            button->setChecked(image.tiledPlots);
    arranging = false;
}

namespace {

// The windows of the plots an image made, with their plot kinds (main thread).
std::map<const SeqPlotWindowT*, int32_t>& seqEntryWindowKinds()
{
    static std::map<const SeqPlotWindowT*, int32_t> kinds;
    return kinds;
}

// A plot of an image with its window, as the image's plot list holds it: the plot's values and,
// when its kind has a window maker, the window (which goes first).
class SeqWindowPlotEntry : public SeqImagePlotEntry {
public:
    SeqWindowPlotEntry(int32_t kind, std::unique_ptr<SeqPlotBase> plot, SeqImage* image)
        : SeqImagePlotEntry(kind), plot_(std::move(plot)), image_(image)
    {
        if (const SeqPlotWindowMaker& make = seqPlotWindowMaker(kind))
            window_ = make(plot_.get(), image);
        if (window_)
            seqEntryWindowKinds()[window_.get()] = kind;
        // The first computation of the time courses fits the value axes of the plots it finds
        // (31053): a plot made after it, as the first ROI's plots are, takes that fit now, or
        // its window would show the values on the empty range it was made with.
        if (image && !image->firstComputation && !image->timeCoursesStale && plot_->canPlot())
            plot_->fitYRange();
        // The window opens at the size the image's settings stored for it.
        rectT<double> frame;
        if (auto* onDisk = dynamic_cast<SeqImageOnDisk*>(image);
            window_ && onDisk && seqStoredPlotFrame(*onDisk, kind, &frame))
            window_->setContentSizeForOpening(frame.s);
    }
    ~SeqWindowPlotEntry() override
    {
        seqEntryWindowKinds().erase(window_.get());
        window_.reset();
    }

    bool hasData() const override
    {
        const int series = kind() - 1001;
        if (series >= 0 && series < SeqImage::kSeriesCount) {
            // A time-course plot has data when its series has values for a ROI and a frame.
            const TimeCourseSeries::Values& v = image_->series[series].arrays[0];
            return image_->roiList.count() > 0 && v.present() && v.frames() > 0;
        }
        return plot_->canPlot();
    }
    bool isOpen() const override { return window_ && window_->isOpen(); }
    bool isVisible() const override { return isOpen() && window_->window() && window_->window()->isVisibleNS(); }
    double visibleHeight() const override { return isOpen() ? std::fabs(window_->visibleRect().s.y) : 0.0; }
    statusT openWindow(bool visible) override { return window_ ? statusT(window_->openWindow(visible)) : 0; }
    void show() override
    {
        if (window_)
            window_->show();
    }
    void closeWindow() override
    {
        if (window_ && window_->isOpen())
            window_->close();
    }
    QString title() const override { return window_ && window_->window() ? window_->window()->title() : QString(); }
    void bringToFront() override
    {
        if (window_ && window_->isOpen())
            windowT::select(window_.get());
    }
    void command(int64_t code, int64_t a, int64_t b) override
    {
        if (!window_)
            return;
        messageT m{code, a, b, nullptr};
        window_->doCommand(&m);
    }
    int64_t firstFrameAtOrAfter(float t) const override { return plot_->firstFrameAtOrAfter(t); }
    int64_t lastFrameAtOrBefore(float t) const override { return plot_->lastFrameAtOrBefore(t); }
    SeqPlotBase* plot() const { return plot_.get(); }
    // Redraws the whole plot while its window is open and visible.
    void redraw()
    {
        if (isVisible())
            window_->invalidate(nullptr);
    }

private:
    std::unique_ptr<SeqPlotBase> plot_;
    std::unique_ptr<SeqPlotWindowT> window_;
    SeqImage* image_;
};

std::map<int32_t, SeqPlotWindowMaker>& seqPlotWindowMakers()
{
    static std::map<int32_t, SeqPlotWindowMaker> makers;
    return makers;
}

// The plot of a kind for an image: the time courses (1001 .. 1009), the sparse-pixel plot (1010)
// and the file plot (1011); null for other kinds.
std::unique_ptr<SeqImagePlotEntry> seqMakeImagePlot(SeqImage* image, int32_t kind)
{
    std::unique_ptr<SeqPlotBase> plot;
    const int series = kind - 1001;
    if (series >= 0 && series < SeqImage::kSeriesCount) {
        auto p = std::make_unique<SeqPlot>(image, series);
        p->kind = kind;
        plot = std::move(p);
    } else if (kind == SparseImagePlot::kKind) {
        plot = std::make_unique<SparseImagePlot>(image);
    } else if (kind == SeqFilePlot::kKind) {
        auto p = std::make_unique<SeqFilePlot>();
        p->kind = kind;
        p->ownerRatio = &image->ratio;
        p->owner = image;
        // The image outlives its plots.
        p->ownerFileBase = [image] {
            auto* onDisk = dynamic_cast<SeqImageOnDisk*>(image);
            if (!onDisk)
                return QString();
            fileT file(onDisk->file);
            file.setupURL();
            return QFileInfo(file.url.toLocalFile()).completeBaseName();
        };
        plot = std::move(p);
    } else {
        return nullptr;
    }
    // A plot made after its image's settings were read takes the y-axis range they stored (none
    // stored: both bounds 0).
    std::pair<double, double> range;
    if (auto* onDisk = dynamic_cast<SeqImageOnDisk*>(image);
        onDisk && seqStoredPlotRange(*onDisk, kind, &range) && range.first != range.second)
        plot->setYRange(range.first, range.second);
    return std::make_unique<SeqWindowPlotEntry>(kind, std::move(plot), image);
}

} // namespace

std::vector<SeqPlotWindowT*> seqTilingOrder(SeqImage& image)
{
    // The image's plots are made in the list's order of kinds (raw1 .. ratioF3F4, the sparse-pixel
    // plot), and the file plot (1011) after them: their windows go by kind. Any other plot window
    // of the image (a child plot, which opens beside its parent) is not the image's to tile.
    std::vector<SeqPlotWindowT*> order;
    for (SeqPlotWindowT* w : SeqPlotWindowT::windowsOf(&image))
        if (seqEntryWindowKinds().count(w))
            order.push_back(w);
    std::stable_sort(order.begin(), order.end(), [](SeqPlotWindowT* a, SeqPlotWindowT* b) {
        return seqEntryWindowKinds().at(a) < seqEntryWindowKinds().at(b);
    });
    return order;
}

SeqPlotWindowMaker seqPlotWindowMaker(int32_t kind)
{
    auto it = seqPlotWindowMakers().find(kind);
    return it == seqPlotWindowMakers().end() ? SeqPlotWindowMaker() : it->second;
}

void setSeqPlotWindowMaker(int32_t kind, SeqPlotWindowMaker maker)
{
    if (maker)
        seqPlotWindowMakers()[kind] = std::move(maker);
    else
        seqPlotWindowMakers().erase(kind);
}

void installSeqImageWindowHooks()
{
    SeqImage::Hooks& h = SeqImage::hooks();
    // The time-course plots show in the plot window; raw and ratio plots alike draw the F0 band
    // from the image's ratio settings, as their Igor graphs do.
    for (int s = 0; s < SeqImage::kSeriesCount; ++s)
        setSeqPlotWindowMaker(1001 + s, [](SeqPlotBase* plot, SeqImage* image) {
            return std::make_unique<SeqPlotWindowT>(plot, image, &image->ratio);
        });
    // The sparse-pixel plot's window makes the windows of its correlation-coefficient plots; its
    // correlation part's windows and the layout export's correlation graph are installed here.
    SparseImagePlotWindow::installHooks();
    // A plot's correlation window is part of its image window: its close box closes that.
    PlotCorrelationWindow::imageWindowCloseRequest() = [](SeqImage* image) {
        BioImageWindow* w = BioImageWindow::windowFor(seqWindowImage(image));
        if (!w || !w->isOpen())
            return false;
        w->requestClose();
        return true;
    };
    setSeqPlotWindowMaker(SparseImagePlot::kKind, [](SeqPlotBase* plot, SeqImage* image) -> std::unique_ptr<SeqPlotWindowT> {
        auto* sparse = dynamic_cast<SparseImagePlot*>(plot);
        return sparse ? std::make_unique<SparseImagePlotWindow>(sparse, image) : nullptr;
    });
    setSeqPlotWindowMaker(SeqFilePlot::kKind, [](SeqPlotBase* plot, SeqImage* image) -> std::unique_ptr<SeqPlotWindowT> {
        auto* file = dynamic_cast<SeqFilePlot*>(plot);
        return file ? std::make_unique<SeqFilePlotWindow>(file, image, &image->ratio) : nullptr;
    });
    h.makePlot = seqMakeImagePlot;
    h.plotWindowsOpen = [](SeqImage* image) {
        const std::vector<SeqPlotWindowT*> plots = SeqPlotWindowT::windowsOf(image);
        return std::any_of(plots.begin(), plots.end(), [](SeqPlotWindowT* p) { return p->isOpen() && p->window(); });
    };
    // The Analyze report's particle time courses show in time-course plot windows.
    SeqParticlePlotSet::windowMaker() = makeSeqParticlePlotWindow;
    // The mask editor's particle buttons work on the channel's particles of the last Analyze run
    // with particle analysis, laid on the frame the mask's plane covers (a camera sub-region's,
    // not the sensor's); before such a run there are none.
    MaskEditRun::particleOverlaySource() = [](SeqImageOnDisk* image, int channel) {
        MaskParticleOverlay overlay;
        if (!image)
            return overlay;
        auto bytes = std::make_shared<std::vector<uint8_t>>(
            seqMaskParticleOverlay(*image, channel, &overlay.width, &overlay.height));
        if (bytes->empty())
            return MaskParticleOverlay{};
        overlay.bytes = bytes->data();
        overlay.storage = std::move(bytes);
        return overlay;
    };
    // The side panel's file plot button: the plot is collected over the image's packets (the
    // panel counting them, a cancel key ending the walk), then its window shows; a failure
    // leaves the window as it was.
    // The side panel shows a sequence's information text with its ROI numbers in their colours,
    // with every item and commas whatever the user's memo options (those are for the notes).
    BioImageUtilDlg::infoRichText() = [](BioImage* image) -> std::optional<QString> {
        auto* seq = dynamic_cast<SeqImage*>(image);
        if (!seq)
            return std::nullopt;
        return seqInfoRichText(*seq, nullptr);
    };
    BioImageUtilDlg::filePlotStarter() = [](BioImage* image) -> statusT {
        auto* seq = dynamic_cast<SeqImage*>(image);
        auto* entry = seq ? dynamic_cast<SeqWindowPlotEntry*>(seq->filePlot()) : nullptr;
        auto* plot = entry ? dynamic_cast<SeqFilePlot*>(entry->plot()) : nullptr;
        if (!plot)
            return kErrNotSupported;
        if (const statusT st = seqFilePlotCollectFromPanel(*plot, *seq))
            return st;
        if (const statusT st = entry->openWindow(true))
            return st;
        entry->show();
        return 0;
    };
    // A camera run of selected pixels correlates into the correlation part of its image's
    // sparse-pixel plot (its window shows the run's curves too), while the image has that plot.
    BioImageDialog::SeqImageT::plotCorrelation() = [](BioImageDialog::SeqImageT& s) {
        BioImageDialog::SeqImageT::PlotCorrelation pc;
        if (SparseImagePlot* sparse = SparseImagePlot::of(&s)) {
            pc.stream = &sparse->correlation().stream;
            pc.plotsChanged = &sparse->correlation().plotsChanged;
        }
        return pc;
    };
    // A camera run saved by a segment series adds its point to its image's file plot: its time
    // from the first point's record time, its ROI values, the plot redrawn while it shows.
    BioImageDialog::SeqImageT::filePlotSink() = [](SeqImage& image, double recordSec, const std::vector<float>& f1,
                                                   const std::vector<float>& f2) -> statusT {
        auto* entry = dynamic_cast<SeqWindowPlotEntry*>(image.filePlot());
        auto* plot = entry ? dynamic_cast<SeqFilePlot*>(entry->plot()) : nullptr;
        if (!plot)
            return kErrNotSupported;
        if (plot->points.empty())
            plot->baseTime = recordSec;
        plot->appendPoint((recordSec - plot->baseTime) * 1000.0, f1.data(), f2.empty() ? nullptr : f2.data(),
                          int64_t(f1.size()));
        // With the camera's rescaling switch, a value outside the range shown refits it.
        const auto* camera = dynamic_cast<const BioImageDialog::SeqImageT*>(&image);
        const auto [a, b] = plot->yRange();
        const auto [lo, hi] = plot->valueExtent;
        if (camera && camera->isFilePlotAutoGain && (lo < std::min(a, b) || hi > std::max(a, b)))
            plot->fitYRange();
        entry->redraw();
        return 0;
    };
    // A data change hides the overlay switch's check box (its results no longer match) and has
    // the watershed window analyse again.
    h.hideOverlaySwitch = [](SeqImage* image) {
        BioImageWindow* w = BioImageWindow::windowFor(seqWindowImage(image));
        if (w && w->overlaySwitch())
            w->overlaySwitch()->setVisible(false);
    };
    h.tomographyLine = [](SeqImage* image, vec2<vec2<double>>* line) {
        BioImageWindow* w = BioImageWindow::windowFor(seqWindowImage(image));
        const TomographyWindow* t = w ? w->tomographyWindow() : nullptr;
        if (!t || !t->showsSection())
            return false;
        *line = t->knob() ? t->knob()->nonbinPos() : vec2<vec2<double>>();
        return true;
    };
    h.viewCentre = [](SeqImage* image, vec2<double>* centre) {
        BioImageWindow* w = BioImageWindow::windowFor(seqWindowImage(image));
        const BioImageView* view = w ? w->imageView() : nullptr;
        if (!view || !centre)
            return false;
        *centre = view->visibleCentreInImage();
        return true;
    };
    // The parameter record stores where the open window is scrolled to: the scroll bars' values
    // are the origin of the visible part of the picture.
    imageViewScrollOrigin() = [](const SeqImageOnDisk* image, vec2<int>* origin) {
        BioImageWindow* w = BioImageWindow::windowFor(image);
        const BioImageView* view = w ? w->imageView() : nullptr;
        if (!view || !origin)
            return false;
        *origin = vec2<int>(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
        return true;
    };
    h.reanalyzeWatershed = [](SeqImage* image) {
        BioImageWindow* w = BioImageWindow::windowFor(seqWindowImage(image));
        if (w && w->watershedWindow())
            w->watershedWindow()->analyze();
    };
    // The image handed to Igor Pro as its window's picture (the export's default form).
    igorWindowPictureToLayout() = [](SeqImageOnDisk* image, const QString& name, bool placeInLayout,
                                     const QString* layout, const double* frame) -> statusT {
        BioImageWindow* w = image ? BioImageWindow::windowFor(image) : nullptr;
        if (!w)
            return kErrGeneral;
        // A layout name that is given but empty still names the layout (the bridge makes it
        // "layout_a"); none puts the picture into a new layout.
        const QByteArray nameText = name.toUtf8(), layoutText = layout ? layout->toUtf8() : QByteArray();
        const rectT<double> rect = frame ? rectT<double>(frame[0], frame[1], frame[2], frame[3]) : rectT<double>();
        return igorAppendWindowPictureToLayout(w, nameText.constData(), placeInLayout,
                                               layout ? layoutText.constData() : nullptr, frame ? &rect : nullptr);
    };
    // The image's graph frame in an Igor layout follows the window's picture, as copy and export
    // make it.
    igorImagePictureSize() = [](SeqImageOnDisk& image, double* width, double* height) {
        BioImageWindow* w = BioImageWindow::windowFor(&image);
        if (!w)
            return false;
        const QSizeF size = w->picture().deviceIndependentSize();
        *width = size.width();
        *height = size.height();
        return true;
    };
    // Igor Pro's particle thresholds when an Igor Pro answers (the program computes them
    // otherwise); the Function key held keeps Igor Pro from running silently.
    seqIgorParticlesReachable() = [] { return hasAppleScriptHandler(QStringLiteral("Igor Pro")); };
    seqIgorParticleCounter() = [](SeqImageOnDisk* seq, int mode, int32_t roi, int64_t frame, int32_t minPix,
                                  int32_t method, bool thresholdOn, double threshold, SeqParticleResult* out) {
        const bool function = (EventNS::currentModifierFlags() & modNS::Function) != 0;
        return countParticlesInIgor(*seq, mode, roi, frame, minPix, method, thresholdOn, threshold, function, out);
    };
    // The context menu's profile along a ROI's upper edge goes to Igor Pro.
    roiProfileSender() = sendRoiProfileToIgor;
    h.exportToIgor = [](SeqImage* image) -> statusT {
        SeqImageOnDisk* s = seqWindowImage(image);
        return s ? seqImageExportToIgor(*s) : kErrGeneral;
    };
    h.exportToSpreadsheet = [](SeqImage* image) -> statusT {
        return image ? seqImageExportToSpreadsheet(*image) : kErrGeneral;
    };
    h.pictureOptionsDialog = [](SeqImage* image) -> statusT {
        BioImageWindow* w = BioImageWindow::windowFor(seqWindowImage(image));
        if (!w)
            return kErrGeneral;
        return w->optionMenuHost().pictureOptionsDialog();
    };
    // The image window's movie and the export panel's preview: the window's picture, as copy
    // and export make it, of the frame just selected.
    BioImageMovieExport::windowPictureSource() = [](SeqImageOnDisk* image) {
        BioImageMovieExport::PictureSource source;
        source.available = image && BioImageWindow::windowFor(image) != nullptr;
        if (!source.available)
            return source;
        source.picture = [image](std::vector<uint8_t>& bgra, int& width, int& height) {
            BioImageWindow* w = BioImageWindow::windowFor(image);
            if (!w)
                return false;
            image->dispBufferStale = true;
            return bgraRowsOfPicture(w->picture(), bgra, width, height);
        };
        return source;
    };
    h.copySpecialMenu = [] { return int64_t(reinterpret_cast<intptr_t>(seqImageCopySpecialMenu())); };
    h.arrangeChildWindows = [](SeqImage* image) {
        if (SeqImageOnDisk* s = seqWindowImage(image))
            seqArrangeChildWindows(*s, nullptr);
    };
    SeqPlotWindowT::hooks().arrangeWithPlot = [](SeqPlotWindowT* plot) {
        if (SeqImageOnDisk* s = plot ? seqWindowImage(plot->owner()) : nullptr)
            seqArrangeChildWindows(*s, plot);
    };
    h.sendToChildWindows = [](SeqImage* image, int64_t code, int64_t a, int64_t b, int64_t, bool) {
        const std::vector<SeqPlotWindowT*> plots = SeqPlotWindowT::windowsOf(image);
        switch (code) {
        case SeqImage::kPlotHasEntriesCommand: {
            // The document asks with a bool; the plot windows answer through the result word.
            int64_t stores = 0;
            for (SeqPlotWindowT* p : plots) {
                messageT m{code, 0, 0, &stores};
                p->doCommand(&m);
            }
            if (auto* answer = reinterpret_cast<bool*>(a); answer && stores)
                *answer = true;
            return;
        }
        case SeqImage::kPlotReadEntryCommand: {
            // The document hands the stored entry; a plot window takes its tag, length and bytes
            // and answers whether it was its own (anything but "not handled").
            const auto* entry = reinterpret_cast<const ExternalPrefFile::Param*>(a);
            auto* handled = reinterpret_cast<bool*>(b);
            if (!entry)
                return;
            const std::vector<uint8_t>& bytes = entry->payload();
            for (SeqPlotWindowT* p : plots) {
                messageT m{code, int64_t(entry->tag), int64_t(bytes.size()),
                           reinterpret_cast<int64_t*>(const_cast<uint8_t*>(bytes.data()))};
                if (p->doCommand(&m) != kCommandNotHandled) {
                    if (handled)
                        *handled = true;
                    return;
                }
            }
            return;
        }
        default:
            for (SeqPlotWindowT* p : plots) {
                messageT m{code, a, b, nullptr};
                p->doCommand(&m);
            }
        }
    };
    // Showing opens the plots that have data (and shows the other open windows of the image);
    // hiding hides every open plot window.
    h.showPlotWindows = [](SeqImage* image, bool show) {
        if (!image)
            return;
        if (show)
            image->openPlots(true, false, 0, 0);
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image))
            if (p->isOpen())
                show ? p->show() : p->hide();
        if (show)
            if (SeqImageOnDisk* s = seqWindowImage(image))
                seqArrangeChildWindows(*s, nullptr);
    };
    // Command-F, -R and -T: the option-menu items of the image's window.
    h.optionMenu = [](SeqImage* image, int64_t tag) {
        BioImageWindow* w = BioImageWindow::windowFor(seqWindowImage(image));
        if (!w)
            return false;
        messageT m{31030, tag, 0, nullptr};
        return w->doCommand(&m) != kErrNotSupported;
    };
    // The A/D record windows' notices: the sender's data ID, and whether the A/D window of the
    // image's linked data ID (first 10 characters, case folded) is open.
    h.adWindowDataId = [](int64_t sender) {
        AdDialog* ad = seqLiveAdWindow(sender);
        return ad ? ad->dataIDString() : QString();
    };
    h.linkedAdWindowOpen = [](SeqImage* image) {
        SeqImageOnDisk* s = seqWindowImage(image);
        return s && seqLinkedAdWindow(*s) != nullptr;
    };
    // The plots draw the sweep of that window's record under their curves.
    SeqPlot::linkedAdRecordHook() = [](SeqImage* image) -> AdConv* {
        if (SeqImageOnDisk* s = seqWindowImage(image))
            return seqLinkedAdWindow(*s);
        // A camera panel's live sequence has no stored ID yet: it goes with the on-line window's
        // sweep while the link is on.
        return cameraSequenceLinkedAdRecord(image);
    };
    // The memo text closes with that record's comment.
    linkedAdCommentHook() = [](BioImage* image) {
        auto* s = dynamic_cast<SeqImageOnDisk*>(image);
        AdDialog* ad = s ? seqLinkedAdWindow(*s) : nullptr;
        return ad ? ad->commentString() : QString();
    };
    // A plot reaches the other plots of its image (the channel overlay, the event ensemble).
    SeqPlot::entryPlotHook() = [](SeqImagePlotEntry* e) -> SeqPlotBase* {
        auto* w = dynamic_cast<SeqWindowPlotEntry*>(e);
        return w ? w->plot() : nullptr;
    };
    linkedSweepColorHook() = [](int channel) {
        const auto& colors = adWindowSettings().channelColors;
        const RGB16 c = colors[size_t(std::clamp(channel, 0, int(colors.size()) - 1))];
        return RGBColor{c.red, c.green, c.blue};
    };
    // The parameter-file entries the image's plot windows store are named by the plots.
    h.plotEntryName = [](SeqImage* image, int32_t id) {
        return SeqPlotWindowT::windowsOf(image).empty() ? QString() : SeqPlotBase::elementName(id);
    };
    // The sparse-pixel update reaches the image's sparse-pixel plot (its caches and extent), then,
    // unchanged, the plot's window. This hook replaces the plot's own, so it does both.
    h.sparsePixelCommand = [](SeqImage* image, int64_t code, int64_t value1, int64_t value2, int64_t* result) {
        if (SparseImagePlot* sparse = SparseImagePlot::of(image))
            sparse->handleCommand(code);
        if (result)
            *result = 0;
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image))
            if (p->plot() && p->plot()->kind == 1010) {
                messageT m{code, value1, value2, result};
                p->doCommand(&m);
            }
    };
    // Paste special's plot words reach the image's plot windows of the kind.
    pastePlotHooks().setRange = [](SeqImageOnDisk& image, int32_t kind, double bottom, double top) {
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(&image))
            if (p->plot() && p->plot()->kind == kind)
                p->plot()->setYRange(bottom, top);
    };
    pastePlotHooks().setSize = [](SeqImageOnDisk& image, int32_t kind, double width, double height) {
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(&image))
            if (p->plot() && p->plot()->kind == kind)
                p->setContentSizeForOpening(vec2<double>(width, height));   // a closed one takes it when it opens
    };
    // The sequence settings record reads the plot windows' frames and ranges while they exist,
    // and gives a record's ranges to the plots that exist.
    seqSettingsPlotHooks().windowFrame = [](SeqImageOnDisk& image, int32_t kind, rectT<double>* frame) {
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(&image))
            if (p->plot() && p->plot()->kind == kind && p->isOpen()) {
                *frame = windowT::getRect(p, 33);
                return true;
            }
        return false;
    };
    seqSettingsPlotHooks().yRange = [](SeqImageOnDisk& image, int32_t kind, std::pair<double, double>* range) {
        for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(&image))
            if (p->plot() && p->plot()->kind == kind) {
                *range = p->plot()->yRange();
                return true;
            }
        return false;
    };
    seqSettingsPlotHooks().setYRange = pastePlotHooks().setRange;
    h.copyToLayout = [](SeqImage* image) {
        if (SeqImageOnDisk* s = seqWindowImage(image))
            seqImageCopyToLayout(*s);
    };
}
