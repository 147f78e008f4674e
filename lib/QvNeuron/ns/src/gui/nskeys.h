#pragma once
// The tracer's keyboard commands. Both tracer windows hand their key-down and key-up events to
// appKeyDown and appKeyUp as virtual key codes: letters as their capital codes 65..90, F1..F12 as
// 112..123, Page Up 33, Page Down 34, End 35, Home 36, the arrows 37..40, Delete 46, the keypad's
// plus 107 and minus 109, the plus/equals key 187, the minus key 189 and Option 18.
//
// Most keys do what a menu item of the display window does: they send its command number
// through the command dispatch (nsKeyCommand tells which). The rest (Option, the page keys of
// the slice viewer, the arrows, plus and minus, L, F11 and F12) are carried out here, some
// through hooks that the parts owning the feature install. Every key is ignored while the
// display window tracks a drag. Main thread only.

#include <cstdint>
#include <functional>

// The virtual key of a Qt key (keypad: the key came from the numeric keypad); 0 for a key that
// has none.
int nsKeyVirtualCode(int qtKey, bool keypad);
// The same for the keys that type no character: the message bridge's twelve, the function keys,
// Page Up/Down, Home, End, forward Delete and the keypad's plus and minus; 0 for the others
// (they reach the windows as characters).
int nsKeySpecialVirtualCode(int qtKey, bool keypad);
// The virtual key of a typed character: letters as their capital codes, "+" and "=" 187, "-"
// 189; 0 for every other character (so that no character is taken for a key it shares a code
// with: "." is not Delete, "p" is not F1).
uint32_t nsKeyFromCharacter(uint64_t character);

// The command number a key sends, 0 when the key sends none (then appKeyDown may still act on
// it). control: the Control modifier is held; mode: the display window's mouse mode (-1 none);
// workspace: an image is loaded in the current record.
int32_t nsKeyCommand(uint32_t key, bool control, int32_t mode, bool workspace);

// What the keys reach in other parts; each member may be empty (the key then does nothing).
struct NsKeyHooks {
    // The Control modifier of the platform's current modifier flags.
    std::function<bool()> controlDown;
    // Sends a command as the current display window's menu item would (fromKey set); the
    // dispatch directly on the current record when empty.
    std::function<void(int32_t command)> sendCommand;
    // The XY slice viewer: whether it is on, and its page keys (-1 previous, +1 next, 2 last,
    // -2 first).
    std::function<bool()> sliceViewerOn;
    std::function<void(int step)> showSlice;
    // Up (true) or down on the selected neurite radii and on the selected spine heads.
    std::function<void(bool up)> scaleSelectedRadii;
    std::function<void(bool up)> scaleSelectedSpineHeads;
    // The 3-D viewer's automatic rotation: start (or double its step), stop; the current 3-D
    // window's when empty.
    std::function<void()> startSpin;
    std::function<void()> stopSpin;
    // Repaints both windows.
    std::function<void()> repaintAll;
};
NsKeyHooks& nsKeyHooks();

// 1 only for Option when no image is loaded or the mouse mode is not Zoom, else 0.
int64_t appKeyDown(uint64_t key);
// Option only: 1 without an image or outside Zoom mode, else 0; 0 for every other key.
int64_t appKeyUp(uint64_t key);
// The arrows, plus and minus on the last sample of the workspace's sampler (Measure mode).
void adjustSample(uint32_t key);
// Plus and minus move the one selected spine up or down in the spine numbering.
void adjustSpine(uint32_t key);
