#pragma once
// SeqImageQvNeuron: the layer of the file-backed sequence that opens neuron-tracer windows on a
// frame, one per channel, and keeps each window's state in a tracer record per (frame, channel):
// the traced model as SWC text, the spine table, the tracing-settings file text, the window's
// view settings block and the window frame. The records travel with the image's parameters as
// one entry 5004 "qvneuron parameters" each.
//
// The windows belong to the tracer, a layer above this one: what makes, loads, stores and deletes
// a tracer window is installed in tracerWindowHooks() by the program (without hooks no window
// opens and the records stay as read). Main thread only.

#include "sequence/core/SeqImageOnDisk.h"
#include "core/fileT.h"
#include "core/qvStatus.h"
#include "core/refsT.h"
#include "core/taggedBlock.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class windowT;

class SeqImageQvNeuron : public SeqImageOnDisk {
public:
    // One tracer record; made zero-filled.
    struct QvNeuronT {
        static constexpr uint32_t kElementTag = 5004;
        // Buffer numbers: also their field tags in the stored entry and the temporary-file types.
        static constexpr uint32_t kSettingsFileText = 3, kModelText = 4, kSpineText = 5, kSettingsBlock = 6;
        struct Frame {
            double x = 0, y = 0, width = 0, height = 0;
            bool isZero() const { return x == 0 && y == 0 && width == 0 && height == 0; }
            bool operator==(const Frame&) const = default;
        };
        uint64_t frame = 0;     // stored as 32 bits
        uint32_t channel = 0;
        Frame windowFrame;      // screen frame of the window; zero: never stored
        heapT<unsigned char> settingsFileText, modelText, spineText, settingsBlock;

        // Buffer 3 to 6; null for any other number.
        heapT<unsigned char>* buffer(uint32_t type);
        const heapT<unsigned char>* buffer(uint32_t type) const;
        // The field blocks (tags 1 to 7, in tag order; see the stored layout) into a tagged block
        // whose head is (5004, 0), started with 1024 bytes. 0, -108 when the block cannot be
        // had, 263 when a field did not fit (the block then is not to be stored).
        statusT flatten(taggedBlockT& block) const;
        // Reads field blocks into the record; the walk stops before a block that would pass the
        // end. A text field whose byte count does not fit inside its block (or a count field
        // missing) is refused and leaves its buffer as it was: 260 then, after the other fields
        // have been read; else 0.
        statusT unflatten(const uint8_t* bytes, size_t length);
        // Writes buffer 3, 4 or 5 into a new file of a unique name in the user's private
        // temporary folder ("qvrn-*.txt" for 3 and 5, "qvrn-*.swc" for 4), named in `file`. An
        // empty buffer leaves the file empty. 270 for any other type; 256 when the file cannot
        // be made; the opening's or writing's status (the file then removed).
        statusT writeTempFile(uint32_t type, fileT* file) const;
        // Replaces buffer 3, 4, 5 or 6 with the whole content of a file. 270 for any other type;
        // the reading's status (the buffer as it was).
        statusT readFile(uint32_t type, fileT& file);
    };

    // The model of a tracer window as drawn over the frame, in pixels of the frame: its SWC
    // vertices (id, type, position, radius, parent id: -1 for a root), a list of points, circles
    // around the first vertex (count and step), and the second mode (vertices and points only).
    struct TracerOverlay {
        struct Vertex {
            int32_t id = 0, type = 0;
            double x = 0, y = 0, radius = 0;
            int32_t parent = -1;
        };
        std::vector<Vertex> vertices;
        std::vector<vec2<double>> points;
        int32_t circleCount = 0;
        double circleStep = 0;
        bool secondMode = false;
    };
    // One shape of an overlay in view coordinates: a circle (filled or stroked) or a line, in a
    // calibrated colour (0xRRGGBB of 8-bit values) or a named one.
    struct OverlayShape {
        enum Kind { Circle, Line } kind = Circle;
        enum Colour { Calibrated, Blue, Red, Grey } named = Calibrated;
        uint32_t rgb = 0;
        bool filled = false;
        double x = 0, y = 0, radius = 0, x2 = 0, y2 = 0;
    };
    // The passes of an overlay, in drawing order, mapped from the visible part of the frame
    // (`visible`, frame pixels) onto `view` (view units); radii also divided by the image's zoom
    // (1 for a zoom of 0 or less).
    static std::vector<OverlayShape> overlayShapes(const TracerOverlay& overlay, const rectT<double>& visible,
                                                   const rectT<double>& view, double zoom);

    // What the tracer installs to handle its windows.
    struct TracerWindowHooks {
        // A new, empty tracer window of the image; null when it cannot be made.
        std::function<windowT*(SeqImageQvNeuron*)> make;
        // Loads frame and channel of the image into the window and restores its record.
        std::function<statusT(windowT*, SeqImageQvNeuron*, int64_t frame, int64_t channel)> load;
        // Stores the window's state into the record; `changed` (may be null) tells whether any
        // of it differed from what the record held.
        std::function<statusT(windowT*, QvNeuronT& record, bool* changed)> store;
        std::function<QvNeuronT::Frame(windowT*)> frameOf;
        std::function<void(windowT*, const QvNeuronT::Frame&)> setFrame;
        std::function<bool(windowT*)> isVisible;
        // Deletes the window (it no longer tells the image it goes).
        std::function<void(windowT*)> destroy;
        // The window's model overlay; false when it has none.
        std::function<bool(windowT*, TracerOverlay*)> overlayOf;
    };
    // The overlays of the open tracer windows, in window order.
    std::vector<TracerOverlay> tracerOverlays();
    static TracerWindowHooks& tracerWindowHooks();

    // Option items of the "QvNeuron" submenu.
    static constexpr int64_t kQvNeuronSubmenu = 4081, kShowTracer = 4082, kNoShowTracer = 4083;

    SeqImageQvNeuron();
    ~SeqImageQvNeuron() override;

    // The trackers' answer; when that finds the image not in use, it is in use while one of
    // its tracer windows is open.
    bool isActive(bool* dependentsOpen) override;

    // Owned records in creation order, at most one per (frame, channel).
    refsT<QvNeuronT> tracerRecords;
    // Element i is the window of channel i of the frame shown last; null where the user closed
    // it.
    std::vector<windowT*> tracerWindows;
    // Set by 4083: while set, frame changes do not open windows.
    bool tracerWindowsClosed = false;

    QvNeuronT* findTracerRecord(uint64_t frame, uint32_t channel);
    // One window per channel of the current frame: made, or re-used after its state was stored,
    // then loaded with (current frame, channel); windows beyond the channel count go.
    void openTracerWindows();
    // Windows that show another frame are loaded with the current one; without windows on the
    // current frame they are opened.
    void updateQvNeuronWindows();
    // Stores the state of window `index` into its record (`changed` may be null). 256 when the
    // window or its record does not exist, or no tracer is installed.
    statusT storeTracerState(size_t index, bool* changed);
    // A tracer window went by itself (its close box): it is forgotten, its record stays.
    void tracerWindowGone(windowT* window);
    // The index of a tracer window in tracerWindows, -1 when it is not one of them.
    int64_t tracerWindowIndex(const windowT* window) const;

    // 4082 clears tracerWindowsClosed and opens the windows; 4083 deletes them, last to first,
    // and sets it. 0; 270 for other tags.
    statusT doQvNeuronOption(int64_t tag);
    // 4081 and 4082 enabled; 4083 while windows are not closed and one of them is visible.
    bool qvNeuronOptionEnabled(int64_t tag) const;

    // The image's modified test for its tracing: every open window's state stored into its
    // record; true when any record took a change (now or since the entries were last written).
    bool tracerStateChanged();
    // True when the image's parameters changed, or the first tracer window, in channel order,
    // whose state differs from its record (every record before it brought up to date).
    virtual bool isModified();

    // Frame change: every window's state stored first; after the change, windows are re-loaded
    // for the new frame when it has a record for some channel (unless closed).
    int selectFrame(int64_t frame, bool flag) override;

    // The stored entries: the sequence's, then the state of every window stored, then one entry
    // 5004 per record whose payload is not empty. The first failing write's status.
    statusT writeElements(fileT* f) override;
    // Entry 5004 becomes a record unless one of its frame and channel exists (then dropped);
    // 0 also when some of its fields were refused (what was read is kept), -108 when no record
    // can be had. Other entries go to the sequence.
    statusT readElement(const ExternalPrefFile& pf, size_t index) override;
    QString elementName(int32_t id) override;
    bool hasExternalParams() override;

private:
    void destroyTracerWindows();
    // The frame each window was last loaded with: its record is (that frame, its channel).
    std::vector<uint64_t> loadedFrame_;
    // A window's state went into its record with a change since the entries were last written.
    bool tracerRecordsChanged_ = false;
};

// The view settings block of a tracer window (buffer 6): a tagged block of tag 6 whose payload
// is the version (double 1.0) and seven floats: scroll x and y and zoom of view 0, brightness,
// contrast, range minimum and maximum, in the machine's byte order.
struct TracerViewSettings {
    static constexpr uint32_t kTag = 6;
    static constexpr size_t kPayloadBytes = 36;
    double scrollX = 0, scrollY = 0, zoom = 1, brightness = 0, contrast = 0, rangeMin = 0, rangeMax = 0;
};
// Builds the block. 0 or -108.
statusT writeTracerViewSettings(const TracerViewSettings& settings, heapT<unsigned char>& block);
// Reads a block: 256 for an empty one, 260 for one whose head or payload is shorter than its
// layout (nothing is read then); the version is not looked at. Scroll values are truncated to
// whole numbers.
statusT readTracerViewSettings(const uint8_t* bytes, size_t length, TracerViewSettings* settings);
