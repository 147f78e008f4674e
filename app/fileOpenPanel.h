#pragma once
// The file open panel of the program: the platform's open panel with an accessory that lists
// the packets (stored records) of the selected file, so that single records of a multi-record
// data file can be opened, and an open-as-stack check box. The packet list is built on a global
// queue while the panel runs and shown as it grows.

#include "ephys/data/PacketLocation.h"
#include "core/qvStatus.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class fileT;
class QFileDialog;
class QTableWidget;
class QCheckBox;
class QLabel;
class QTimer;

// (the item's file, 1 for a file and 0 for a folder, its Mac type, its creator) -> enabled.
using FileFilterFn = bool (*)(fileT* file, int isFile, uint32_t type, uint32_t creator);
// (the header of a packet) -> shown.
using PacketFilterFn = bool (*)(const void* header);

// One packet as the packet list's reader hands it over.
struct PacketListEntry {
    int64_t position = 0;           // the packet's position in its file
    const void* header = nullptr;   // the packet's header as read (for the packet filter)
    QString dataID;                 // the record's data ID; its first 10 characters are shown
    int64_t recordUnixSec = 0;      // the record time, seconds since 1970
    QString comment;                // the record's comment
    QString text;                   // the row's text as the record formats it; empty: packetRowText
};
// The text of a packet row: the data ID (first 10 characters), the record time as local
// "HH:MM:SS" and the comment, separated by blanks, cut to 127 characters.
QString packetRowText(const PacketListEntry& entry);

// Reads the packets of a data file: calls `row` with each packet, in file order, until it
// answers false or the file ends; stops early when `abort` is set. False when the file holds
// no packet it can read. The experiment data files install it; without one every list is empty.
using PacketListReader = std::function<bool(const QString& path, const std::function<bool(const PacketListEntry&)>& row,
                                            const std::atomic<bool>& abort)>;
void setPacketListReader(PacketListReader reader);

// Runs the panel. The choices are appended to `list` as new requests. 0 confirmed, 257
// cancelled. `single`: one file only. `openAsStack` (may be null): the check box's answer, which
// is offered only when the place is given. `message` (UTF-8, may be null), `startFolder` (may be
// empty).
statusT runFileOpenPanel(std::vector<std::unique_ptr<PacketLocation>>* list, bool single, FileFilterFn fileFilter,
                         PacketFilterFn packetFilter, bool* openAsStack, const char* message, const QUrl& startFolder);

// The program's save panel for a file an export writes: `proposedName` in the name field,
// `message` above it. The chosen path, or empty for Cancel.
QString runSavePanel(const QString& proposedName, const QString& message);

// One row of the packet list.
struct PacketRow {
    int64_t position = 0;
    QString text;   // at most 127 characters
};

// The accessory: the packet table and the check box, and the list build.
class QVRNFileOpenPanel {
public:
    explicit QVRNFileOpenPanel(QFileDialog* panel);
    ~QVRNFileOpenPanel();

    QFileDialog* panel;
    QTableWidget* tableview = nullptr;
    QCheckBox* openAsStackButton = nullptr;
    // The panel's message, shown above the packet table.
    QLabel* messageLabel = nullptr;
    FileFilterFn fileFilterCallback = nullptr;
    PacketFilterFn packetFilterCallback = nullptr;

    // The selection changed: stops a running build, empties the list and starts a new one.
    // With a file selected, the message becomes the FluoView hint or "" (the caller's goes).
    void panelSelectionDidChange(const QString& path);
    void setMessage(const QString& text);
    QString message() const;
    // Every 0.1 s while the panel runs: reloads the table when the build finished, and while it
    // runs as long as the rows fit the table.
    void periodicAction();
    // Stops a running build and waits for its end.
    void waitAbort();
    // Before the results are collected: the accessory goes, the timer stops, a build stops.
    void finish();
    std::vector<PacketRow> rows() const;
    std::vector<int> selectedRows() const;
    bool buildRunning() const { return creating_.load(); }
    // The file whose packets the list holds ("" when none): the rows' positions belong to it.
    QString listedPath() const { return listedPath_; }
    // Whether the panel enables an item (the file filter, or every item without one).
    bool shouldEnable(const QString& path) const;

private:
    void reloadTable();

    mutable std::mutex lock_;
    std::vector<PacketRow> list_;
    std::atomic<bool> abort_{false}, complete_{false}, creating_{false};
    QString listedPath_;
    QTimer* timer_ = nullptr;
};
