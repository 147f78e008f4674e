#include "ephys/windows/view/AdPrintSheets.h"

#include "ephys/windows/view/AdCopyToLayout.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/AdGraphView.h"
#include "ephys/windows/view/AdPrintCanvas.h"
#include "ephys/windows/FrameInSheet.h"
#include "layout/LayoutController.h"
#include "platform/gui/PrintInfoNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"

#include <QPagedPaintDevice>
#include <QPrintDialog>
#include <QPrinter>

#include <algorithm>
#include <cmath>

namespace {

AdPrintDialogRunner& adPrintDialogRunnerSlot()
{
    static AdPrintDialogRunner runner;
    return runner;
}

bool adRunStandardPrintDialog(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

} // namespace

void setAdPrintDialogRunner(AdPrintDialogRunner runner) { adPrintDialogRunnerSlot() = std::move(runner); }

void adTakeLayoutSpacing(MacAdPrintDialog& print)
{
    const vec2<double> spacing = LayoutController::spacing();
    print.layoutSpacing[0] = spacing.x;
    print.layoutSpacing[1] = spacing.y;
}

AdSheetPrinter::AdSheetPrinter(QPagedPaintDevice& device) : device_(device)
{
    MacAdPrintDialog& print = adPrintSettings();
    savedCounter_ = print.frameCounter;
    savedState_ = print.printState;
    savedPage_ = print.pageNumber;
    savedRecord_ = print.record;
    savedCanvas_ = print.canvas;
    print.frameCounter = 0;
    print.pageNumber = 0;
    print.setupSheet();
}

AdSheetPrinter::~AdSheetPrinter()
{
    if (painter_.isActive())
        painter_.end();
    MacAdPrintDialog& print = adPrintSettings();
    print.frameCounter = savedCounter_;
    print.printState = savedState_;
    print.pageNumber = savedPage_;
    print.record = savedRecord_;
    print.canvas = savedCanvas_;
}

statusT AdSheetPrinter::beginPage()
{
    if (failed_)
        return kErrGeneral;
    if (pageOpen_)
        return 0;
    if (!painter_.isActive()) {
        if (!painter_.begin(&device_)) {
            failed_ = true;
            return kErrGeneral;
        }
    } else if (!device_.newPage()) {
        failed_ = true;
        return kErrGeneral;
    }
    // The sheet (8 x 10 inches in units of 1/144 inch) is scaled to fit the page's printable
    // area; the painter's origin is that area's corner.
    const MacAdPrintDialog& print = adPrintSettings();
    const double w = std::fabs(print.sheet.s.x), h = std::fabs(print.sheet.s.y);
    const double scale = std::min(double(device_.width()) / w, double(device_.height()) / h);
    painter_.resetTransform();
    painter_.scale(scale, scale);
    painter_.fillRect(QRectF(0, 0, w, h), Qt::white);
    canvas_ = std::make_unique<AdPainterPrintCanvas>(painter_, print.lineWidth);
    ++pages_;
    pageOpen_ = true;
    return 0;
}

statusT AdSheetPrinter::printFrame(AdDialog& w)
{
    if (statusT st = beginPage())
        return st;
    MacAdPrintDialog& print = adPrintSettings();
    print.record = &w;
    print.canvas = canvas_.get();
    print.title = adFramePageTitle(w).toStdString();
    adTakeLayoutSpacing(print);
    // Places the frame in the counter's cell and sets the fonts for its height; the counter is
    // advanced here, after the frame is drawn.
    print.printNextFrame(1);
    const rectT<double> cell = print.cellFrame();
    if (cell.s.x >= 1 && cell.s.y >= 1) {
        const QRectF r(print.sheet.o.x + cell.o.x, print.sheet.o.y + cell.o.y, cell.s.x, cell.s.y);
        painter_.save();
        painter_.setClipRect(r);
        painter_.fillRect(r, adBackgroundColor(nullptr, false));
        drawPrintedSweep(w, painter_, r);
        painter_.restore();
        if (print.frameBorder) {
            painter_.save();
            QPen pen(Qt::black);
            pen.setWidthF(print.lineWidth > 0 ? print.lineWidth : 1.0);
            painter_.setPen(pen);
            painter_.setBrush(Qt::NoBrush);
            painter_.drawRect(r);
            painter_.restore();
        }
    }
    ++print.frameCounter;
    print.endPageWhenFull();
    if (print.frameGrid && print.frameCounter == 0)
        pageOpen_ = false;
    return 0;
}

statusT AdSheetPrinter::finish()
{
    if (failed_)
        return kErrGeneral;
    MacAdPrintDialog& print = adPrintSettings();
    if (pageOpen_) {
        print.canvas = canvas_.get();
        print.endPage();
        print.drawPageLabel();
        pageOpen_ = false;
    }
    if (painter_.isActive() && !painter_.end())
        return kErrGeneral;
    return 0;
}

statusT adPrintSweeps(AdDialog& w, QPagedPaintDevice& device)
{
    AdSheetPrinter sheets(device);
    const auto frame = [&] { return sheets.printFrame(w); };
    const statusT st = w.isControlOn(AdDialog::kTagPrintDiv) ? adPageLoop(w, frame)
                                                              : adSweepLoop(w, int64_t(w.layoutPageCount), frame);
    const statusT ended = sheets.finish();
    return st != 0 ? st : ended;
}

statusT adPrintWithDialog(AdDialog& w)
{
    QPrinter printer(QPrinter::HighResolution);
    // The job starts from the page set-up; the panel's own changes hold for this print only.
    PrintInfoNS::startFromSharedPageLayout(printer);
    const AdPrintDialogRunner& runner = adPrintDialogRunnerSlot();
    QWidget* parent = w.window();
    if (!(runner ? runner(printer, parent) : adRunStandardPrintDialog(printer, parent)))
        return kErrCancel;
    // Sheet units are drawn at 72 per inch and scaled onto the page, so the printed texts keep
    // the size they have in a frame copied to a layout.
    printer.setResolution(72);
    return adPrintSweeps(w, printer);
}

rectT<double> AdDialog::printFrame()
{
    MacAdPrintDialog& print = adPrintSettings();
    adTakeLayoutSpacing(print);
    return print.placeFrame();
}

ImageNS AdDialog::makeImage(QWidget*)
{
    auto* c = dynamic_cast<AdDialogNS*>(controller());
    QWidget* sweep = c ? c->mainSweep.data() : nullptr;
    return sweep ? makeImageOfWidget(sweep) : ImageNS();
}
