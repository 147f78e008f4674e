#pragma once
// Command records: how menu actions, window notifications, speech commands and broadcasts
// reach a window. A record is a code (30000-31999) and three argument words; the sender builds
// it in its own storage, zeroing the words it does not use, and keeps it alive only for the
// call. The receiver never keeps the address.
//
// Answers are status words: 0 handled (for a validation code: available), 270 not handled,
// anything else a failure of the command. Whether command C is available is asked by sending
// C - 1 with zero arguments (the thumbnail copy is the one pair the other way round: it acts
// with 30032 and validates with 30033).
#include <cstdint>
#include <functional>

#include <QList>
#include <QString>

class PasteboardWriterNS;
class QObject;
class QWidget;
class WindowNS;
class WindowControllerNS;
class windowT;

class BioImage;

// The answer to 31010 (what a window's stored data record is). The sender passes the address
// of one in value1; the window fills the kind it has. A packet location and an image are told
// apart by the kind and never read as one another: the window layer only turns a packet
// location into a pasteboard item, a caller that wants the image reads only an image.
struct DataRecordHandOver {
    enum class Kind { none, packetLocation, image };
    Kind kind = Kind::none;
    void setPacketLocation(const void* location)
    {
        kind = location ? Kind::packetLocation : Kind::none;
        packet_ = location;
        image_ = nullptr;
    }
    void setImage(BioImage* image)
    {
        kind = image ? Kind::image : Kind::none;
        image_ = image;
        packet_ = nullptr;
    }
    // Null unless the record is of that kind.
    const void* packetLocation() const { return kind == Kind::packetLocation ? packet_ : nullptr; }
    BioImage* image() const { return kind == Kind::image ? image_ : nullptr; }

private:
    const void* packet_ = nullptr;
    BioImage* image_ = nullptr;
};

struct messageT {
    int64_t code = 0;
    int64_t value1 = 0;          // integer, four-character code or pointer, by code
    int64_t value2 = 0;
    int64_t* pointer = nullptr;  // out-parameter or third argument, by code
};

// Status words of command records.
inline constexpr int64_t kCommandHandled = 0;
inline constexpr int64_t kCommandNotHandled = 270;

// The application's creator code 'qvRn' sent with save and save-as (value1).
inline constexpr int64_t kQvCreatorCode = ('q' << 24) | ('v' << 16) | ('R' << 8) | 'n';

// Codes the window layer sends or handles itself. Document classes define more in the range.
namespace cmd {
inline constexpr int64_t windowMoved = 30000;
inline constexpr int64_t windowResized = 30001;
inline constexpr int64_t liveResizeEnded = 30002;
inline constexpr int64_t storeSettings = 30003;       // the shell's "store your settings" broadcast
inline constexpr int64_t terminate = 30004;
inline constexpr int64_t save = 30006;
inline constexpr int64_t saveAs = 30008;
inline constexpr int64_t print = 30010;
inline constexpr int64_t copyText = 30018;
inline constexpr int64_t exportIgor = 30020;
inline constexpr int64_t exportExcel = 30025;
inline constexpr int64_t cut = 30029;
inline constexpr int64_t copy = 30031;
inline constexpr int64_t copyThumbnail = 30032;       // validated with 30033
inline constexpr int64_t copyThumbnailValidate = 30033;
inline constexpr int64_t copySpecial = 30035;
inline constexpr int64_t paste = 30037;
inline constexpr int64_t pasteSpecialDialog = 30039;
inline constexpr int64_t pasteSpecial = 30041;
inline constexpr int64_t duplicate = 30043;
inline constexpr int64_t clear = 30045;
inline constexpr int64_t selectAll = 30047;
inline constexpr int64_t undo = 30049;
inline constexpr int64_t redo = 30051;
inline constexpr int64_t scrolled = 30052;
inline constexpr int64_t redraw = 30053;
inline constexpr int64_t willClose = 30054;
inline constexpr int64_t duplicateInstance = 30056;
inline constexpr int64_t pictFormat = 30058;
inline constexpr int64_t logText = 30060;             // value1 = address of a cstring to fill
inline constexpr int64_t memoFormat = 30062;
inline constexpr int64_t collectVisibleControllers = 30065; // value1 = QList<WindowControllerNS*>*
inline constexpr int64_t appendToFrontLayout = 30069;
inline constexpr int64_t packetLocation = 31010;      // value1 = DataRecordHandOver* to fill
inline constexpr int64_t imageWindowOfPlot = 30063;   // value1 = windowT** to fill
inline constexpr int64_t documentURL = 31011;         // *pointer = QUrl* (owned by the window)
} // namespace cmd

// ---- delivery ----------------------------------------------------------------------------
// The delivery rule for anything that stands for a window: its window object's doCommand, else
// its controller's message:, else its own message: (270 unless implemented).
int64_t deliverMessage(windowT* w, messageT* msg);
int64_t deliverMessage(WindowNS* window, messageT* msg);
int64_t deliverMessage(WindowControllerNS* controller, messageT* msg);

// A record with the code and zero argument words to the window object.
int64_t sendCommand(windowT* w, int64_t code, int64_t value1 = 0, int64_t value2 = 0, int64_t* pointer = nullptr);
// Availability of command `code` (its code - 1 answers 0).
bool isCommandAvailable(windowT* w, int64_t code);

// ---- hooks of later subsystems -------------------------------------------------------------
// Record 30069 (append to the front layout) pastes the general pasteboard into the frontmost
// layout window. The layout code installs the paster; it answers false when there is no layout
// window. Without a paster nothing is pasted.
void setFrontLayoutPaster(std::function<bool()> paster);
// "append to Layout" of a view that hands its own pasteboard items to a layout (the graph view):
// the items and the title of the sending window go to the view of the frontmost visible layout
// window (the general layout window when none is visible), which adds them with automatic
// placement. The layout code installs the receiver; it answers true when it added something.
// Without a receiver nothing is appended and the answer is false.
using FrontLayoutReceiver = std::function<bool(const QList<PasteboardWriterNS>& items, const QString& title)>;
void setFrontLayoutReceiver(FrontLayoutReceiver receiver);
bool appendItemsToFrontLayout(const QList<PasteboardWriterNS>& items, const QString& title);
