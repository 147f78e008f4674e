#pragma once
// BioImageDialog: a camera panel (index 0 or 1), made at launch and deleted at quit. It keeps
// every setting of one camera, moves them to and from its 2,766-byte settings record
// (preference records 2201 and 2215), answers the quit question and the spoken words, and
// presses its controls by tag. The panel itself has no window code: a window layer attaches
// one through `windowFactory` (none attached: the panel runs without a window).
//
// No camera back-end is part of the program: a take or a focus run exposes the "dummy camera",
// whose exposures succeed without touching the image data.

#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "BioImageDialogParam.h"
#include "BioImageOnline.h"
#include "SeqImage.h"

class PrefRecordOwner;

class BioImageDialog {
public:
    // The panel's sequence image: an image sequence that is also a camera image.
    //
    // SeqImage is named first on purpose: bases are destroyed in the reverse order, so taking
    // one down runs, in turn, the release of its own members, the camera-image part, the
    // sequence part and, last, the shared BioImage base.
    class SeqImageT : public SeqImage, public BioImageOnline {
    public:
        SeqImageT();
        SeqImageT(const SeqImageT&) = delete;
        SeqImageT& operator=(const SeqImageT&) = delete;
        ~SeqImageT() override;

        // A platform object the sequence holds one reference to; the reference is given up
        // when the sequence is destroyed (before any base part goes).
        std::shared_ptr<void> retainedObject;
    };

    // The panel's live full-frame image.
    class FullImageT : public BioImageOnline {
    public:
        explicit FullImageT(BioImageDialog* owner) : owner(owner) {}
        BioImageDialog* owner;
        // Status of the last take or focus step; 0 = success.
        int64_t lastResult = 0;
    };

    // Bits of the status word.
    enum : uint16_t {
        kBusy = 0x0001,
        kTake = 0x0002,
        kFocus = 0x0004,
        kFocusStream = 0x0008,
        kFocusStop = 0x0010,
        kSeq = 0x0100,
        kSeqWait = 0x1000,
    };

    // What spoken words bring forward ("ccd", "full", "seq").
    enum class Part { Panel, FullImage, Sequence };

    // The window side of a panel, attached by the window layer.
    class Window {
    public:
        virtual ~Window();
        virtual bool isOpen() const = 0;
        virtual bool isVisible() const = 0;
        // The panel window's frame: origin and size (the size may be negative).
        virtual void frame(double* x, double* y, double* w, double* h) const = 0;
        // Shows the part's window and brings it to the front.
        virtual void bringToFront(Part part) = 0;
        // The panel's state changed: refresh the controls (and the full-frame image).
        virtual void refresh() = 0;
    };
    // Makes the window side of a panel; empty while no window layer is linked in.
    static std::function<std::unique_ptr<Window>(BioImageDialog&)>& windowFactory();

    explicit BioImageDialog(int panelIndex);
    BioImageDialog(const BioImageDialog&) = delete;
    BioImageDialog& operator=(const BioImageDialog&) = delete;
    virtual ~BioImageDialog();

    // The two panels, or null while a panel does not exist.
    static BioImageDialog* panel(int index);
    // The other panel: panel 0 for a panel whose index is not 0, panel 1 for panel 0.
    BioImageDialog* otherDialog() const;

    int panelIndex() const { return index_; }

    // True (after the alert "Cannot quit now. Camera is recording.") while the panel records;
    // a streaming focus run does not hold the quit.
    virtual bool refuseQuit();
    // False for a control locked while a sequence runs; tags 28 and 34 are allowed during a
    // sequence only while it is paused. Every tag is allowed while no sequence runs.
    bool isControlAllowed(int tag) const;

    // Spoken words.
    virtual void bringToFront(Part part);
    virtual bool isWindowVisible() const;
    // Presses the panel's control `tag` (28 take, 34 focus); true when the tag was handled.
    // A locked tag beeps and changes nothing.
    virtual bool action(int tag);

    // Starts a take (focus false) or a focus run: 256 while either panel holds the camera.
    int64_t startExposure(bool focus);
    // Stops a running focus run; false when none ran.
    bool stopFocus();

    // The settings record: fill (every byte that is no field is zero) and apply.
    void storeParam(uint8_t* record);
    void loadParam(const uint8_t* record);
    // Applies the eight background units of a record's `back` part. Answers 0.
    int loadBackgroundParam(const uint8_t* back);

    // The panel's window, when one was made.
    Window* window() const { return window_.get(); }
    // Makes the window side when a window layer is linked in; true when the panel has one.
    bool ensureWindow();

    // Writes the status word among the settings that live until quit
    // ("BioImageDialog_<index>_ccdStat").
    void storeCcdStat();

    // ---- members ----
    bool isInitiallyVisible = false;
    double savedX = 50, savedY = 50, savedW = 412, savedH = 312;
    bool useBackAsFirstFrame = false;
    bool isBinXEqBinY = false;
    bool isSegmentsLog = false;
    bool isFullLinkWithSeq = false;
    bool isFullAutoSaveWhenLinked = false;
    bool dimmScreenOnExposure = false;
    int32_t altIntervalMsec = 0;
    int64_t expsetIndex = -1;
    uint32_t expsetMask = 0;
    bool sendCmdWithMark = false;
    QString externalCmdWithMarkStr;
    uint16_t status = 0;
    bool pauseRequested = false;   // the running sequence is paused
    int32_t mouseSelectMode = 0;
    bool focusControlExposeAdjustSw = false;
    int32_t sparsePixPenThickness = 1;

    struct BackgroundUnit {
        int32_t exposureCount = 0;
        int32_t binX = 1, binY = 1;
        int32_t averageN = 1;
    };
    std::array<bool, 8> backgroundFlags{};
    std::array<BackgroundUnit, 8> backgrounds{};

    struct AutoRunT {
        bool on = false;
        int32_t intervalSec = 10;
        int32_t trainN = 5;
        int32_t count = 0;
        bool autoSave = false;
        bool isFreerun = true;
    } autoRun;

    struct AutofocusState {
        double afSearchMinUm = 0.4;
        double afSearchMaxUm = 10.0;
        int32_t afArea = 1;
        bool enabled = false;
    } autofocus;
    // The sequence image's autofocus switch (bit 0 of `autofocusFlags`).
    bool seqAutofocusInRun = false;

    // File references of the full image and of the sequence, kept in the preference dictionary
    // for panel 0 ("BioImageDialogFullImagePath", "BioImageDialogSeqImagePath").
    QUrl fullImageURL;
    QUrl seqImageURL;

    SeqImageT seqImage;
    FullImageT fullImage;

    // Program-wide values shared by both panels.
    static bool seqStopRequested;
    static bool shutterUse;
    static int32_t wviewMode;
    static int32_t wviewOfsX, wviewOfsY;

private:
    class RecordOwner;
    class PathOwner;

    int index_;
    // Fields of the record that belong to the images' own settings; carried from the last
    // record applied so that storing gives them back unchanged.
    std::vector<uint8_t> imageFields_;
    std::unique_ptr<RecordOwner> recordOwner_;
    std::unique_ptr<PrefRecordOwner> legacyExpsetOwner_;
    std::unique_ptr<PathOwner> fullPathOwner_, seqPathOwner_;
    std::unique_ptr<Window> window_;
};
