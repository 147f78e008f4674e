#pragma once
// The dialogs and commands of the image option menus that need windows: the time-stamp settings
// ("DialogBioImageLapseDisp", item 4032), the animation rate ("DialogBioImageAnimateRate", 4033),
// the mask editor (4065) and the scale bar ("DialogBioImageSetScale", 4145); the setting toggles go
// to runSettingCommand.
//
// Each dialog runs with a `pass` that runs one pass of its modal loop and answers the item that
// ended it: the window layer's loop in the program, a script of control changes in tests.

#include "core/qvStatus.h"

#include <QColor>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class BioImageView;
class SeqImageOnDisk;
class WindowNS;
class dialogT;
struct ScaleBarRec;
struct TimeStampFormat;

using ImageDialogPass = std::function<int64_t(dialogT& dialog)>;

// The system colour picker: whether the user confirmed, with the colour chosen (the colour
// starts as the current one). The platform's dialog unless replaced.
std::function<bool(const QString& prompt, QColor* colour)>& imageColourPicker();

// Time stamp: radio group 7 (cell 1 left, 2 right), radio group 10 (cell 1 top, 2 bottom),
// switch 19 show, field 5 font size, switches 11-16 days to microseconds, field 18 decimals,
// button 20 colour. 0 after OK with the record read back (sizes clamped to 2..96 and 0..10), 257
// after Cancel with the record untouched (also a colour picked meanwhile), 256 without window.
statusT timeStampDialogWith(TimeStampFormat& record, const ImageDialogPass& pass);

// Animation rate: field 5 the rate ("%.2f"), button 7 puts "0" into it and is greyed out while
// the field reads 0 or less. OK stores the field as the rate; Cancel changes nothing. 0, or 256
// without window.
statusT animationRateDialogWith(float& rate, const ImageDialogPass& pass);

// Scale bar, a sheet on `imageWindow` when one is given: field 6 pixel size (um, "%.3f"), field
// 7 length (um, "%.1f"), switch 9 shown (greyed out while field 6 holds 0 or less), switch 26
// label shown (label 11 and field 12, the font size, show only while it is on), field 13 line
// width, radio group 15 (cell 1 left, 2 right), radio group 17 (cell 1 top, 2 bottom), button 10
// colour. OK stores the fields as typed (a size of 0 or below then gives no bar; a size field left
// as shown keeps the exact stored value), the font size within 0..127 and the line width within
// 1..31 (what the stored record holds). 0 after OK, 257 after Cancel with the record untouched.
statusT scaleBarDialogWith(ScaleBarRec& bar, const ImageDialogPass& pass, WindowNS* imageWindow = nullptr);

// F1/F2 gap correction ("DialogBioImageGapCorrect"): fields 4 (x) and 6 (y) in whole pixels
// (-10000 .. 10000), slide fields stepping by 1, each change applied to the image at once and
// redrawn; Cancel restores the values of the start. 0.
statusT gapCorrectionDialogWith(SeqImageOnDisk* image, const ImageDialogPass& pass);
// Tiling ("DialogBioImageTiling"): fields 3 (x) and 4 (y) the overlap of neighbouring tiles,
// applied live; the sub-region boundaries show while it runs and the preference is restored
// after. Placed below `imageWindow` when one is given. 0 after OK with the offsets the fields
// show, 257 after Cancel with the offsets of the start.
statusT tilingDialogWith(SeqImageOnDisk* image, const ImageDialogPass& pass, WindowNS* imageWindow = nullptr);

// Frame interval ("DialogChangeFrameInterval"): radio group 11 (cell 1 the recorded frame times,
// 2 an interval of the user's), field 10 that interval in time units (shown when one is set, else
// the recorded interval from frame 0 to 1 in whole seconds when it is 1 s or more). OK with cell 1,
// or with an interval below 1, goes back to the recorded times; else the interval is set. After OK
// the plots hear that the frame times changed (31047) and the header is marked for saving back.
// Cancel changes nothing. 0; 256 without image or window.
statusT frameIntervalDialogWith(SeqImageOnDisk* image, const ImageDialogPass& pass);

// Cross-mask choice ("DialogBioImageCrossMask"): field 6 the threshold, pop-up 3 which channel
// masks (item 1: F2 masks F1, item 2: F1 masks F2). 0 after OK, 257 after Cancel.
statusT crossMaskDialogWith(double* threshold, bool* maskIsF2, const ImageDialogPass& pass);

// "Create a floating point pixel image" ("DialogBioImageMakeFloatImage"): pop-up 4 the current
// frame (item 1) or the 1-based range in fields 6 and 8 (label 7), which start at the first data
// frame and the last plane (one less for a single channel with a last F2 plane). 256 without data
// frames; 0 after Cancel; else the float copy's status.
statusT floatImageDialogWith(SeqImageOnDisk* image, const ImageDialogPass& pass);

// Hands a new image made by a command to the program, which shows it titled `title` and owns it
// from then on. Without one installed the image is dropped.
std::function<void(std::unique_ptr<SeqImageOnDisk> image, const QString& title)>& derivedImageShower();

// An option-menu command for an image shown in `view`: image arithmetic (4069), the digital filter
// (4070), the float copy (4150), the dialogs above on the image or the
// program-wide records, the gap correction (4042) and tiling (4043), the mask editor, the derived images (4151 reversed, 4152 F1/F2, 4071
// cross-mask), then the setting toggles. 0, a dialog's status where
// the command passes it on (4145), or 270 for a tag not handled here.
statusT doImageOptionCommand(SeqImageOnDisk* image, BioImageView* view, int64_t tag);
// The same with the dialogs run by `pass` (tests).
statusT doImageOptionCommandWith(SeqImageOnDisk* image, BioImageView* view, int64_t tag, const ImageDialogPass& pass);
