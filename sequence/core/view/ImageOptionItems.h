#pragma once
// The image option-menu commands beyond the dialogs of ImageOptionDialogs.h: the exports and
// outside applications (4000-4010), the colour-table picture (4014), the position and length
// options (4035), overlay and linking (4040, 4041), StackReg (4066), line detection (4080), the
// 3-D views (4088-4091), the surface view in Igor Pro (4093), the z-compressed image (4095), the sparse display style (4100, 4101),
// the rotated image (4149), the previous-frame overlay (4154) and foreground detection (4155:
// "AVG_ConnectComp" and "ForegroundAVG", the latter with its background as mask).

#include "image/formats/BioImageExportImageData.h"
#include "sequence/core/view/ImageOptionDialogs.h"
#include "core/fileT.h"

#include <QImage>

class BioImage;
class FlimHist;
class SeqImageOnDisk;

class QWidget;

// The window layer of the exports (the save panel with its settings view, the append note, the
// channel-swap question, the Log line) for a parent window: imageExportUi unless replaced (tests).
std::function<BioImageExportImageData::ExportUi(QWidget* parent)>& imageExportUiMaker();

// The 3-D views of option items 4088 (2-D data), 4089 (z reconstruction), 4090 (time stack)
// and 4091 (z stack), where the program installs them; without it the items do nothing.
std::function<statusT(SeqImageOnDisk* image, int64_t item)>& image3DViewOpener();

// StackReg: the frames aligned by translation in the program (stackRegAlign.h), the Log told;
// replaceable (tests).
std::function<statusT(SeqImageOnDisk* image)>& imageStackRegRunner();

// The export of an image in a format (1 native data file, 2 TIFF, 5 movie, 6 3-D movie, 7 text,
// 8 plain binary, 3 picture) through the export panel over `parent`: the one path of the option
// items and the window's Export menu. 0 also after Cancel; 270 for pictures; else the writer's
// status.
statusT exportImageDataKind(SeqImageOnDisk* image, int kind, const char* extension, QWidget* parent = nullptr);

// The time ID of an image's record: "%01d%c%c%02d%02d%02d%01.0f" of its record time in local
// time (last digit of the year, month and day as one character each, then hour, minute, second
// and the tenths, at most 9).
QString flimRecordTimeId(const BioImage& image);
// A lifetime histogram to Igor Pro: a new time-stamped data folder, then the counts as the
// 32-bit wave "<time ID>_flim" in "ns" starting one bin width after 0, shown with
// "Display <wave>; ModifyGraph mode=2,rgb=(0,0,0)". 0, or the first failing step's status.
statusT sendFlimHistToIgor(const FlimHist& hist, BioImage* image);

// The colour table in force as a picture of 20 x 255: the highest entry at the top.
QImage lutPictureOf(SeqImageOnDisk* image);

// Position and length measure options ("DialogLengthPosMeasure"): pop-up 3 the point format
// (items 1 to 3), check boxes 4 (sum the length) and 5 (show angles); every change goes into
// its preference at once. 0.
statusT positionLengthOptionsDialogWith(const ImageDialogPass& pass);

// "Create a rotated image..." ("DialogBioImageRotate"): field 3 the angle in whole degrees;
// item 1 the quarter turn of the whole data, item 2 the free rotation of sub-region `region`'s
// displayed frame, item 4 Cancel (257). The new image goes to derivedImageShower titled with the
// source's name and the angle. 0, 256, or the failing step's status.
statusT rotateDialogWith(SeqImageOnDisk* image, int region, const ImageDialogPass& pass);

// The commands above for tag `tag`; 270 for any other tag.
statusT doImageOptionItemWith(SeqImageOnDisk* image, BioImageView* view, int64_t tag, const ImageDialogPass& pass);
