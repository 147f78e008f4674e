#pragma once
// The spike-timing window: an outline browser of spike-timing sums (SpikeTimingBrowser) with
// its settings panel, opened for a ".spike" file or on a copy of another browser's rows.
//
// Controls by tag: 100 the outline; numeric fields 1602 bin width (ms), 1603 half range (ms),
// 1604 row height (points), 1607 minimum inter-spike interval (ms) (frames for rows that count
// frames, which their captions then say), 1608 threshold of the
// asymmetry column (percent); 1606 test method pop-up (item tags 1 none, 2..5 methods 1..4);
// check boxes 1609 decade bins, 1610 row order, 1605 timed save every 3 minutes.
//
// Status codes: 0; 256 for a damaged file or a refused save; 257 Save As cancelled; the file
// system's status when the file cannot be read.

#include <cstdint>
#include <functional>

#include <QString>
#include <QUrl>

#include "ui/MyDataBrowser.h"
#include "ui/dialogT.h"
#include "core/fileT.h"
#include "core/qvStatus.h"
#include "events/spikeTiming.h"

class QMenu;
class QHBoxLayout;
class QObject;
// The row of spike-timing settings (bin, range, minimum interval, test, log bins, order, row
// height, asymmetry, and the auto-save switch where the window saves), each control tagged and
// sending its action to `target`.
QHBoxLayout* spikeTimingSettingsRow(QObject* target, bool autoSave);

class SpikeTimingDialog;

class SpikeTimingBrowser : public MyDataBrowser {
    SpikeTimingSumListT ownSums_; // the rows of a browser that holds its own

public:
    // Outline columns by property.
    enum Column : uint32_t {
        kLabel = 101,
        kCorrelogram = 102,
        kSynchrony = 103,
        kAsymmetry = 104,
        kIntervals = 105,
        kCoincidence = 200
    };

    int32_t editable;
    SpikeTimingSumListT& sums; // the rows: the browser's own, or those of whoever made them
    fileT file;
    QString defaultFileName = QStringLiteral("untitled.spike"); // Save As's proposal without a file
    windowT* host = nullptr; // the window whose panel holds the settings (not owned)

    explicit SpikeTimingBrowser(int32_t editable);
    // A browser of sums another object owns and keeps alive as long as the browser.
    SpikeTimingBrowser(int32_t editable, SpikeTimingSumListT& shown);
    SpikeTimingBrowser(const SpikeTimingBrowser&) = delete;
    SpikeTimingBrowser& operator=(const SpikeTimingBrowser&) = delete;
    ~SpikeTimingBrowser() override;

    // Binds the outline with `outlineTag` in the host's window, adds the columns and sets up the
    // panel fields (a bin width that is not positive shows 5.0, a range below 1 shows 100).
    void setupControls(windowT* host, int64_t outlineTag, int32_t rangeMs, float binMs, float minIntervalMs);
    // 1 when the panel control was handled, else 0.
    int controlChanged(int64_t tag);
    // Sorts the sums by the row order and rebuilds the rows (expanded sums stay expanded); the
    // captions then name the rows' time unit (showTimeUnit).
    void rebuildOutline();
    // Whether the rows' times count frames (an image's frames without times): the panel's
    // times, the intervals column and the reports are then in frames, not milliseconds. A drop
    // of rows of the other unit is refused.
    bool countsFrames() const;
    // The captions of the panel's time fields and of the intervals column: "(ms)", or "(frame)"
    // when the rows count frames.
    void showTimeUnit();
    // The unit of a row id ((sum index << 16) | 1 the sum, | (2 + k) its child k), or null.
    SpikeTimingUnit* itemAtID(int64_t id, SpikeTimingSum** sumOut) const;

    // Window commands: 30005/30006 Save, 30007/30008 Save As, 30019/30020 Igor export of the
    // selected rows, 30030/30031 Copy, 30046/30047 Select All; 270 for the rest.
    int64_t handleCommand(messageT* msg);
    // Header and one line per row (the selected sums, else every sum when ids is empty).
    QString copyText(const listT<unsigned long>* ids) const;
    statusT save();
    // The selected rows (children included) to Igor Pro in one hand-over, each as its
    // correlogram and significant bins under "<file>_<label>_<bin ms>_<half range ms>" with the
    // panel's settings. 256 without a selection, else the hand-over's status.
    statusT exportSelectionToIgor();

    // The settings as the panel holds them, in seconds.
    struct Settings {
        int logScale = 0;
        double range[2] = {-0.1, 0.1};
        int testMethod = 0;
        double binWidth = 0.005;
        double minInterval = 0;
        double threshold = 10;
    };
    Settings settings() const;

    // The save panel used by Save As: 0 with the chosen URL, 257 cancelled (tests set it).
    static std::function<statusT(const QString& proposedName, QUrl* chosen)>& savePanel();

    // ---- MyDataBrowser ----
    int64_t itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set) override;
    bool drawItem(bool askOnly, uint64_t itemID, uint32_t property, uint32_t itemState,
                  rectT<double>* frame) override;
    void containerOpened(uint64_t itemID) override;
    void containerClosed(uint64_t itemID) override;
    // Delete or Backspace in an editable browser: after "remove the selected item(s)?" is
    // confirmed, the selected sums and children go (a sum left with one child becomes that
    // child). True when rows were removed.
    bool deleteSelectedItems() override;
    // Select All selects every row, children included.
    bool canSelectAll(int64_t = 0, int64_t = 0) override { return true; }
    // Dragging rows: the "spiking" item (this process, this browser's key, the row identifiers)
    // and the rows' copy text. Dropping them (editable browsers only): onto the root a sum comes
    // as a copy and a child becomes a sum of its own; onto a sum they join its children (a sum
    // without children first gets its own unit as its first child). Rows from this browser move,
    // rows from another are copied; rows from another process or a browser that is gone are
    // refused.
    bool addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard) override;
    bool receiveDrag(PasteboardNS* pasteboard, uint64_t itemID, int64_t childIndex) override;
    // The contextual menu of the outline (its items carry their tags as data): 995 deselect all,
    // 996 select all, 998 copy (the outline as a picture), 999 a new spike cross-correlation
    // viewer on a copy of the rows, 1000 save, 1001 save as, 1002 the selected rows to Igor Pro,
    // 1005 the selected sum's spike trains to R, 1006 the correlation reports to the clipboard,
    // 1004 delete; each enabled by the rules of its command.
    void buildMenu(QMenu* menu);
    // Runs an item of that menu; false for a tag it does not have.
    bool menuCommand(int64_t tag) override;
    // The report text (text(3)) of the selected rows, or of every row when none is selected.
    QString correlationReports();
    // The viewer item 999 opens (it belongs to its window).
    SpikeTimingDialog* openCopyViewer();
    // "<process id> <key>" naming this browser on a pasteboard.
    QByteArray pasteboardReference() const;
    static SpikeTimingBrowser* fromPasteboardReference(const QByteArray& reference);
    static constexpr const char* kDragType = "spiking";

private:
    uint64_t registryKey_ = 0;
    bool dropOne(SpikeTimingBrowser* source, int64_t id, int64_t targetId, bool* first);
    void registerBrowser();
};

class SpikeTimingDialog : public dialogT {
    bool released_ = false;

public:
    static constexpr const char* kNibName = "SpikeTimingNS";
    static constexpr int64_t kOutlineTag = 100;
    // Registers the window "SpikeTimingNS" (the panel in one row above the outline) once.
    static void registerNib();

    SpikeTimingBrowser browser{1};

    SpikeTimingDialog();
    ~SpikeTimingDialog() override;

    // Creates and shows the window with the panel's first values. 0, or 256 without a window.
    int64_t openWindow(int32_t rangeMs, float binMs, float minIntervalMs);
    // Reads a ".spike" file into the browser and opens the window titled with the file name.
    statusT openFile(const fileT& location);

    void requestClose() override;
    bool hasOwnClose() override;
    // Closed by the quit, which asks nothing and closes windows without their Close, the window
    // still goes with its object: it owns itself.
    void close() override;
    void idle() override;
    int64_t doCommand(messageT* msg) override;
    bool action(int64_t tag) override;
};
