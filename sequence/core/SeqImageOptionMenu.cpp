#include "sequence/core/SeqImageOptionMenu.h"

#include "sequence/core/SeqImageCellpose.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"
#include "image/core/ImageBase.h"
#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageRoiText.h"
#include "sequence/core/SeqParamFileImport.h"

#include "sequence/roi/RoiText.h"
#include "sequence/core/SeqImageRoiEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

bool optionAnyPerFrameShapes(const SeqImage* seq)
{
    for (int64_t i = 0; i < seq->roiList.count(); ++i)
        if (seq->roiList.elementAt(i)->elements.count() >= 2)
            return true;
    return false;
}

int64_t optionFrameCount(const SeqImage* seq)
{
    SeqFrameGeometry g;
    return seq->frameGeometry(&g) ? std::max<int64_t>(g.frameCount, 1) : 1;
}

// The frames between the leading extra frames and the last-F2 frame.
int64_t optionDataFrameCount(const SeqImage* seq)
{
    int64_t lo = 0, hi = 0;
    seq->ratio.dataFrameWindow(&lo, &hi);
    return hi - lo + 1;
}

void optionPost(SeqOptionMenuHost& host, int64_t code)
{
    if (host.postToWindows)
        host.postToWindows(code);
}

void optionDataChanged(SeqImage* seq, SeqOptionMenuHost& host)
{
    if (host.dataChanged)
        host.dataChanged();
    else
        seq->roisChanged();
}

// The lapse unit's short name and its factor on seconds.
void optionLapseUnit(int32_t unit, QString* name, double* factor)
{
    struct Unit {
        int32_t code;
        const char* name;
        double factor;
    };
    static const Unit units[] = {{-4, "psec", 1e12}, {-3, "nsec", 1e9}, {-2, "usec", 1e6},          {-1, "msec", 1000},
                                 {0, "sec", 1},      {1, "min", 1 / 60.0}, {2, "hour", 1 / 3600.0}, {3, "day", 1 / 86400.0}};
    for (const Unit& u : units)
        if (u.code == unit) {
            *name = QString::fromLatin1(u.name);
            *factor = u.factor;
            return;
        }
    *name = QString();
    *factor = 1;
}

// "put a ROI over entire image": the whole image rectangle in unbinned pixels appended as a
// rectangle ROI, the header marked for saving back.
statusT optionAddWholeImageRoi(SeqImage* seq, SeqOptionMenuHost& host)
{
    SeqFrameGeometry geo;
    if (!seq->frameGeometry(&geo) || geo.subregions.empty())
        return kErrGeneral;
    int64_t right = 0, bottom = 0;
    for (const rectT<int>& s : geo.subregions) {
        right = std::max<int64_t>(right, int64_t(s.maxX()) * geo.binning.x);
        bottom = std::max<int64_t>(bottom, int64_t(s.maxY()) * geo.binning.y);
    }
    const rectT<double> whole(0, 0, double(right), double(bottom));
    const bool first = seq->roiList.count() == 0;
    if (first)
        seq->spanPlotTimeRange();
    const statusT st = roiSetAddRect(seq, &whole, -1);
    optionDataChanged(seq, host);
    // The image's first ROI opens its time-course plots, as a first ROI drawn with the mouse does.
    if (st == 0 && first)
        (void)seq->openPlots(true, false, 0, 0);
    seq->saveBackHeaderNeeded = true;
    return st;
}

} // namespace

SeqRoiGlobals& seqRoiGlobals()
{
    static SeqRoiGlobals g;
    return g;
}

bool seqOptionMenuValidate(SeqImage* seq, int32_t tag, SeqOptionItemState* st, const SeqOptionMenuHost* host)
{
    if (!seq || !st)
        return false;
    const SeqRoiGlobals& g = seqRoiGlobals();
    const bool rois = seq->roiList.count() > 0;
    *st = SeqOptionItemState();
    switch (tag) {
    case 4013:
    case 4047:
    case 4048:
    case 4049:
    case 4060:
    case 4061:
    case 4062: st->enabled = rois; return true;
    case 4017: st->checked = g.showRoiIds; return true;
    case 4019: st->checked = g.shapeFixed; return true;
    case 4020: st->checked = g.clickPlacement; return true;
    case 4021: st->title = QStringLiteral("ROI line thick: %1").arg(g.lineThickness); return true;
    case 4025:
    case 4030:
        st->enabled = BioImage::keepParams.master && !BioImage::keepParams.all;
        st->checked = BioImage::keepParams.master && (tag == 4025 ? BioImage::keepParams.rois : g.keepRoiColour);
        return true;
    case 4052: st->checked = seq->ovalRois; return true;
    case 4053: st->toolTip = QStringLiteral("Change ROI colors."); return true;
    case 4055: st->checked = seq->haltPlotUpdate; return true;
    case 4086: st->enabled = seq->channelCount() >= 2; return true;
    case 4076: st->enabled = seq->channelCount() >= 2; return true;
    case 4096:
        // A stack to count in: two z slices or more, or two data frames or more.
        st->enabled = seq->zCount >= 2 || optionDataFrameCount(seq) >= 2;
        return true;
    case 4056: {
        // Offered where OpenCV is installed (asked once for the run).
        st->enabled = openCvAvailable();
        if (!st->enabled)
            st->toolTip = QStringLiteral("Only available when OpenCV is installed.");
        return true;
    }
    case 4011:
    case 4012:
    case 4031:
    case 4036:
    case 4037:
    case 4050:
    case 4051: return true;
    case 4148:
        // A section through planes or through data frames (the dark and extra frames left out).
        st->enabled = seq->zCount > 1 || optionDataFrameCount(seq) >= 2;
        st->checked = host && host->tomographyOpen && host->tomographyOpen();
        return true;
    case 4058:
        st->checked = host && host->watershedSegmentationVisible && host->watershedSegmentationVisible();
        return true;
    case 4057: {
        // Cellpose segments one plane: merged colour or a display of one plane per frame.
        const auto* disk = dynamic_cast<const SeqImageOnDisk*>(seq);
        const bool onePlane = !disk || disk->dispMode == dispModes::kMerge || disk->channelCountForMode(-1, -1) == 1;
        // Whether Cellpose is there is asked once on a worker (Python may take long to answer):
        // the item is offered until the answer says it is missing.
        st->enabled = onePlane && cellposeAvailability(cellposeInterpreter()) != -1;
        st->toolTip = QStringLiteral("cellpose must be installed.");
        if (!onePlane)
            st->toolTip += QStringLiteral(
                " Single panel imaeg display (F1~F3 or Raw (in single channel image) or Ratio)");
        return true;
    }
    case 4094: st->enabled = seq->zCount >= 2; return true;
    case 4092:
    case 4054:
    case 4059:
    case 4063:
    case 4064:
    case 4068:
    case 4072: return true;
    // The heights are the first channel's only: an image of several channels is not a height map.
    case 4078: st->enabled = seq->channelCount() == 1; return true;
    case 4097:
    case 4098: st->enabled = seq->zCount > 1; return true;
    default: return false;
    }
}

bool isRoiOptionCommand(int64_t code)
{
    switch (code) {
    case 4017: case 4019: case 4020: case 4021: case 4025: case 4030: case 4031: case 4036: case 4037:
    case 4047: case 4048: case 4049: case 4050: case 4051: case 4052: case 4053: case 4068:
        return true;
    default:
        return code >= 4102 && code <= 4144;
    }
}

statusT seqOptionMenuDo(SeqImage* seq, int32_t tag, SeqOptionMenuHost& host)
{
    if (!seq)
        return kErrGeneral;
    SeqRoiGlobals& g = seqRoiGlobals();
    const int64_t frame = seq->currentFrame;
    switch (tag) {
    case 4013: {
        // Without a data ID the window's title names the columns.
        const auto* shown = dynamic_cast<const ImageBase*>(seq);
        const QString text = seqRoiPositionText(seq, shown ? shown->windowTitle : QString());
        if (!text.isEmpty() && host.copyText)
            host.copyText(text);
        return 0;
    }
    case 4017:
        if (g.showRoiIds) {
            g.showRoiIds = false;
            optionPost(host, kRedrawAllCommand);
            return 0;
        }
        {
            int32_t typed = g.roiIdSize;
            if (!host.roiIdDialog || !host.roiIdDialog(g.roiIdSize, &typed))
                return 0;
            g.roiIdSize = std::clamp(typed, 5, 100);
            g.showRoiIds = true;
            optionPost(host, kRedrawAllCommand);
        }
        return 0;
    case 4019: g.shapeFixed = !g.shapeFixed; return 0;
    case 4020: {
        g.clickPlacement = !g.clickPlacement;
        if (!g.clickPlacement)
            return 0;
        vec2<int> typed = g.clickSize;
        if (host.clickPlaceDialog && host.clickPlaceDialog(g.clickSize, &typed))
            g.clickSize = vec2<int>(std::max(typed.x, 1), std::max(typed.y, 1));
        else
            g.clickPlacement = false;
        return 0;
    }
    case 4021: {
        QString typed;
        if (!host.lineThicknessPrompt || !host.lineThicknessPrompt(QString::number(g.lineThickness), &typed))
            return 0;
        // The text's integer value, as a C conversion reads it: the whole number it begins with
        // after any blanks ("3 px" is 3, "2.7" is 2), else 0; beyond the range, its end.
        const QByteArray digits = typed.toLatin1();
        const long long v = std::strtoll(digits.constData(), nullptr, 10);
        g.lineThickness = int32_t(std::clamp<long long>(v, 1, std::numeric_limits<int32_t>::max()));
        optionPost(host, kRedrawAllCommand);
        return 0;
    }
    case 4025: BioImage::keepParams.rois = !BioImage::keepParams.rois; return 0;
    case 4030: g.keepRoiColour = !g.keepRoiColour; return 0;
    case 4036: {
        const statusT st = host.backgroundDialog ? host.backgroundDialog() : 0;
        // The background now taken (the ROI's, the fixed values, the image's background frame)
        // changes what the ROI time courses hold: they are measured again.
        if (st == 0 && host.backgroundDialog)
            optionDataChanged(seq, host);
        return st;
    }
    case 4053: return host.roiColorDialog ? host.roiColorDialog() : 0;
    case 4037: {
        // The dialog edits the record in place: Cancel puts the copy back.
        const BioImage::Ratio saved = seq->ratio;
        const statusT st = host.ratioCaParamDialog ? host.ratioCaParamDialog(&seq->ratio) : kErrCancel;
        if (st != 0) {
            seq->ratio = saved;
            // An F0 image chosen in the dialog shows only while the settings kept divide by it.
            seq->updateF0Window();
            return 0;
        }
        // The external F0 image's window shows, named as this image's F0, while the settings
        // divide by it, and hides while they do not.
        seq->updateF0Window();
        if (host.waitCursor)
            host.waitCursor(true);
        (void)seq->roisChanged();
        (void)seq->openPlots(true, false, 1, 1);
        seq->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
        seq->plotUpdatePending = true;
        if (host.waitCursor)
            host.waitCursor(false);
        if (auto* disk = dynamic_cast<SeqImageOnDisk*>(seq))
            disk->setNeedsRedisplay();
        seq->saveBackHeaderNeeded = true;
        return 0;
    }
    case 4092: return host.toggleShiningDot ? host.toggleShiningDot() : 0;
    case 4094:
        if (seq->zCount < 2)
            return 0;
        return host.psfFitDialog ? host.psfFitDialog() : 0;
    case 4073: return host.lineCompress ? host.lineCompress() : kErrNotSupported;
    case 4074: return host.frapAnalysis ? host.frapAnalysis() : kErrNotSupported;
    case 4075: return host.lineFrapAnalysis ? host.lineFrapAnalysis() : kErrNotSupported;
    case 4012: {
        // Copy with format options: the copy only follows a confirmed dialog.
        const statusT st = host.pictureOptionsDialog ? host.pictureOptionsDialog() : kErrCancel;
        if (st == 0 && host.windowCommand)
            host.windowCommand(30031);
        return st == kErrCancel ? 0 : st;
    }
    case 4031: {
        const statusT st = host.pictureOptionsDialog ? host.pictureOptionsDialog() : kErrCancel;
        return st == kErrCancel ? 0 : st;
    }
    case 4148: return host.toggleTomography ? host.toggleTomography() : 0;
    case 4011: {
        ExternalPrefFile file;
        const bool chosen = host.chooseParamEntries && host.chooseParamEntries(&file);
        // The image hears of a change whether the panel ended with OK or not.
        seqImportChosenParams(seq, chosen ? &file : nullptr);
        optionPost(host, kRedrawAllCommand);
        return 0;
    }
    case 4064: {
        ExternalPrefFile file;
        if (!host.chooseRoiParamFile || !host.chooseRoiParamFile(&file))
            return 0;
        seqImportRoisFromParamFile(seq, file);
        optionPost(host, kRedrawAllCommand);
        return 0;
    }
    case 4058: return host.openWatershedSegmentation ? host.openWatershedSegmentation() : 0;
    case 4086: return host.createOrActivateClusterAnalysis ? host.createOrActivateClusterAnalysis() : 0;
    case 4076: return host.channelCorrelation ? host.channelCorrelation() : kErrCancel;
    case 4096: return host.particles3D ? host.particles3D() : kErrCancel;
    case 4059: return host.autoPlaceWatershed ? host.autoPlaceWatershed() : 0;
    case 4047: {
        if (seq->activeRoi < 0 || seq->activeRoi >= seq->roiList.count())
            return errorMessageText(QStringLiteral("ROI is not selected."));
        const rectT<int> r = seqImageRoiRectInt(seq, seq->activeRoi, frame);
        SeqImageRoiEditor editor(seq);
        editor.postToWindows = host.postToWindows;
        const statusT st = editor.addRectRoi(rectT<double>(double(r.o.x) + 10, double(r.o.y) + 10, r.s.x, r.s.y));
        if (st != 0)
            return st;
        optionDataChanged(seq, host);
        return 0;
    }
    case 4049:
        // "clear all ROIs": the plots of the ROIs close with them.
        seq->removeAllRois();
        seq->saveBackHeaderNeeded = true;
        return 0;
    case 4050: return optionAddWholeImageRoi(seq, host);
    case 4056: return host.autoRoisByParticles ? host.autoRoisByParticles() : kErrCancel;
    case 4068: {
        // Analyze measures ROIs: an image without one is measured whole.
        if (seq->roiList.count() == 0)
            if (const statusT st = optionAddWholeImageRoi(seq, host))
                return st;
        return host.analyze ? host.analyze() : kErrCancel;
    }
    case 4051:
        if (optionAnyPerFrameShapes(seq)) {
            if (host.criticalAlert)
                host.criticalAlert(QStringLiteral(
                    "Because frames hold different ROI sets, ROIs can not be edited with this function."));
            return 0;
        }
        return host.editRoiTable ? host.editRoiTable() : 0;
    case 4052:
        seq->ovalRois = !seq->ovalRois;
        optionDataChanged(seq, host);
        return 0;
    case 4055:
        seq->haltPlotUpdate = !seq->haltPlotUpdate;
        if (!seq->haltPlotUpdate && seq->plotUpdatePending && seq->dataLoaded) {
            seq->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
            seq->plotUpdatePending = false;
        }
        return 0;
    case 4060:
        if (seq->roiList.count() == 0)
            return 0;
        return host.trackRois ? host.trackRois() : 0;
    case 4054: {
        const QString path = host.choosePolygonFile ? host.choosePolygonFile() : QString();
        if (path.isEmpty())
            return kErrCancel;
        if (seqImageImportPolygonFile(seq, path) > 0)
            optionDataChanged(seq, host);
        return 0;
    }
    case 4057:
        // A missing tool counts as Cancel.
        return host.cellposeDialog ? host.cellposeDialog() : kErrCancel;
    case 4072: {
        const statusT st = host.fft3dFilterDialog ? host.fft3dFilterDialog() : kErrCancel;
        if (st != 0)
            return st;
        return host.fft3dFilterRun ? host.fft3dFilterRun() : 0;
    }
    case 4078:
        // The analysis's status is not passed on: it reports its own messages.
        if (host.afmAnalysisDialog)
            host.afmAnalysisDialog();
        return 0;
    case 4097: return host.deconvolution3DWithPsfDialog ? host.deconvolution3DWithPsfDialog() : kErrCancel;
    case 4098: return host.deconvolution3DDialog ? host.deconvolution3DDialog() : kErrCancel;
    case 4061:
        // The window's own pasteboard when it has one, else the program's.
        if (host.copyText)
            host.copyText(roiSetText(seq));
        else
            roiSetCopyAsText(seq);
        return 0;
    case 4063: {
        const RoiTextPasteboard& board = roiTextPasteboard();
        const QString text = host.pasteboardText ? host.pasteboardText() : board.string ? board.string() : QString();
        RoiImportFormatChooser choose = board.chooseFormat;
        if (host.roiImportFormat)
            choose = [&host](int* format, bool* perFrame, bool) { return host.roiImportFormat(format, perFrame); };
        statusT st = roiSetPasteTextFrom(seq, text, choose);
        // Nothing changed after a refusal or a Cancel. New ROIs bring up their time-course plots.
        if (st == 0) {
            st = seq->openPlots(true, false, 0, 0);
            optionDataChanged(seq, host);
        }
        return st;
    }
    default: return kErrNotSupported;
    }
}

QString seqRoiPositionText(SeqImage* seq, const QString& title)
{
    if (!seq || seq->roiList.count() == 0)
        return QString();
    const int64_t n = seq->roiList.count();
    QString name;
    double factor = 1;
    optionLapseUnit(seq->plotTimeUnit, &name, &factor);
    // Frames without times (none recorded, no frame interval set) are counted, as the time-course
    // plots count them, not given a millisecond each.
    const bool countsFrames = !seq->hasFrameTimes();
    if (countsFrames)
        name = QStringLiteral("frame");
    const QString id = seq->dataIDString();
    QString text = (id.isEmpty() ? title : id) + QStringLiteral("\tlapse[%1]\t").arg(name);
    for (int64_t k = 1; k <= n; ++k)
        text += QStringLiteral("%1(x)\t%1(y)").arg(k) + (k < n ? QStringLiteral("\t") : QStringLiteral("\n"));
    int64_t last = optionFrameCount(seq) - 1;
    if (seq->stored.lastF2 != 0 && seq->channelCount() == 1)
        last -= 1;
    const bool perFrame = optionAnyPerFrameShapes(seq);
    // The rows start at the first data frame: the dark, background and other leading extra
    // frames hold no data.
    int64_t first = 0;
    seq->ratio.dataFrameWindow(&first, nullptr);
    first = std::clamp<int64_t>(first, 0, std::max<int64_t>(last, 0));
    for (int64_t f = first; f <= std::max<int64_t>(last, 0); ++f) {
        const double lapse = countsFrames ? seq->plotTimeOfFrame(f) : seq->frameTimeSec(f) * factor * 0.001;
        text += QString::asprintf("%lld\t%f\t", static_cast<long long>(f + 1), lapse);
        for (int64_t i = 0; i < n; ++i) {
            const rectT<int> r = seqImageRoiRectInt(seq, int32_t(i), f);
            const int64_t cx = int64_t(r.minX()) + std::abs(int64_t(r.s.x)) / 2;
            const int64_t cy = int64_t(r.minY()) + std::abs(int64_t(r.s.y)) / 2;
            text += QString::asprintf("%lld\t%lld%c", static_cast<long long>(cx), static_cast<long long>(cy),
                                      i + 1 < n ? '\t' : '\n');
        }
        if (!perFrame)
            break;
    }
    return text;
}
