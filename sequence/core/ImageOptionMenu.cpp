#include "sequence/core/ImageOptionMenu.h"

#include "sequence/core/SeqImageOptionMenu.h"

#include "sequence/core/SeqImageOffline.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "image/core/displayModes.h"
#include "image/filters/libraryProbe.h"
#include "core/pref.h"
#include "platform/dispatch/qvWindowPost.h"

#include <atomic>

namespace {

constexpr int64_t kSubregionBoundaryMessage = 31033;

const char* const kStackRegTip =
    "StackReg aligns the frames of the stack to the first one by translation. Only the shift of "
    "each frame is recorded: the image data stay as they are.";

// The number of sub-regions the menus count: the tile grid of a tiled layout, else the list.
int64_t optionSubregions(const SeqImageOnDisk* image)
{
    if (image->stored.tileColumns != 0 || image->stored.tileRows != 0)
        return int64_t(image->stored.tileColumns) * image->stored.tileRows;
    return int64_t(image->subRects.size());
}

} // namespace

ImageWindowSettings& imageWindowSettings()
{
    static ImageWindowSettings settings;
    return settings;
}

bool openCvAvailable()
{
    // 0 not yet probed, 1 present, -1 absent.
    static std::atomic<int> state{0};
    if (state.load() == 0)
        state.store(isLibInstalled("libopencv_core") ? 1 : -1);
    return state.load() == 1;
}

std::function<int64_t(SeqImageOnDisk*)>& image3DCompanionState()
{
    static std::function<int64_t(SeqImageOnDisk*)> state;
    return state;
}

OptionItemState optionItemState(SeqImageOnDisk* image, int64_t tag)
{
    OptionItemState s;
    // 4180 is the IPLab export of the File > Export submenu, numbered past the option items.
    if (!image || ((tag < 4000 || tag > 4156) && tag != 4180))
        return s;
    // File-backed sequences have rules of their own for some items: the frame interval, the
    // reference image, line compression, FRAP and line FRAP.
    const bool offlineItemRuns = tag == 4039 || tag == 4044 || tag == 4073 || tag == 4074 || tag == 4075;
    if (const auto* offline = dynamic_cast<const SeqImageOffline*>(image); offline && offlineItemRuns) {
        bool enabled = false;
        if (offline->offlineOptionEnabled(tag, &enabled)) {
            s.enabled = enabled;
            return s;
        }
    }
    const BioImage::KeepParamSwitches& k = BioImage::keepParams;
    const ImageWindowSettings& g = imageWindowSettings();
    const bool loaded = image->dataLoaded;
    switch (tag) {
    case 4000: case 4001: case 4002: case 4003: case 4005: case 4006: case 4008: case 4009: case 4010:
    case 4180:
        s.enabled = loaded;
        break;
    // 4045, 4046 and 4067 are the ROI and Analyze submenus: greyed, nothing in them is reachable.
    case 4004: case 4014: case 4022: case 4032: case 4033: case 4035: case 4040: case 4045: case 4046:
    case 4065: case 4067: case 4069: case 4070: case 4087: case 4145: case 4146: case 4149: case 4156:
        s.enabled = true;
        break;
    case 4015:
        s.enabled = true;
        s.marked = g.saveBackParams;
        break;
    case 4016:
        s.enabled = true;
        s.marked = Pref(QStringLiteral("autoSeqLink")).getBool(true);
        s.tooltip = QStringLiteral("automatically move frames of opened image sequence/movies");
        break;
    case 4018:
        s.marked = Pref(QStringLiteral("BioImage_showSubrectBoundary")).getBool(true);
        s.enabled = optionSubregions(image) >= 2;
        break;
    case 4023:
        s.enabled = true;
        s.marked = k.master;
        break;
    case 4024:
        s.marked = k.master && k.all;
        s.enabled = k.master;
        break;
    case 4025:
    case 4030:
        // The ROI shapes and ROI colours kept among segments, under the same master switches.
        s.marked = k.master && (tag == 4025 ? k.rois : seqRoiGlobals().keepRoiColour);
        s.enabled = k.master && !k.all;
        break;
    case 4026: case 4027: case 4028: case 4029: {
        const bool flag = tag == 4026 ? k.displayRange : tag == 4027 ? k.windowPosition : tag == 4028 ? k.mask
                                                                                                  : k.background;
        s.marked = k.master && flag;
        s.enabled = k.master && !k.all;
        break;
    }
    // Marked items whose enabled state the rules leave as built: enabled.
    case 4034:
        s.enabled = true;
        s.marked = g.cursorShapeFixed;
        break;
    case 4038:
        s.enabled = true;
        s.marked = image->stored.mirrorImage;
        break;
    case 4154:
        s.enabled = true;
        s.marked = image->overlayPreviousFrameRed;
        break;
    case 4042: case 4071:
        s.enabled = image->chanN >= 2;
        break;
    case 4043:
        s.enabled = (image->stored.tileColumns != 0 || image->stored.tileRows != 0) && optionSubregions(image) >= 2;
        break;
    case 4066:
        s.enabled = image->frameCount >= 2;
        s.tooltip = s.enabled ? QString::fromLatin1(kStackRegTip)
                              : QStringLiteral("The image needs two frames or more. ") + QString::fromLatin1(kStackRegTip);
        break;
    case 4077:
        s.enabled = image->frameCount >= 2;
        // Pages opened one by one, or as a z-stack, give no frames to follow spots through.
        if (!s.enabled)
            s.tooltip = QStringLiteral("The QDot tracker follows spots from frame to frame: the image needs two frames or "
                                       "more. Open a multi-page TIFF as one time-lapse sequence.");
        break;
    case SeqImageQvNeuron::kQvNeuronSubmenu:
    case SeqImageQvNeuron::kShowTracer:
    case SeqImageQvNeuron::kNoShowTracer:
        if (const auto* tracing = dynamic_cast<const SeqImageQvNeuron*>(image))
            s.enabled = tracing->qvNeuronOptionEnabled(tag);
        break;
    case 4079:
        s.enabled = openCvAvailable();
        s.marked = image->particleTracker != nullptr;
        s.tooltip = QStringLiteral("experimental. Particle tracking using OpenCV functions...");
        break;
    case 4080: case 4155:
        s.enabled = openCvAvailable();
        break;
    case 4007: case 4088: case 4089: case 4090: case 4091: case 4093: {
        const int64_t companion = image3DCompanionState() ? image3DCompanionState()(image) : -1;
        if (companion < 0)
            break;
        if (tag == 4007)   // the 3-D movie takes the pictures of a view that has drawn its scene
            s.enabled = (companion & 2) != 0 && loaded;
        else if (tag == 4089)
            s.enabled = image->zCount >= 2;
        else if (tag == 4090)
            s.enabled = image->frameCount >= 2;
        else
            s.enabled = true;
        break;
    }
    case 4095:
        s.enabled = image->zCount >= 2;
        break;
    case 4099: case 4100: case 4101:
        s.enabled = image->isSparse();
        s.marked = (tag == 4100 && image->sparseDisplayStyle == 0) || (tag == 4101 && image->sparseDisplayStyle == 1);
        break;
    case 4147:   // no intensity-profile tool is attached here: never marked
        s.enabled = true;
        break;
    case 4150:
        s.enabled = dispModes::isRatio(image->getDispMode(), true);
        s.tooltip = QStringLiteral("Procudes a copy of the image of which data consists of floating point (32 bit) pixels.");
        break;
    case 4151:
        s.enabled = image->pixelType != BioImage::kPixelFloat;
        break;
    case 4152:
        s.enabled = image->chanN == 1;
        break;
    default:
        break;
    }
    if (tag == 4145)
        s.tooltip = QStringLiteral("Scale length and pixel resolution are set. Scale font size 0 means that only a "
                                   "scale bar is displayed.");
    return s;
}

statusT runSettingCommand(SeqImageOnDisk* image, int64_t tag)
{
    BioImage::KeepParamSwitches& k = BioImage::keepParams;
    ImageWindowSettings& g = imageWindowSettings();
    switch (tag) {
    case 4015: g.saveBackParams = !g.saveBackParams; return 0;
    case 4016: Pref(QStringLiteral("autoSeqLink")).toggle(); return 0;
    case 4018:
        Pref(QStringLiteral("BioImage_showSubrectBoundary")).toggle();
        qvPostToWindows(kSubregionBoundaryMessage);
        return 0;
    case 4023: k.master = !k.master; return 0;
    case 4024: k.all = !k.all; return 0;
    case 4025: k.rois = !k.rois; return 0;
    case 4026: k.displayRange = !k.displayRange; return 0;
    case 4027: k.windowPosition = !k.windowPosition; return 0;
    case 4028: k.mask = !k.mask; return 0;
    case 4029: k.background = !k.background; return 0;
    case 4034: g.cursorShapeFixed = !g.cursorShapeFixed; return 0;
    case 4077:
    case 4079:
    case 4156:
        return image ? image->doTrackerCommand(tag) : 270;
    case SeqImageQvNeuron::kShowTracer:
    case SeqImageQvNeuron::kNoShowTracer:
        if (auto* tracing = dynamic_cast<SeqImageQvNeuron*>(image))
            return tracing->doQvNeuronOption(tag);
        return 270;
    case 4038:
        if (!image)
            return 270;
        image->stored.mirrorImage = !image->stored.mirrorImage;
        image->dispBufferStale = true;
        image->setNeedsRedisplay();
        image->paramsChanged = true;
        // The ROIs are measured on the mirrored frames: the time-course plots are measured again.
        image->timeCoursesStale = true;
        image->sendToChildWindows(SeqImage::kFrameDataChangedCommand);
        image->plotUpdatePending = true;
        return 0;
    default:
        return 270;
    }
}
