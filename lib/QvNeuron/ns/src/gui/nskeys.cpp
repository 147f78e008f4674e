#include "lib/QvNeuron/ns/src/gui/nskeys.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-window.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nspointtools3d.h"
#include "lib/QvNeuron/ns/src/gui/nstools-magnet.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <Qt>

namespace {

enum : uint32_t {
    kKeyOption = 18, kKeyEscape = 27, kKeyPageUp = 33, kKeyPageDown = 34, kKeyEnd = 35, kKeyHome = 36,
    kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40, kKeyDelete = 46,
    kKeyPadPlus = 107, kKeyPadMinus = 109, kKeyPlus = 187, kKeyMinus = 189,
    kKeyF1 = 112, kKeyF3 = 114, kKeyF4 = 115, kKeyF5 = 116, kKeyF8 = 119, kKeyF9 = 120, kKeyF11 = 122, kKeyF12 = 123,
};

bool isPlus(uint32_t key) { return key == kKeyPadPlus || key == kKeyPlus; }
bool isMinus(uint32_t key) { return key == kKeyPadMinus || key == kKeyMinus; }

_WorkspaceResource* currentWorkspace()
{
    tagMainWindow* r = mainWindowRecord();
    return r && r->workspace && workspaceExists(r->workspace) ? r->workspace : nullptr;
}

void sendCommand(int32_t command)
{
    NsKeyHooks& h = nsKeyHooks();
    if (h.sendCommand) {
        h.sendCommand(command);
        return;
    }
    NsCommandContext c;
    c.window = displayState().windowTable;
    c.record = mainWindowRecord();
    c.workspace = c.record ? c.record->workspace : nullptr;
    c.command = command;
    c.fromKey = 1;
    nsDispatchCommand(NsCommandScope::Display, c);
}

void repaintAll()
{
    NsKeyHooks& h = nsKeyHooks();
    if (h.repaintAll)
        h.repaintAll();
    else if (tagMainWindow* r = mainWindowRecord())
        mainRedrawAll(*r);
}

} // namespace

NsKeyHooks& nsKeyHooks()
{
    static NsKeyHooks hooks;
    return hooks;
}

int nsKeyVirtualCode(int qtKey, bool keypad)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return qtKey;   // Qt's letter keys are their capital codes
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return int(kKeyF1) + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_PageUp: return kKeyPageUp;
    case Qt::Key_PageDown: return kKeyPageDown;
    case Qt::Key_End: return kKeyEnd;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_Delete: return kKeyDelete;
    case Qt::Key_Plus: return keypad ? kKeyPadPlus : kKeyPlus;
    case Qt::Key_Equal: return kKeyPlus;
    case Qt::Key_Minus: return keypad ? kKeyPadMinus : kKeyMinus;
    default: return nsVirtualKeyForQtKey(qtKey);
    }
}

int nsKeySpecialVirtualCode(int qtKey, bool keypad)
{
    if (const int vk = nsVirtualKeyForQtKey(qtKey))
        return vk;
    if ((qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) || qtKey == Qt::Key_PageUp || qtKey == Qt::Key_PageDown ||
        qtKey == Qt::Key_End || qtKey == Qt::Key_Home || qtKey == Qt::Key_Delete)
        return nsKeyVirtualCode(qtKey, keypad);
    if (keypad && (qtKey == Qt::Key_Plus || qtKey == Qt::Key_Minus))
        return nsKeyVirtualCode(qtKey, true);
    return 0;
}

uint32_t nsKeyFromCharacter(uint64_t c)
{
    if (c >= 'a' && c <= 'z')
        return uint32_t(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return uint32_t(c);
    if (c == '+' || c == '=')
        return kKeyPlus;
    if (c == '-')
        return kKeyMinus;
    return 0;
}

int32_t nsKeyCommand(uint32_t key, bool control, int32_t mode, bool workspace)
{
    if (key == kKeyF1)
        return 40034;   // "Contents...", with or without an image
    if (!workspace)
        return key == 'O' && control ? 40001 : 0;
    switch (key) {
    case kKeyEscape: return 40247;
    case kKeyDelete: return 40239;
    case 'A': return control ? 40248 : 40152;
    case 'C': return 40236;
    case 'E': return 40093;
    case 'F': return 40013;
    case 'G': return 40373;
    case 'I': return 40234;
    case 'J': return mode == DISPLAY_TOOL_NEURITE || mode == DISPLAY_TOOL_MAGNET ? 40257 : 0;
    case 'M': return 40124;
    case 'N': return 40008;
    case 'R': return 40320;
    case 'S': return control ? 40032 : 40080;
    case 'T': return 40006;
    case 'U': return 40240;
    case 'Z': return 40005;
    case kKeyF3: return 40346;
    case kKeyF4: return 40318;
    case kKeyF5: return 40155;
    case kKeyF8: return 40132;
    case kKeyF9: return 40323;
    default: return 0;
    }
}

int64_t appKeyDown(uint64_t wide)
{
    NsDisplayState& s = displayState();
    // A drag in progress owns the keyboard: a band, or the magnet moving vertices, whose gesture
    // holds them until the release (Build Neurites from its key would free them under it).
    if (s.buttonDown || magnetIsMoving() || wide > 0xFFFF)
        return 0;
    const uint32_t key = uint32_t(wide);
    _WorkspaceResource* ws = currentWorkspace();
    const int32_t mode = s.mouseMode;
    NsKeyHooks& h = nsKeyHooks();
    if (key == kKeyOption) {
        if (!ws)
            return 1;
        s.optionDown = 1;
        if (mode != DISPLAY_TOOL_ZOOM)
            return 1;
        displayZoomOutCursor();
        return 0;
    }
    const bool control = h.controlDown && h.controlDown();
    if (const int32_t command = nsKeyCommand(key, control, mode, ws != nullptr)) {
        sendCommand(command);
        return 0;
    }
    if (!ws)
        return 0;
    switch (key) {
    case kKeyPageUp:
    case kKeyPageDown:
    case kKeyEnd:
    case kKeyHome:
        if (h.sliceViewerOn && h.sliceViewerOn() && h.showSlice)
            h.showSlice(key == kKeyPageUp ? -1 : key == kKeyPageDown ? 1 : key == kKeyEnd ? 2 : -2);
        break;
    case kKeyLeft:
    case kKeyUp:
    case kKeyRight:
    case kKeyDown:
        if (mode == DISPLAY_TOOL_MEASURE)
            adjustSample(key);
        else if ((mode == DISPLAY_TOOL_NEURITE || mode == DISPLAY_TOOL_MAGNET) && (key == kKeyUp || key == kKeyDown)) {
            if (h.scaleSelectedRadii)
                h.scaleSelectedRadii(key == kKeyUp);
        } else if (mode == DISPLAY_TOOL_SPINE && (key == kKeyUp || key == kKeyDown)) {
            if (h.scaleSelectedSpineHeads)
                h.scaleSelectedSpineHeads(key == kKeyUp);
        }
        break;
    case 'L':
        // The voxels the grafter has visited, in both models of the workspace.
        if (NsModel* raw = workspaceRawModel(ws))
            ns_model_grafter_clear_voxels(raw);
        if (NsModel* filtered = workspaceFilteredModel(ws))
            ns_model_grafter_clear_voxels(filtered);
        repaintAll();
        break;
    case kKeyPadPlus:
    case kKeyPlus:
    case kKeyPadMinus:
    case kKeyMinus:
        if (mode == DISPLAY_TOOL_SPINE)
            adjustSpine(key);
        else if (mode == DISPLAY_TOOL_MEASURE)
            adjustSample(key);
        break;
    // Without the viewer's hooks, the rotation of the current 3-D window.
    case kKeyF11:
        if (h.startSpin)
            h.startSpin();
        else if (_OpenGLWindow* r = oglState().current)
            oglWindowStartSpin(r, 20);
        break;
    case kKeyF12:
        if (h.stopSpin)
            h.stopSpin();
        else if (_OpenGLWindow* r = oglState().current)
            oglWindowStopSpin(r);
        break;
    default: break;
    }
    return 0;
}

int64_t appKeyUp(uint64_t key)
{
    if (key != kKeyOption)
        return 0;
    if (!currentWorkspace())
        return 1;
    NsDisplayState& s = displayState();
    // Whatever the Option key was doing in either window ends with it.
    displayCancelBand();
    oglCancelBand();
    s.optionDown = 0;
    if (s.mouseMode != DISPLAY_TOOL_ZOOM)
        return 1;
    displayZoomInCursor();
    return 0;
}

void adjustSample(uint32_t key)
{
    _WorkspaceResource* ws = currentWorkspace();
    NsSampler* sampler = ws ? workspaceSampler(ws) : nullptr;
    if (!sampler || ns_sampler_size(sampler) == 0)
        return;
    const nssamplertype last = ns_sampler_last(sampler);
    const NsVoxelInfo* info = workspaceVoxelInfo(ws);
    // The section's width, twice the radius the library scales, stays at half the smallest voxel
    // size at least.
    const float minimum = info ? 0.5f * info->half_min_size : 0.0f;
    const bool steps = ns_sample_num_probe_steps(last) > 0;
    bool moved = false;
    if (isPlus(key))
        ns_sample_scale_radius(last, 105.0f, minimum);
    else if (isMinus(key))
        ns_sample_scale_radius(last, 95.0f, minimum);
    else if (steps) {
        switch (key) {
        case kKeyLeft: ns_sample_increase_probe_angle(last); break;
        case kKeyRight: ns_sample_decrease_probe_angle(last); break;
        case kKeyUp: ns_sample_next_probe_step(last); break;
        case kKeyDown: ns_sample_prev_probe_step(last); break;
        default: return;
        }
        moved = true;
    } else {
        return;
    }
    if (moved) {
        const TracingOptions& o = tracingOptions();
        const NsSamplerJitter jitter{int16_t(o.jitterX.load()), int16_t(o.jitterY.load()), int16_t(o.jitterZ.load())};
        float radius = 0;
        if (ns_error_is_failure(ns_sampler_resample(last, workspaceVolume(ws), info, workspaceAverageIntensity(ws),
                                                    &jitter, &radius)))
            ns_println("not enough memory to complete sample");
    }
    mainTracerState().needsRedraw = true;
    repaintAll();
    if (tagMainWindow* r = mainWindowRecord())
        mainShowMeasurement(*r, sampler);
}

void adjustSpine(uint32_t key)
{
    _WorkspaceResource* ws = currentWorkspace();
    NsModel* model = ws ? workspaceModel(ws) : nullptr;
    if (!model || (!isPlus(key) && !isMinus(key)))
        return;
    NsSpinePos last{};
    if (ns_model_count_selected_spines(model, &last) != 1)
        return;
    ns_model_renumber_selected_spine(model, isPlus(key));
    mainTracerState().needsRedraw = true;
    if (tagMainWindow* r = mainWindowRecord())
        mainRedrawDisplay(*r);
}
