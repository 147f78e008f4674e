#pragma once
// SeqImageOffline: a file-backed image sequence opened from a file, and the variant whose
// header lives in the file's resources; base of the image readers the opener makes.

#include "sequence/core/SeqImageQvNeuron.h"

#include <QString>

#include <functional>
#include <memory>

class SeqImageOffline : public SeqImageQvNeuron {
public:
    // The full-frame picture the sequence holds (typically taken before a line scan), shown in a
    // window of its own; its ROI commands and keys act on the sequence.
    class RefImage;

    // `pixelTypeArgument`: 1 for every image the opener makes (the pixel type of a new image).
    explicit SeqImageOffline(int pixelTypeArgument = 1);
    ~SeqImageOffline() override;

    // The open operation: the image's open-data-file operation with the show flag. An image
    // shown whose frames stay in the file because memory was short tells the user so (the
    // image is open: 0).
    statusT open(PacketLocation* request, bool show);
    // The first address of the pixel data of frame 0 (frames follow one another).
    void* dataBuffer() { return data.data(); }

    // Appends the image as a new packet to the native data file `file` (made when missing):
    // the installed writer's status, 256 when none is installed.
    virtual statusT saveNativeRecord(const fileT& file);
    // Runs `write` with the frames a save writes in the image's data: those shown, unless they
    // are computed from stored ones, which are put in their place meanwhile.
    virtual statusT withSavedFrames(const std::function<statusT()>& write) { return write(); }
    // Whether the header of the packet shown may be written back into its file: a packet of the
    // program's own file whose header was read or saved whole.
    virtual bool isHeaderWritable() const;
    // Whether reading a data block resets the drift correction and drops its corrected planes.
    virtual bool recomputesCorrectionAfterLoad() const { return true; }
    // What the native file layer installs: appends an image as a packet to a file.
    static std::function<statusT(SeqImageOnDisk*, const fileT&)>& nativeRecordWriter();

    // ---- the external F0 image ----
    // The user picks an F0 image in the file panel (through the installed chooser; 257 when
    // cancelled, 270 without a chooser); the first packet chosen becomes the F0 image.
    statusT chooseF0Image() override;
    // Opens the packet as a document through the installed opener and makes it the F0 image:
    // used as it is when it has the sequence's pixel layout (isSameFormat), else conformed first.
    // The old F0 image is deleted only once the new one is in hand; a failure to open or conform
    // is returned and keeps the old one. An opener that gives no image: 0, nothing changes. 256
    // without an installed opener.
    statusT setF0Image(PacketLocation* location);
    // Replaces `*place` (an opened F0 image, owned) by a new one-frame image of the sequence's
    // pixel layout whose pixels take the F0 image's values at the same image positions (its
    // current frame and z slice, channel by channel), truncated and kept within the pixel type's
    // range; a position outside every sub-region of the F0 image gives 0. The new image is marked
    // loaded, shown raw (display mode 0) in a window titled by the F0 image's data ID. 0; 256 for
    // no image or a sparse sequence; the set-up's status (-108), `*place` then unchanged.
    statusT conformF0Image(std::unique_ptr<SeqImage>* place);
    // The F0 image changed: with the sequence's window open and its data loaded the plots get
    // 31052, the time courses become stale and a ratio display (mode 3) is rendered again.
    void refreshAfterF0Change();
    // The F0 image's window shows while the ratio settings use it and its data are loaded (its
    // title then ends in "[Fbase of <data ID>]"); it hides otherwise.
    void updateF0Window() override;
    // The F0 image the sequence owns, or null.
    SeqImage* ownedF0Image() const { return f0Owned_.get(); }
    // The F0 notices the sequence takes from its window (first argument: an image's address):
    // 31039 naming the F0 image forgets it without deleting it; 31040 and 31059 naming it
    // refresh after the change; 31059 naming the sequence redraws its view.
    void f0ImageNotice(int64_t code, int64_t image);
    // What the application installs: opens a packet as a document, handing the image back to the
    // caller, who owns it (null: the packet made no image).
    static std::function<statusT(PacketLocation*, std::unique_ptr<SeqImage>*)>& f0PacketOpener();
    // What the window layer installs: the file panel that chooses an F0 image for the sequence,
    // appending the chosen packet to `chosen`; 0, or 257 when cancelled.
    static std::function<statusT(SeqImageOffline*, std::unique_ptr<PacketLocation>* chosen)>& f0Chooser();
    // What the window layer installs: shows or hides an image's open window.
    static std::function<void(SeqImageOnDisk*, bool visible)>& windowVisibility();
    // What the window layer installs: whether an image has an open window.
    static std::function<bool(SeqImageOnDisk*)>& hasOpenWindow();

    // The tracers' answer; when that finds the image not in use, it is in use while its
    // reference image has a window (listed in its Window submenu as "full image ...", so it
    // sets `dependentsOpen` too).
    bool isActive(bool* dependentsOpen) override;

    // ---- where the F0 and reference images lie, kept in the parameter file ----
    // Block 10: the low 32 bits of the F0 image's packet position and an alias record of its
    // data file; 17 the same as a 64-bit position and bookmark data (the file's path); 21 the
    // reference image's packet position and bookmark data.
    static constexpr uint32_t kF0AliasEntry = 10, kF0BookmarkEntry = 17, kReferenceBookmarkEntry = 21;
    // Whether a parameter file has anything to keep: the sequence's entries, or an F0 or
    // reference image read from a file.
    bool hasExternalParams() override;
    // The sequence's entries, then, when the F0 image was read from a file, its blocks 17 and
    // 10 (10 only when an alias of the file can be made), then block 21 when the reference
    // image was. The first failing write's status.
    statusT writeElements(fileT* f) override;
    // Applies blocks 10, 17 and 21 (any other goes to the sequence). A block too short for its
    // position: 256. A bookmark that names no file is passed over (0, nothing changes); an alias
    // that cannot be resolved gives its error. Otherwise the F0 image is set from the packet
    // named (its status), or the reference image reads it (its status).
    statusT readElement(const ExternalPrefFile& pf, size_t index) override;
    // "external F0 iamage file" for 10, "reference image file" for 17 and 21, else the
    // sequence's name.
    QString elementName(int32_t id) override;
    // Writes block `id` (17 or 21) for `image`: its packet position and the bookmark data of its
    // data file. Nothing (0) for an image that holds no file's data; else the write's status.
    static statusT writeFileBookmark(fileT* f, BioImage& image, uint32_t id);

    // ---- the reference image ----
    // The sequence's reference image (made on first use; a reference image has none of its own).
    RefImage* referenceImage();
    // The one made so far, or null.
    RefImage* referenceImageIfMade() const { return refImage_.get(); }

    // ---- option-menu items of file-backed sequences ----
    // Whether item `tag` is enabled: 4039 with 2 or more frames; 4044, 4072 to 4075 always (4073
    // not in display modes 2, 4, 7 and 12); 4076 with 3 or more channels (the channel count less
    // one is 2 or more); 4096 with 2 or more
    // regular frames or z slices. False for a tag these rules leave to the image's menus.
    bool offlineOptionEnabled(int64_t tag, bool* enabled) const;
    // The stored frames less the leading extra frames and, for two-channel images, the first and
    // last F2 frames.
    int64_t regularFrameCount() const;

private:
    std::unique_ptr<SeqImage> f0Owned_;
    // Its image document part, taken while it lives: its going names that address.
    BioImage* f0OwnedBase_ = nullptr;
    std::unique_ptr<RefImage> refImage_;
    void keepF0Image(std::unique_ptr<SeqImage> made);
};

class SeqImageOffline::RefImage : public SeqImageOffline {
public:
    explicit RefImage(SeqImageOffline* owner);
    ~RefImage() override;

    // The sequence that holds it.
    SeqImageOffline* owner;

    // The user picks a packet of an image file (starting in the folder of the owner's data
    // file) and it is read into the reference image with its data: the read's status, 257 when
    // the panel is cancelled, 270 without a panel.
    statusT openReferenceImage();
    // What the window layer installs: the file panel of reference images, starting in `folder`,
    // appending the chosen packet to `chosen`; 0, or 257 when cancelled.
    static std::function<statusT(const QString& folder, std::unique_ptr<PacketLocation>* chosen)>& chooser();

    // Option commands (31030 and its validation 31029, the code in the first word): a ROI option
    // goes to the owner's window, whose ROIs it edits; 31036 redraws this image. Anything else as
    // for any image (270 for the option commands, which the window runs itself).
    statusT doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer) override;
    // The keys act on the owner's ROIs.
    bool keyDown(uint64_t modifiers, char16_t key) override;
    // Whether the picture came from a file of its own: false when it is the owner's own packet
    // (same file, same packet position), else whether its data were read.
    bool isLoadedFromFile() const;
    // "[<file name>]" of the picture's data file.
    QString referenceTitle() const;
    // No longer used: its data dropped and its window hidden.
    void putAway();
    // Whether its window shows where the owner's scan line lies: the owner takes F0 from a line
    // band (ratio F0 mode 2), as line scans do.
    bool wantsLineScanKnob() const;
};

class SeqImageOfflineHeaderInResource : public SeqImageOffline {
public:
    SeqImageOfflineHeaderInResource() : SeqImageOffline(1) {}
    ~SeqImageOfflineHeaderInResource() override;

    // The data file is foreign: the save marks the image as a native record for its duration,
    // and the mark is as before afterwards whatever the save answered.
    statusT saveNativeRecord(const fileT& file) override;
    // The file is another program's: it counts as written back into while its data are loaded,
    // so that nothing of the program's own is appended to it.
    bool isHeaderWritable() const override { return dataLoaded; }
    // The drift correction stays as it was when data are read.
    bool recomputesCorrectionAfterLoad() const override { return false; }
};
