#pragma once
// The image window's export command: the save panel with its export settings view, the
// remembered choices, and the dispatch to the writers (native file, TIFF, IPLab, text, plain
// binary, movies). The panel itself is the window layer's: it receives what to show in an
// ExportDialogSetup and answers with an ExportDialogChoice; everything else happens here and
// runs without a display.
//
// Status codes: 0 (also after Cancel, and for a movie export that was queued); 270 for the
// picture format; the writer's status otherwise.

#include "core/fileT.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class SeqImageOnDisk;

namespace BioImageExportImageData {

// Export format codes.
enum Format : int {
    kNative = 1,
    kTiff = 2,
    kPicture = 3,
    kIPLab = 4,
    kMovie = 5,
    kMovie3D = 6,
    kText = 7,
    kBinary = 8,
};

// The choices the export keeps for the next one (with the global image settings).
struct Remembered {
    int tiffType = 4;          // BioImageTiffWriter::TIFFtype
    bool packToStack = false;
    int segmentCount = 100;    // read as 100 when below 1
    int movieQuality = 3;      // the pop-up index + 1 (High)
    int movieCodec = 1;
};
Remembered& remembered();

// The remembered choices in the image-options preference record (2203): the pack-into-one-file
// switch in bit 1 of the switches at offset 2, the TIFF type at offset 22 and the segment count at
// offset 12 (read as 100 when 0 or less). `record` holds `size` bytes (missing bytes count as
// zero); writing needs 24 bytes and leaves the other bytes as they are.
void readRememberedFromRecord(const uint8_t* record, size_t size);
void writeRememberedIntoRecord(uint8_t* record, size_t size);

// The process-wide channel-swap choice of the native export (0 or 1): set while a native export
// runs when the user asked for channels 1/3 and 2/4 exchanged.
uint8_t& channelSwapChoice();

// Rows of the pixel-form matrix and the TIFF types they stand for: 1, 2, 3, 4, 6. A row outside
// 0-4 stands for 4 (RGB). The row of a type: 1 and 5 show row 0; -1 for no row.
int tiffTypeOfRow(int row);
int rowOfTiffType(int type);

// What the panel shows when it opens.
struct ExportDialogSetup {
    SeqImageOnDisk* image = nullptr;   // the image exported (its window's picture, its options)
    int format = kTiff;
    QString title;              // "Export Image data"
    QString message;            // "File name?"
    QString proposedName;       // the image file's name without extension
    QString folder;             // the image file's folder (empty: none)
    QString extension;          // the allowed file type; empty: any
    int64_t frameFrom = 1, frameTo = 1;   // from 1
    int64_t frameMax = 1;       // the fields' upper bound
    int segmentCount = 100;
    bool withModificationOn = false;
    bool withModificationEnabled = true;
    bool packShown = false;
    bool packOn = false;
    bool movieBoxShown = false;
    double movieSpeed = 10.0;
    int movieCodecIndex = 0;    // the pop-ups' choices (BioImageMovieExport's lists)
    int movieQualityIndex = 2;
    bool pixelFormatShown = false;
    bool rowEnabled[5] = {true, true, true, true, true};
    int selectedRow = 3;
    bool segOrFrame = false;    // the preference, shown by the panel's switch
    bool imageHasThreeChannels = false;
    bool imageHasPictureOptions = false;
    bool rgbFromChannelsOn = false;   // the RGB-data switch starts on
    int64_t zSlices = 1;              // of each frame
    int64_t channels = 1;
    int pixelType = 2;
    bool ratioDisplay = false;        // shown in a ratio display: its ratio frames are written
    bool shownAtLastFrame = false;    // the frame shown is the image's last
    // In a ratio display, the frames of the shown segment that get no file (its reference
    // frames: a one-channel record's stored F2 frames, dark and background frames); else empty.
    std::vector<bool> referenceFrames;
    // What will be written besides the frame range: the z slices of each frame, the channels'
    // files of their own, the form of the values (empty: nothing to add).
    QString writtenNote;
};

// What the panel answers.
struct ExportDialogChoice {
    bool ok = false;
    fileT file;
    int row = 3;                 // selected pixel-form row (-1: none)
    bool packToStack = false;
    int64_t frameFrom = 1, frameTo = 1;   // from 1, as typed
    int segmentCount = 100;
    bool segOrFrame = false;
    bool withModification = false;
    bool rgbFromChannels = false;
    int movieCodecIndex = 0;     // pop-up indexes
    int movieQualityIndex = 0;
    double movieSpeed = 10.0;    // the speed field; kept as "BioImageExportMovie_speed" after OK
};

// The export view's button states for a selected row: the picture-options button (movies, and
// TIFF with the RGB row, when the image has picture options) and the RGB-data switch (shown for
// three channels or more, enabled on the RGB row).
struct ExportButtons {
    bool pictOptionEnabled = false;
    bool rgbChoiceShown = false;
    bool rgbChoiceEnabled = false;
};
ExportButtons adjustButtons(const ExportDialogSetup& setup, int row);

// The note of what a TIFF, text or binary export of the set-up's image writes with the
// choice the panel shows: the files written when the frames go a file each (only the first frame
// of each segment with whole segments), the z slices of each frame, the files of further
// channels, values scaled into narrower samples; empty when there is nothing to add. For an
// IPLab export of pixels the file cannot hold (float, signed 8-bit) only that nothing is written.
QString exportWrittenNote(const ExportDialogSetup& setup, const ExportDialogChoice& choice);

// The panel's set-up for an image and a format (reads the remembered choices and the
// preferences; a missing movie speed is stored as 10). Of the TIFF rows only those the writer
// can make are offered: RGB needs three channels (their values, the drawn display cannot be had
// here), and float data keep their float row. A remembered row that is not offered gives way to
// the data's own form (8-bit, 16-bit or float grey).
ExportDialogSetup exportDialogSetup(SeqImageOnDisk& image, int format, const char* extension);

// The window layer's part.
struct ExportUi {
    // Runs the panel; false (or a choice not ok) is Cancel.
    std::function<bool(const ExportDialogSetup& setup, ExportDialogChoice* choice)> runPanel;
    // "Appending the data to the existing file \"<name>\"." with OK and Cancel: true for OK.
    std::function<bool(const QString& text)> confirmAppend;
    // The channel-swap dialog of images with four channels or more: its item (2 asks for the swap).
    std::function<int()> askChannelSwap;
    // A line for the Log window.
    std::function<void(const QString& line)> log;
};

// Runs the export of `image` in `format`. Movie exports are queued on the main queue and run
// after the panel has gone (a job whose image has gone by then does nothing).
statusT exportImageData(SeqImageOnDisk* image, int format, const char* extension, const ExportUi& ui);

// The native export after the panel: the append note for an existing target, the channel-swap
// choice for four channels or more, then the save. 0 after a Cancel of the note.
statusT exportNative(SeqImageOnDisk* image, const fileT& target, const ExportUi& ui);

} // namespace BioImageExportImageData
