#pragma once
// ConfiguredImage: an image sequence whose planes are copied from planes of other image files.
// The layout (counts, intervals and a tree of elements, one per index path frame / channel /
// sub-rectangle / z slice) is held by the document's ConfiguredImageNS; the frames are assembled
// from it whenever packet 0 is read, and the layout is saved in a ".cimg" file together with
// the document's own image parameters.
//
// Nothing here touches a window: the configuration window, the save panel and the opener that
// reads foreign files are reached through ConfiguredImage::hooks(), which the window layer and
// the application install.

#include "sequence/core/SeqImageOffline.h"
#include "core/taggedBlock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class ConfiguredImage;
class ConfiguredImageNS;
class ExternalPrefFile;
class QObject;

// Which plane of a source image an element names; all indexes 0-based.
struct BioImageElement {
    int32_t seg = 0;      // segment (packet) of the source; carried and shown only
    int64_t fr = 0;
    int64_t chan = 0;
    int64_t subrect = 0;
    int64_t z = 0;

    // The element-location text "1 seg fr chan subrect z]" (version 1).
    QString locationText() const;
    // Reads a location text. Empty text: seg 0 and the four indexes -1, false. Otherwise six
    // numbers (version first); with `clamp` a negative version or number counts as 0 (a negative
    // version also sets seg to 0 and fails). A version below 1, or a missing number, fails; the
    // fields read before it keep their values. True when all six were read.
    bool readLocationText(const QString& text, bool clamp);
};

// Read position in a stored block; every read is checked against the end.
struct ConfiguredImageCursor {
    const uint8_t* bytes = nullptr;
    size_t size = 0;
    size_t pos = 0;
    bool take(void* out, size_t n);
    size_t left() const { return pos <= size ? size - pos : 0; }
};

// One node of the element tree: which source file, which packet of it and which plane.
class ConfiguredImageElement {
public:
    ConfiguredImageElement() = default;
    ConfiguredImageElement(const ConfiguredImageElement&) = delete;
    ConfiguredImageElement& operator=(const ConfiguredImageElement&) = delete;

    QUrl url;                  // the source image file (empty: none)
    QByteArray bookmark;       // how to find the source again from the configured-image file
    QString dataid;            // shown to the user
    int64_t fpos = 0;          // packet position of the source record
    BioImageElement bitem;
    int32_t level = 0;         // 0 root, 1 frame, 2 channel, 3 sub-rectangle, 4 z slice
    std::vector<std::unique_ptr<ConfiguredImageElement>> child;
    bool hasChildArray = false;
    ConfiguredImageNS* configuredImage = nullptr;   // not owned
    ConfiguredImageElement* parent = nullptr;       // not owned; null for the root
    bool isKey = false;        // gives the configured image its image parameters
    bool isRoiKey = false;     // gives sub-rectangle bitem.subrect its rectangle

    // Sets owner, parent and level, then makes the node hold exactly n[level] children (extra
    // ones dropped from the end, missing ones appended) and does the same for every child.
    // Existing nodes keep their contents.
    void setup(ConfiguredImageNS* owner, ConfiguredImageElement* parentElement, int32_t layerDepth);
    // Whether the outline shows this node's data ID: level 4; else when no level from this
    // node's children down to the z slices branches.
    bool isDataidMeaningful() const;
    // Depth-first searches (a node before its children); null when none.
    ConfiguredImageElement* keyElement();
    ConfiguredImageElement* roiKeyElement(int64_t subrectIndex);
    // Finds the source when `url` is not reachable: through the bookmark relative to the
    // configured-image file, else by name in that file's folder tree (url becomes empty when
    // both fail). Then the record's file becomes `url` alone and `location` (may be null) the
    // url with the packet position.
    void setURLandFpos(BioImage* record, class PacketLocation* location);

    // The element record (tag 5101) appended to `block`; the bookmark is made anew relative to
    // `targetURL`. The status of the children (0).
    statusT flatten(taggedBlockT& block, const QUrl& targetURL);
    // Reads an element record at the cursor and moves the cursor past it. 256 another tag, 270
    // another version, 260 a record that is cut short or nested too deep.
    statusT deflatten(ConfiguredImageCursor& cursor);
};

// One dropped thing of the configuration window's outline: what a pasteboard item carries.
struct ConfiguredImageDropItem {
    QUrl url;              // ".ElOpInfo.url" (empty: none)
    QString fposText;      // ".ElOpInfo.fpos"
    QString dataid;        // ".ElOpInfo.dataid"
    QString elementLoc;    // ".BioImageInfo.elementLoc"
};

// The layout of a configured image and the data source of its configuration window.
class ConfiguredImageNS {
public:
    // initWithConfiguredImage: the counts from the preferences "ConfiguredImageFrN",
    // "ConfiguredImageChanN", "ConfiguredImageSubrectN" and "ConfiguredImageZN" (missing keys
    // stored as 0; a value below 2 counts as 1; counts naming more than kMaxTypedPlanes planes
    // give one of each), then the tree. Intervals 0.
    explicit ConfiguredImageNS(ConfiguredImage* document);
    ~ConfiguredImageNS();
    ConfiguredImageNS(const ConfiguredImageNS&) = delete;
    ConfiguredImageNS& operator=(const ConfiguredImageNS&) = delete;

    int32_t n[5] = {1, 1, 1, 1, 0};
    double frameIntervalMsec = 0;
    double zIntervalUm = 0;
    std::unique_ptr<ConfiguredImageElement> root;
    QObject* winc = nullptr;                // the configuration window's controller (owned)
    ConfiguredImage* parent = nullptr;      // not owned

    int32_t* nArray() { return n; }
    int32_t frN() const { return n[0]; }
    int32_t chanN() const { return n[1]; }
    int32_t subrectN() const { return n[2]; }
    int32_t zN() const { return n[3]; }

    // The most planes (the four counts' product) that counts set here may name.
    static constexpr int64_t kMaxTypedPlanes = int64_t(1) << 20;
    // Sets the four counts (each at least 1) and rebuilds the tree keeping existing paths. Counts
    // naming more than kMaxTypedPlanes planes are refused (false), unless they are the counts
    // the layout has already (a layout read from a file may hold more).
    bool setCounts(int32_t frames, int32_t channels, int32_t subrects, int32_t zSlices);
    void setupTree();
    // The plane element of (f, c, s, z): the deepest node on the path whose level's count is 2
    // or more (the z-slice node when every count is 1). Null for indexes outside the counts.
    ConfiguredImageElement* element(int32_t f, int32_t c, int32_t s, int32_t z);
    ConfiguredImageElement* keyElement();
    ConfiguredImageElement* roiKeyElement(int64_t subrectIndex);
    // The plane elements in outline order (frames, then channels, sub-rectangles, z slices).
    std::vector<ConfiguredImageElement*> planeElements();

    // The configured-image block (tag 5100) into `block`; the root's status.
    statusT flatten(taggedBlockT& block, const QUrl& targetURL);
    // Reads a configured-image block at the cursor (any tag) and moves the cursor past it.
    // 270 another version (counts and tree unchanged); 260 a block cut short, counts below 1,
    // or more planes than the block can hold; else the root's status. The tree is brought to
    // the stored counts afterwards, so every look-up finds its node.
    statusT deflatten(ConfiguredImageCursor& cursor);

    // ---- the outline of the configuration window (item null: the root) ----
    // Children shown under an item: those of the first level below it with two or more nodes
    // (single nodes are looked through); without one 0 for an item and 1 for the root.
    int64_t outlineChildCount(ConfiguredImageElement* item);
    ConfiguredImageElement* outlineChild(int64_t index, ConfiguredImageElement* item);
    bool outlineIsExpandable(ConfiguredImageElement* item);
    // Column "level", "description", "keyElement" or "roiElement"; invalid for any other.
    QVariant outlineValue(const QString& column, ConfiguredImageElement* item);

    // A drop on `target` (null: refused). Fills target (for a group row, the first plane element
    // under it) and the plane elements after it, one per dropped item, passing over the group
    // rows between them (a file name of `fileNames` at the same index stands in for an item
    // without a URL; without items the first file name is taken). The first element filled
    // while the layout has no key becomes the key, and its image's frame interval (above
    // 1 ms) and z interval (2 or more slices, above 1 µm) are handed back to be shown; an
    // element becomes ROI key when its sub-rectangle has none. True when one was filled.
    bool acceptDrop(ConfiguredImageElement* target, const std::vector<ConfiguredImageDropItem>& items,
                    const QStringList& fileNames, std::optional<double>* shownFrameIntervalMsec,
                    std::optional<double>* shownZIntervalUm);
};

class ConfiguredImage : public SeqImageOffline {
public:
    // Made with pixel-type argument 1; the controller reads the counts from the preferences.
    explicit ConfiguredImage(int pixelTypeArgument = 1);
    ~ConfiguredImage() override;

    std::unique_ptr<ConfiguredImageNS> controller;
    bool paramsApplied = false;

    // What the window layer and the application install.
    struct Hooks {
        // Shows the configuration window of the document.
        std::function<void(ConfiguredImage*)> configure;
        // The save panel of Save As.
        std::function<void(ConfiguredImage*)> saveAs;
        // Opens a file through the document opener without a window and hands back its image
        // (the caller owns it). The opener's status.
        std::function<statusT(const QUrl&, int64_t fpos, std::unique_ptr<SeqImageOnDisk>* image)> openWithOpener;
    };
    static Hooks& hooks();

    // ---- commands ----
    // 30005 (validation of Save): 1 with a file, else 0. 30006 Save: with a file the
    // configured-image file written there (its status), else as 30008. 30007: 0. 30008 Save
    // As: the save panel, 0. Others: the inherited handler.
    statusT doMenuCommand(int64_t code, int64_t value1, int64_t value2, int64_t* pointer) override;
    // The contextual menu: with `flag` nothing is added and the answer is true; otherwise
    // "Reconfigure..." (tag 4166) and a separator "-" come first.
    bool addContextMenuItems(bool flag, std::vector<std::pair<QString, int>>* items);
    // Tag 4166 opens the configuration window (true); other tags are not the document's.
    bool doContextMenuCommand(int64_t tag);
    // Opens the configuration window through the installed hook.
    void configure();

    // ---- the configured-image file ----
    // The whole file: the configured-image record (id 5100), then the image parameter record
    // (id 1), then the records of a file-backed sequence. Into any other file (the parameter
    // file of a native packet saved from the document) only the sequence's records go. The
    // first failing write's status.
    statusT writeElements(fileT* f) override;
    // One record of the file: 5100 the layout; 1 (868 bytes or more) the document's own
    // parameters (then paramsApplied); anything else is the file-backed sequence's.
    statusT readElement(const ExternalPrefFile& prefs, size_t index, bool flag);
    using SeqImageOffline::readElement;
    // "configured image file" for 5100, "image parameters" for 1, else the sequence's name.
    QString elementName(int32_t id) override;
    // Reads every record of the document's file through readElement; the first error.
    statusT loadConfiguredImageFile();
    // Reads nothing: a configured image's records are read only when its file is opened.
    statusT loadExternalPrefFile(int id) override;

    // ---- the document ----
    virtual bool hasFile();
    // With a file: writes the configured-image file there (saved to a new file that then
    // replaces the old one). Without one: 0, nothing written.
    virtual statusT saveToOwnFile();
    virtual statusT reserved() { return 0; }
    bool isReadFromFile() { return hasFile(); }
    using SeqImageOffline::isReadFromFile;
    statusT saveToFile() { return saveToOwnFile(); }
    // Drops the file reference (after saving as a native image).
    void detachFromFile();

    // The frame assembly (packet 0 only; 256 for anything else or without a key element).
    statusT readFromFile(int whence, const uint8_t* header, bool flag);
    // Reads packet 0 (the assembly) and, with `show`, opens the window. The assembly's status.
    statusT openPacket(bool show);
    // The opener's road for a ".cimg" file: the file becomes the document's, its records are
    // read, then the frames are assembled and shown. 0 or the first failure.
    statusT openFromURL(const QUrl& url, bool show);
    // The window title: the file name, or "Configured Image" without a file.
    QString configuredTitle();

private:
    // Set while the document writes its own file (its layout and parameter records go there).
    bool writingOwnFile_ = false;
};

// Bytes per pixel of a pixel type as the assembly counts them (0 for an unknown type).
size_t configuredImageBytesPerPixel(int pixelType);
// Converts `count` pixels from a source type to a destination type (both 1-7). Values outside
// the destination's range are held at its nearest end (never wrapped: a 16-bit 300 is an 8-bit
// 255, a signed -1 an unsigned 0); floats truncate toward zero (NaN gives 0).
void configuredImageConvertPixels(void* destination, int destinationType, const void* source, int sourceType,
                                  int64_t count);
