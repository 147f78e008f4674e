#pragma once
// Printing A/D windows: the frames the copy-to-layout button would copy (the displayed range page
// by page with the print-division box on, else the layout page count of sweeps) are laid out by
// the shared print object, columns x rows of them on each 8 x 10 inch sheet, each frame the
// printed form of the sweep view, and every sheet goes to the printer scaled onto its page.

#include "core/qvStatus.h"

#include <QPainter>

#include <functional>
#include <memory>

class AdConv;
class AdDialog;
class MacAdPrintDialog;
class PrintCanvas;
class AdPainterPrintCanvas;
class QPagedPaintDevice;
class QPrinter;
class QWidget;

// Draws frames onto the sheets of a paged device. While it lives the shared print object draws
// through it and starts from the first cell of a sheet; its counter, page number, record and
// canvas are put back afterwards, so copies to the layout go on where they were.
class AdSheetPrinter {
public:
    explicit AdSheetPrinter(QPagedPaintDevice& device);
    ~AdSheetPrinter();
    AdSheetPrinter(const AdSheetPrinter&) = delete;
    AdSheetPrinter& operator=(const AdSheetPrinter&) = delete;

    // Places the window's sweep in the next cell and draws it; a full sheet gets its page label
    // and the next frame begins a new page. 0, or 256 when the device cannot be painted on.
    statusT printFrame(AdDialog& w);
    // Labels a partly filled last sheet and ends the job: 0, or 256 when the device failed.
    statusT finish();
    int pagesStarted() const { return pages_; }

private:
    statusT beginPage();

    QPagedPaintDevice& device_;
    QPainter painter_;
    std::unique_ptr<AdPainterPrintCanvas> canvas_;
    int pages_ = 0;
    bool pageOpen_ = false;    // a sheet has frames not yet closed with its label
    bool failed_ = false;
    // The print object's state before the job.
    int32_t savedCounter_ = 0, savedState_ = 0, savedPage_ = 0;
    AdConv* savedRecord_ = nullptr;
    PrintCanvas* savedCanvas_ = nullptr;
};

// Takes the element spacing of layouts, as the user last set it, into the print object: the
// frames it places keep half of it free at their far edges. Run before each frame is placed.
void adTakeLayoutSpacing(MacAdPrintDialog& print);

// Prints the window's frames (see above) on the device: 0, or the first failure.
statusT adPrintSweeps(AdDialog& w, QPagedPaintDevice& device);

// The print command: the print dialog on a printer, then the sheets. 257 when it is cancelled.
statusT adPrintWithDialog(AdDialog& w);

// Runs the print dialog on the printer: true when the user confirmed. Tests replace it; an empty
// function puts the standard dialog back.
using AdPrintDialogRunner = std::function<bool(QPrinter& printer, QWidget* parent)>;
void setAdPrintDialogRunner(AdPrintDialogRunner runner);
