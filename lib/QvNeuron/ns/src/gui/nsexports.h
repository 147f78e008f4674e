#pragma once
// The display window's exports: neurites (the record's SWC text) and spines (the spine table with
// a spine-intensity radius) to the clipboard and to a spreadsheet, the Bonfire Sholl analysis of
// the neurites, and the exchange with NeuronJ in a folder beside the image file (the image saved
// as TIFF there and opened in ImageJ; the tracing read back through the NeuronJ converter).
//
// The texts and names are computed here without a window; the commands reach the window, the
// clipboard, the spreadsheet bridge and ImageJ through ExportHooks, which the window side fills.
// Files handed between the steps live in this user's private temporary folder under unique
// names; no command changes the working directory. Main thread only.

#include "lib/QvNeuron/ns/src/gui/bonfire.h"

#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

inline constexpr int32_t kCmdExportNeuritesClipboard = 4167, kCmdExportNeuritesExcel = 4168,
                         kCmdExportSpinesClipboard = 4169, kCmdExportSpinesExcel = 4170,
                         kCmdExportSpinesIntensity = 4171, kCmdShollBonfire = 4172, kCmdExportNeuronJ = 4173,
                         kCmdImportNeuronJ = 4174;

// The preference of the spine-intensity radius, in micrometres.
inline constexpr const char* kSpineIntensityRadiusPref = "qvNeuronSpineToExcelWithSpineIntensityRAdiusUm";

// The window's image, frame and channel as the exports name them.
struct ExportImage {
    QString filePath;     // the image file (its folder holds the NeuronJ exchange folder)
    QString dataIdText;   // "data id: ..." or empty
    int64_t frame = 0, frameCount = 1;
    int64_t channel = 0, channelCount = 1;
    double xVoxelSize = 1.0;   // micrometres per pixel along x
};

// "<file name> <data id>[ frame:<n>][ chan:<n>] neurite\n" (or " spine\n"); the frame and the
// channel counted from 1, each only when the image has two or more of them.
QString exportHeader(const ExportImage& image, bool neurites);
// The spine table as the export pastes it: every comma a tab, nothing else changed.
QString exportSpineText(const QByteArray& table);

// The NeuronJ names: the base B (the file name without its extension, ".fr<n>" and ".ch<n>"
// when there are two or more frames or channels), the exchange folder F/B".NeuronJ", the image
// in it (B".tif", and without the extension as the TIFF writer takes it) and the tracing B".ndf".
struct NeuronJExchange {
    QString base, folder, tiff, tiffStem, tracing;
};
NeuronJExchange neuronJExchange(const ExportImage& image);

// A new empty file of a unique name ("<stem>-XXXXXX<suffix>") in this user's private temporary
// folder; empty when it cannot be made.
QString exportTempFile(const char* stem, const char* suffix);

struct ExportHooks {
    // Brings the image's record up to date with the window; false stops the export silently.
    std::function<bool()> storeState;
    // The record's model as SWC text.
    std::function<QByteArray()> modelSwc;
    // Writes the spine table with the radius to the path; false when nothing was written.
    std::function<bool(const QString& path, float radius)> writeSpineTable;
    std::function<void(const QString& text)> setClipboard;
    // Puts the text into a new workbook and opens it (the title names the workbook); the status.
    std::function<statusT(const QString& text, const QString& title)> sendToSpreadsheet;
    // Asks for the radius (prompt "radius [µm]?", the text shown first); false when cancelled.
    std::function<bool(const QString& shown, QString* answer)> askRadius;
    std::function<float()> storedRadius;
    std::function<void(float radius)> storeRadius;
    // Saves the workspace's image as TIFF at the path without its extension; the status.
    std::function<statusT(const QString& stem)> saveTiff;
    // Opens the TIFF in ImageJ; the status (266 when ImageJ cannot be started).
    std::function<statusT(const QString& tiff)> openInImageJ;
    // The NeuronJ converter: the tracing beside `tiff` into the SWC file, coordinates divided
    // by the scale; the status.
    std::function<statusT(const QString& tiff, const QString& swc, float scale)> convertNeuronJ;
    std::function<void(const QString& swc)> importSwc;
    std::function<void(statusT code)> alertError;
    // The window's Sholl analysis (made with its first use, kept with the window).
    std::function<bonfire::Analysis*()> shollAnalysis;
    // Marks the end, fork and branch points of the parsed tracing; the status (0 to go on).
    std::function<statusT(bonfire::Analysis& analysis)> markPoints;
    // The Sholl results, one line each.
    std::function<void(const QString& line)> report;
    std::function<void()> redrawImage;
};

// Runs one of the commands 4167-4174; false for another number.
bool runExportCommand(int32_t command, const ExportImage& image, ExportHooks& hooks);
