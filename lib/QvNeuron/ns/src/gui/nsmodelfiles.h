#pragma once
// The tracer's neurite files: "Save Neurites" and "Save Neurites As..." write the current model of
// the tracer window with control as SWC (with the fourteen header texts of the SWC dialog and,
// when chosen, the section and order columns) or as a NEURON HOC file; the extension chosen in
// the save panel decides the format. The first "Save Neurites As..." that writes a file is
// remembered (path, format, header, sectioning) for later quick saves.
//
// The panels and the SWC header dialog are the window side's (NsFilePanels), which the tracer's
// start-up installs; without them nothing is chosen and nothing is written. The spine table,
// statistics and classifier commands ask through the same panels. Main thread only.

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"
#include "lib/QvNeuron/ns/src/std/nserror.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>

struct _WorkspaceResource;
struct tagMainWindow;

// What the tracer's file commands ask the user through the window side.
struct NsFilePanels {
    // A save panel (title, message, allowed extensions without "."): the chosen path, empty when
    // cancelled.
    std::function<QString(GuiWindow window, const QString& title, const QString& message, const QStringList& types)>
        savePanel;
    // An open panel (title, allowed extensions): the chosen path, empty when cancelled.
    std::function<QString(GuiWindow window, const QString& title, const QStringList& types)> openPanel;
    // The SWC header dialog on the header (filled by swcDialogOpen first) and the sectioning
    // check box: true for OK, with the fields and the box read back.
    std::function<bool(GuiWindow window, NsSwcHeader* header, bool* sectioning)> swcDialog;
};
void nsSetFilePanels(NsFilePanels panels);
const NsFilePanels& nsFilePanels();

// The file types of the neurite files.
enum : int32_t { kNeuriteFileSwc = 1, kNeuriteFileHoc = 2 };

// The SWC dialog's controls: tag and header field (index of ns_swc_header_key), in the order the
// dialog shows them, and the check box of the section columns.
struct SwcDialogField {
    int tag;
    int field;
};
extern const std::array<SwcDialogField, 14> kSwcDialogFields;
inline constexpr int kSwcDialogSectioningTag = 1117;
// The dialog's opening: an empty ORIGINAL_SOURCE becomes "QvNeuron 0.9.92", empty
// SHINKAGE_CORRECTION, VERSION_NUMBER and SCALE get "1.0 1.0 1.0", "1.0", "1.0 1.0 1.0", and
// VERSION_DATE always becomes `today` as "%d-%02d-%02d".
void swcDialogOpen(NsSwcHeader* header, const QDate& today);
// A control's text into its header field, cut to 255 bytes (never inside a UTF-8 character).
void swcDialogSetField(NsSwcHeader* header, int field, const QString& text);

// Writes the current model of the record's workspace: with sectioning the model is divided into
// sections first (its own type, or depth-first when it has none, as the log says); HOC always
// with sectioning and the tracer's section names, SWC with the header and, with sectioning, the
// section columns. A failure is shown (critical, "QvNeuron") with the library's text. After
// sectioning, views that colour shown vertices or edges by section are redrawn. An unknown file
// type writes nothing and answers 0.
NsError saveNeuriteFile(tagMainWindow& record, const QString& path, int32_t fileType, const NsSwcHeader* header,
                        bool sectioning);
// The save panel "Save Neurites", then the SWC dialog for ".swc"/".SWC" or nothing for
// ".hoc"/".HOC", then the write. 1 when a file was written (the outputs then hold what was
// chosen), 0 when the user cancelled, the extension was neither (which is told, naming the
// file), or the write failed.
int saveNeuritesAs(tagMainWindow& record, QString* pathOut, int32_t* fileTypeOut, NsSwcHeader* header,
                   bool* sectioningOut);

// The commands "Save Neurites" (quick, 40032 and Control-S) and "Save Neurites As..." (40256):
// a model with an unknown function type asks first; a quick save with a file remembered writes
// it again and shows "Saved <path>" in status field 0; otherwise as saveNeuritesAs, a written
// file being remembered. Last, status field 1 shows the remembered file's name (logged with its
// path), or nothing.
void cmdSaveNeurites(tagMainWindow& record, bool quick);

// What "Save Neurites As..." remembered for quick saves (reset with the image's file names).
struct NeuriteSaveState {
    NsSwcHeader header;
    bool sectioning = false;
};
NeuriteSaveState& neuriteSaveState();

// The window of the record for message boxes and panels (its display window's), installed by
// the window side; null without one.
void nsSetRecordWindow(std::function<GuiWindow(tagMainWindow& record)> windowOf);
GuiWindow nsRecordWindow(tagMainWindow& record);
// A message box of the record's window with the caption "QvNeuron": its answer.
int nsRecordMessage(tagMainWindow& record, const QString& text, uint32_t type);
// The tracer keeps file names of at most 1,024 bytes: a longer path is refused (told on the
// record's window), never cut, since a cut one names another file. True when refused.
bool nsRefuseLongPath(tagMainWindow& record, const QString& path);
// The information style of the message boxes (the stop and warning styles are nsMb's).
inline constexpr uint32_t kNsMbIconInformation = 64;

// Set the display-changed flag and redraw the display window and, when open, the 3-D window.
void nsRefresh(tagMainWindow& record);

// Registers the file, edit, selection and option commands of the display window (the save and
// import commands, deleting and converting, selecting and editing, display and tracer options)
// with the command dispatch. The window side's panels and dialogs come with
// qvNeuronInstallFilePanels, which calls this. The 3-D view's measuring tools convert their
// samples through it too (its tracer hook), and so does the neurite tracer once it has run (the
// workspace's model-changed hook).
void installModelFileCommands();
