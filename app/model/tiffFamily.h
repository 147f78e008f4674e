#pragma once
// How a TIFF-family file (type 'TIFF', ".tif", ".tiff", ".stk", ".gel", ".lsm") becomes an
// image document: an Olympus FluoView TIFF gets its own reader; a file whose name ends in a
// number with a numbered neighbour in its folder can be combined with its neighbours; a file
// with several pages can open as one sequence or page by page; anything else opens as a
// single TIFF. For numbered and multi-page files the user chooses in the read-options dialog.

#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class PacketLocation;
class SeqImageOnDisk;
class fileT;

// The read-options dialog "DialogReadTiffFormat", as the opening uses it. Tags: 1 OK, 2 Cancel,
// 10 and 12 shown together, 13 time lapse, 21 z-stack, 16 shown with 13, 20 its own rule,
// 30 check box for a second file, 31 the second file's name.
class TiffReadOptionsDialog {
public:
    virtual ~TiffReadOptionsDialog();
    virtual void placeBeside(SeqImageOnDisk* image) = 0;
    virtual void showControl(int tag, bool show) = 0;
    virtual void setText(int tag, const QString& text) = 0;
    virtual bool isChecked(int tag) = 0;
    // Waits for the user and answers the tag of the item hit.
    virtual int waitForItem() = 0;
    // Ends pending text editing so bound settings hold what was typed.
    virtual void commitEditing() = 0;
    virtual void greyOutOK() = 0;
    // An open panel in `folder`: 1 when a file was picked (into `chosen`), else 0.
    virtual int chooseSecondFile(const QUrl& folder, QUrl* chosen) = 0;
    virtual void close() = 0;
    // Sets the choices the file's own description gives before the user is asked: time lapse
    // (13) or z-stack (21), and the pages as one sequence (20).
    virtual void preselect(bool /*timeLapse*/, bool /*oneSequence*/) {}
};

// What a TIFF's own description (tag 270 of its first page) says its pages are: tifffile's
// shaped description names the axes ("TYX", "ZYX", ...), ImageJ's counts "frames=" and
// "slices=". Unknown when it says neither, or both (a hyperstack).
enum class TiffPagesKind { Unknown, TimeLapse, ZStack };
TiffPagesKind tiffPagesKindOfDescription(const QByteArray& description);

// What the read options offer for a multi-page file (not part of a numbered series): the pages
// as one sequence of the kind the description names (`preselect`; a file whose pages all have
// one size and whose description names nothing is offered as a time lapse), and the frame
// interval and z interval it gives (0: none, the fields keep what they held).
struct TiffReadOffer {
    bool preselect = false;
    bool timeLapse = false;
    double frameIntervalSec = 0;
    double zIntervalUm = 0;
};
TiffReadOffer tiffReadOfferOfDescription(const QByteArray& description, bool uniformPages);

// Makes the dialog; without a window layer none is made and a file that needs it opens as a
// single TIFF (the OK choices with the stored settings).
void setTiffReadOptionsDialogMaker(std::function<std::unique_ptr<TiffReadOptionsDialog>()> maker);

// Told the name of each reader the opening runs, in order (tests and diagnostics).
void setTiffReaderObserver(std::function<void(const char* reader)> observer);

// Facts about the file.
bool tiffIsNumbered(const fileT& file);

// The opening. `paramFile` is the opener's parameter file (may be null); the image made is
// stored in `*image`, which the caller then owns. 0 with the image; 257 cancelled (a FluoView
// image opened before the dialog is still stored); 266 with a stored text (the image read in
// on-disk mode is stored); a reader's status.
statusT openTiffFamily(PacketLocation* request, const fileT* paramFile, SeqImageOnDisk** image, bool hidden);
