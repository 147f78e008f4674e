#pragma once
// The ROI and sequence items of the image option menus: when each is enabled, checked or
// retitled, and the small actions that live in the menu itself (ROI numbers, line thickness,
// click placement, the ROI-position text, duplicating and clearing ROIs, the toggles). Items
// that open another tool go through the host's callbacks; tags this menu does not handle answer
// 270 so that the image's own option menu takes them.

#include "ephys/data/ExternalPrefFile.h"
#include "sequence/core/SeqImage.h"
#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QString>

#include <cstdint>
#include <functional>

// The ROI settings shared by every sequence image.
struct SeqRoiGlobals {
    bool showRoiIds = false;
    int32_t roiIdSize = 9;       // 5 to 100
    int32_t lineThickness = 1;   // at least 1
    bool shapeFixed = false;
    bool clickPlacement = false;
    vec2<int> clickSize{5, 5};    // each at least 1
    // "   ROI color" of "Keep params among segments"; the menu's master, "   All parameters" and
    // "   ROIs" switches are the image window's (BioImage::keepParams).
    bool keepRoiColour = false;
};
SeqRoiGlobals& seqRoiGlobals();

// Command that asks every window to redraw.
constexpr int64_t kRedrawAllCommand = 31036;

struct SeqOptionItemState {
    bool enabled = true;
    bool checked = false;
    QString title;    // empty: as built
    QString toolTip;  // empty: as built
};

// Fills the state of item `tag`; false for a tag this menu leaves to the image's own menu. With a
// host, the check marks that depend on its windows are set too.
struct SeqOptionMenuHost;
bool seqOptionMenuValidate(SeqImage* seq, int32_t tag, SeqOptionItemState* state,
                           const SeqOptionMenuHost* host = nullptr);

// What the actions need of the window layer. A missing callback counts as Cancel.
struct SeqOptionMenuHost {
    // ROI ID dialog: the size shown, the size typed; false on Cancel.
    std::function<bool(int32_t current, int32_t* typed)> roiIdDialog;
    // Click placement dialog: width and height; false on Cancel.
    std::function<bool(vec2<int> current, vec2<int>* typed)> clickPlaceDialog;
    // "ROI line thickness?" prompt: the text typed; false on Cancel.
    std::function<bool(const QString& current, QString* typed)> lineThicknessPrompt;
    std::function<void(const QString& text)> copyText;
    std::function<QString()> pasteboardText;
    std::function<void(const QString& text)> criticalAlert;
    std::function<void(int64_t code)> postToWindows;
    // The tools other items open; each answers its status.
    std::function<statusT()> editRoiTable;
    std::function<statusT()> trackRois;
    std::function<statusT()> backgroundDialog;
    // "ROI color...": the ROI colour dialog on the image; 0 after OK, 257 after Cancel.
    std::function<statusT()> roiColorDialog;
    // The watershed segmentation window (made or analysed again, then shown) and the automatic
    // ROI placement by watershed.
    std::function<statusT()> openWatershedSegmentation;
    std::function<statusT()> autoPlaceWatershed;
    // Whether the image's watershed segmentation window is shown (the item's check mark).
    std::function<bool()> watershedSegmentationVisible;
    // "cluster analysis...": the sequence's cluster analysis window, made once, then brought forward.
    std::function<statusT()> createOrActivateClusterAnalysis;
    // "correlation of two images...": the channel correlation (or particle-pattern) command.
    std::function<statusT()> channelCorrelation;
    // "Particle analysis 3D...".
    std::function<statusT()> particles3D;
    // "import polygon ROIs from a text file...": the file chosen (empty on Cancel).
    std::function<QString()> choosePolygonFile;
    // "Analyze...": the analyze dialog and, after OK, the ROI analysis report; its status.
    std::function<statusT()> analyze;
    // "automatic ROI set by particle analysis": its settings dialog, then the ROIs; its status.
    std::function<statusT()> autoRoisByParticles;
    // "automatic ROI set by cellpose": the Cellpose dialog on the image; its status.
    std::function<statusT()> cellposeDialog;
    // "Fourier Transform filter...": the settings dialog (0 when confirmed), then the filter run
    // with the settings it stored.
    std::function<statusT()> fft3dFilterDialog;
    std::function<statusT()> fft3dFilterRun;
    // "Deconvolution 3D...": the Gaussian-PSF deconvolution's dialog and run.
    std::function<statusT()> deconvolution3DDialog;
    // "Deconvolution 3D using a PSF image...": the measured-PSF deconvolution's dialog and run.
    std::function<statusT()> deconvolution3DWithPsfDialog;
    // "AFM height analysis..." (tag 4078): the AFM height-image analysis of a single-channel image.
    std::function<statusT()> afmAnalysisDialog;
    // Import format chooser for pasted ROI text: format and per-frame flag; false on Cancel.
    std::function<bool(int* format, bool* perFrame)> roiImportFormat;
    std::function<void()> dataChanged;  // default: the image's roisChanged
    // The picture-options dialog on the program-wide record: 0 after OK, 257 after Cancel.
    std::function<statusT()> pictureOptionsDialog;
    // A command record to the image window itself (30031: copy).
    std::function<void(int64_t code)> windowCommand;
    // The image's tomography: whether one is open (the check mark), and the item's action
    // (deletes the open one, else makes one).
    std::function<bool()> tomographyOpen;
    std::function<statusT()> toggleTomography;
    // The parameter-file panel: fills `file` with the chosen file's entries and the user's ticks;
    // false on Cancel.
    std::function<bool(ExternalPrefFile* file)> chooseParamEntries;
    // A parameter file for its ROI shapes and colours, read into `file`; false on Cancel.
    std::function<bool(ExternalPrefFile* file)> chooseRoiParamFile;
    // "Ratio and [Ca] parameters...": the dialog edits the record in place; 0 after OK.
    std::function<statusT(BioImage::Ratio* ratio)> ratioCaParamDialog;
    // The wait cursor, on (true) and off again, around long recomputations.
    std::function<void(bool on)> waitCursor;
    // "PSF (point spread function) fitting...": the PSF fit dialog on the image; its status.
    std::function<statusT()> psfFitDialog;
    // "Line Compress..." (its dialog, then the new image), "FRAP analysis" and "line FRAP
    // analysis" of file-backed sequences: their statuses (257 for a Cancel).
    std::function<statusT()> lineCompress;
    std::function<statusT()> frapAnalysis;
    std::function<statusT()> lineFrapAnalysis;
    // "3D View of shining dot": closes the image's open view, else opens one.
    std::function<statusT()> toggleShiningDot;
};

// The ROI option commands (4017, 4019 to 4021, 4025, 4030, 4031, 4036, 4037, 4047 to 4053, 4068
// and 4102 to 4144): what a window showing another image's ROIs (a reference image, a camera
// panel) hands to that image.
bool isRoiOptionCommand(int64_t code);

// Runs item `tag`: 0 when done or cancelled quietly, the failing code otherwise, 270 for a tag
// this menu leaves to the image's own menu.
statusT seqOptionMenuDo(SeqImage* seq, int32_t tag, SeqOptionMenuHost& host);

// The ROI centres per frame as text: a header with the data ID (or `title`), the lapse unit and
// one "k(x)\tk(y)" pair per ROI, then one row per frame when any ROI changes shape along the
// frames (else the first row only). Empty without ROIs.
QString seqRoiPositionText(SeqImage* seq, const QString& title);
