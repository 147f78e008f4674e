#pragma once
// AdMeta: the record browser window of an A/D packet data file. It shows one overlay of the
// file's record tree at a time and lists the whole tree in an outline (AdMetaBrowser). The tree
// (AdMetaT: overlays of groups of records) is stored beside the data file in its record index
// file ("<data file name>.meta"), or, when there is none, built by scanning the data file on a
// global dispatch queue, one overlay per packet.
//
// The scan: while it runs the tree is the worker's (the browser refuses to rebuild and the
// window does not move between overlays); when it ends the main thread rebuilds the browser
// and shows the overlay of the packet asked for. Destroying the window stops the scan and
// waits for the worker.

#include "ephys/windows/view/AdDialogPlus.h"
#include "ui/MyDataBrowser.h"
#include "core/listT.h"
#include "platform/dispatch/qvDispatch.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class AdMeta;

// The blinking of the scan's loading indicator `elapsedSec` seconds after the scan began: -1
// while it is left as it is (the first 4 s), then 1 shown in even and 0 hidden in odd
// half-seconds.
int adMetaLoadingIndicatorState(double elapsedSec);

// One row of the record browser: an overlay, a group or a record of the tree.
struct AdMetaRec {
    int32_t overlay = 0;
    int32_t group = -1;      // -1 on an overlay row
    int32_t record = -1;     // -1 on overlay and group rows
    AdMultiT* overlayPtr = nullptr;
    AdMeanT* groupPtr = nullptr;
    AdDialog* recordPtr = nullptr;
    int64_t parent = 0;      // row id of the parent row; 0 at the top level
};

// The overlays of a data file.
class AdMetaT : public linkListT<AdMultiT> {
public:
    AdMetaT() = default;
    // The list deletes its overlays (their groups and records with them).
    ~AdMetaT() override;

    // A new overlay holding one group with a copy of the record (or a copy of the group).
    statusT appendRecordAsOverlay(AdDialog& record);
    statusT appendGroupAsOverlay(const AdMeanT& group);
    // Appends one overlay per packet of the scratch record's file, whose fork is open, from the
    // first packet on, until the end of the file, a failed read or `stop` (may be null). The
    // status that ended the walk (261 at the end of the file). `eachPass` (may be empty) runs
    // once per packet read.
    statusT scanPackets(AdDialog& scratch, const std::atomic<bool>* stop, const std::function<void()>& eachPass = {});
    // Marks the node a browser row stands for, for deleteMarked.
    void markItem(const AdMetaRec& row);
    // Deletes the marked records, groups and overlays, and every group and overlay that lost
    // its last member.
    void deleteMarked();
    void clear() { deleteAll(); }
    // True when a scan would rebuild exactly this tree (every overlay one record at most).
    bool isTrivial() const;
};

// The outline of the record browser.
class AdMetaBrowser : public MyDataBrowser {
public:
    // Column properties: name, comment, time, timing.
    enum Column : uint32_t { kName = 1000, kComment = 1001, kTime = 1002, kTiming = 1003 };

    AdMeta* owner;
    listT<AdMetaRec> rows{0, 1000};

    explicit AdMetaBrowser(AdMeta* o) : owner(o) {}
    ~AdMetaBrowser() override;

    // Rebuilds the rows from the tree; 256 (nothing changed) while the scan runs.
    statusT rebuild();
    // 0-based row index of (overlay, group, record), or -1.
    int64_t rowOf(int32_t overlay, int32_t group, int32_t record) const;
    // The record a row (0-based) stands for: a record row's record, a group's first record, an
    // overlay's first group's first record.
    AdDialog* recordOf(int64_t row) const;
    const AdMetaRec* rowByID(uint64_t id) const;

    int64_t itemData(uint64_t itemID, uint32_t property, QVariant* value, bool set) override;
    void itemSelected(uint64_t itemID) override;
    void itemDoubleClicked(uint64_t itemID) override;
    // Rows dragged out: the pasteboard type "meta" carries the owner window's reference (this
    // process's id and the window's key, never an address) and each row's overlay, group and
    // record indices.
    bool addDragItems(const listT<unsigned long>& itemIDs, PasteboardNS* pasteboard) override;
    // Rows dropped on a row (itemID) or on empty space (0): copied into this window's tree, moved
    // within one window. Refused while the scan runs, for data of another process or of a closed
    // window, and for rows that no longer exist.
    // With the Option key held a drop on a row distributes the rows over the overlays from the
    // target's on (receiveRows with `distribute`).
    bool receiveDrag(PasteboardNS* pasteboard, uint64_t itemID, int64_t childIndex) override;
    bool receiveRows(PasteboardNS* pasteboard, uint64_t itemID, bool distribute);
    // The status of the last drop (0, 256 refused, 270 a dragged row that cannot go there).
    statusT lastDropStatus = 0;
    void containerOpened(uint64_t itemID) override;
    void containerClosed(uint64_t itemID) override;

    // The records of the selected rows, from the last selected row to the first: an overlay row
    // gives every record of its groups, a group row its records; each record once.
    std::vector<AdDialog*> selectedRecords();
    // Context-menu items (tags): 0 "dismiss" splits the one selected overlay or group, 1 Igor Pro
    // export of the window, 2 of each selected record, 3 the window's text export, 4 text, 5 Igor
    // binary and 6 ABF export of the selected records.
    enum MenuItem : int64_t { kDismiss = 0, kIgor = 1, kIgorSelected = 2, kText = 3, kTextSelected = 4,
                              kIgorBinary = 5, kAbf = 6 };
    bool buildContextualMenu(bool testOnly, menuT* menu) override;
    bool menuCommand(int64_t tag) override;
    // The status of the last chosen context-menu item (also shown to the user).
    statusT lastMenuStatus = 0;
    // "dismiss": a group's records after its first become groups of their own (new overlays
    // when the group is its overlay's only one); an overlay's groups after its first become
    // overlays of their own. 270 unless the row is an overlay or group row.
    statusT dismissRow(uint64_t itemID);

private:
    bool handsChildren(uint64_t id) const;
};

class AdMeta : public AdDialogMultiSweep {
public:
    // The record browser object of the window.
    class BrowserT : public AdDialog::VirtualBrowser {
    public:
        explicit BrowserT(AdMeta* owner);
        ~BrowserT() override;
        int64_t rebuild() override;
        void show() override;
        AdMetaBrowser browser;
    };

    static constexpr const char* kNibName = "AdMetaWindowController";

    std::atomic<bool> scanning{false};
    std::atomic<bool> stopScan{false};
    // Counts the scans started or stopped on the main thread, so that the end of a scan that was
    // stopped or replaced meanwhile is not taken for the end of the current one.
    uint64_t scanGeneration_ = 0;
    // Set by a scan that read the whole file (not stopped), before its end reaches the main thread.
    std::atomic<bool> scanCompleted_{false};
    // An index file beside the data file could not be read (its data file renamed with it, the
    // file cut short): the tree is the scan's, and saving a trivial tree leaves that file be.
    bool indexUnread_ = false;
    int32_t columnWidths[3] = {-1, -1, -1};
    int64_t currentOverlay = 0;
    int32_t selectedGroup = -1;
    int32_t selectedRecord = -1;
    int64_t currentRow = 0;
    AdMetaT tree;
    bool shownOverlayStale = true;
    bool recordShown = false;

    AdMeta();
    ~AdMeta() override;

    BrowserT* metaBrowser() const { return static_cast<BrowserT*>(drawer); }
    // Cleared when the window goes: work queued for the main thread checks it first.
    std::shared_ptr<std::atomic<bool>> aliveFlag() const { return alive_; }

    // Opens the window ("AdMetaWindowController") and its side panels. 0 or a status.
    int64_t createWindow();
    int64_t openWindow() { return createWindow(); }
    // Replaces the tree by the index file's and loads every record it names. 0; 256 (no file,
    // bad version, a group of records with different interval steps); 257; 260; or the file
    // system's status. What was appended before a failure stays.
    statusT readMetaFile(fileT& indexFile);
    statusT writeMetaFile(fileT& indexFile);
    // Writes the index file, or deletes it when the tree is trivial.
    statusT saveMetaFile();
    // Empties the tree and starts the background scan of the data file. 0 when it started, 256
    // when the reference names no file, else the file system's status.
    statusT scanDataFile(fileT& dataFile);
    // Waits until a running scan has ended and its results reached the window (tests, quit).
    void waitForScan();
    // The window's loading indicator ("loadingPacketList"), shown while a long scan runs.
    void setLoadingShown(bool shown);
    bool isLoadingShown();

    // Moves the current overlay: mode 0 first, 2 last, 1 the overlay holding the window's
    // packet; then `step` overlays on. 256 when the packet is in no overlay, 261 past the end.
    statusT seekOverlay(int mode, int64_t step);
    // Shows the current overlay: copies its groups into the window, loads its records when
    // `load`, redraws when `redraw`.
    void showCurrentOverlay(bool redraw, bool load);
    void updateRecordDisplay(bool redraw, bool load) { showCurrentOverlay(redraw, load); }
    // Finds and shows the overlay holding the window's packet (1, 0, 0); 0, or 256 when the tree
    // is empty. While a scan runs the request waits for its end.
    statusT selectRecordAtPosition(int whence, int step, int flag);
    // Writes the window's settings back into the shown overlay's first record.
    void commitShownRecord();
    // A comment typed into the record list for `record`: when the window shows that record's
    // settings, it takes the comment too, since leaving the overlay writes them back into it.
    void takeEditedComment(const AdDialog& record);
    void takeOverlayNumber();

    int64_t doCommand(messageT* msg) override;
    bool action(int64_t tag) override;
    // Export menu items this window adds (commands 30013/30014).
    enum ExportItem : int64_t { kExportIgorSelected = 1002, kExportTextSelected = 1003, kExportIgorBinary = 1004,
                                kExportAbf = 1005 };
    // Exports of the browser's selected records: each loaded, sent to Igor Pro and released, the
    // first failure ending the loop; and the save panels of the text, Igor binary and ABF
    // exports (257 after Cancel).
    statusT exportSelectedToIgor();
    statusT exportTextFiles();
    statusT exportIgorBinaryFiles();
    statusT exportABFFile();
    // Commands 30013 (the Export menu is built: the items above are added) and 30014 (one of
    // them chosen); *handled false for anything else.
    int64_t exportMenuCommand(messageT* msg, bool* handled);
    statusT readSweep(int64_t whence, int step, int flag) override;
    statusT readSweepKeepingSettings(int64_t whence, int step, int flag) override;
    // The record layer's packet reads step through the overlays instead of the file's packets,
    // so that a generic read on this window (seek by data ID, log and go on) lands on an
    // overlay: `whence` 0 first, 1 the one holding the window's packet, 2 last; `count`
    // overlays on. 256 while the scan runs or when the packet is in no overlay, 261 past the
    // end. The header buffer is not written.
    statusT readPacket(int whence, int64_t count, bool forkIsOpen, uint8_t* header) override;
    statusT readFromFile(int whence, int64_t count, bool forkIsOpen) override;
    // Moves to the overlay and shows it without loading or redrawing.
    statusT readOverlayPacket(int whence, int64_t count);
    // Moves to the overlay and loads it, the window's display and peak settings following the
    // overlay's first record whatever the keep-on-read settings say.
    statusT readOverlayFromFile(int whence, int64_t count, bool forkIsOpen);
    void updateLegend(bool rerender) override;
    // The window owns itself: its close box and the quit delete it.
    void requestClose() override;
    void closeAtQuit() override { delete this; }

    bool isTraceListed(const SweepParam& t) const override;
    bool isTraceDimmed(const SweepParam& t) const override;
    bool selectsSingleSweeps() const override;

private:
    void scanEnded();
    // Stops a running scan and waits for its worker (what it appended stays).
    void stopScanAndWait();
    // The overlay whose first record the window's settings came from (the tree's node), so
    // that edits go back to the overlay left even after the current index has moved on.
    AdMultiT* shownOverlay_ = nullptr;
    bool isInTree(const AdMultiT* overlay) const;
    dispatch_group_t scanGroup_;
    bool selectWhenScanned_ = false;
    int64_t positionToSelect_ = -1;   // the packet position asked for while the scan ran
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    // The record a running (or just finished) scan reads into; released on the main thread.
    std::unique_ptr<AdDialog> scanScratch_;
};
