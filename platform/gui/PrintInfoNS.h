#pragma once
// The application's shared print information: one page layout (paper, orientation, margins) for
// the session. File › "Page Setup..." shows it in the standard page set-up panel and keeps what the
// panel's OK leaves; every print job's printer starts from it before its print panel shows, so the
// panel's own changes hold for that job only. It is not kept across runs: a new session starts
// from what a new print job gets from the print system (the default printer's paper, else Qt's).
// Main thread.

class QPageLayout;
class QPagedPaintDevice;
class QPrinter;
class QRectF;
class QSizeF;
class QWidget;

namespace PrintInfoNS {

// The shared page layout.
QPageLayout sharedPageLayout();

// Replaces the shared page layout; an invalid layout puts back the print system's default.
void setSharedPageLayout(const QPageLayout& layout);

// Gives `printer` the shared page layout (paper, orientation and margins). A printer that refuses
// the layout whole (margins it cannot print, say) still takes its paper and orientation.
void startFromSharedPageLayout(QPrinter& printer);

// The standard page set-up panel on the shared page layout, modal over `parent`: OK stores the
// panel's layout as the shared one, Cancel leaves it as it was. True when OK closed the panel.
bool runPageLayout(QWidget* parent);

// A view printing itself, as every view of a window can: the standard print panel over the view's
// window on a printer that starts from the shared page layout, and with the panel's Print the view
// as drawn on one page (printView). False when the page could not be printed; Cancel is no failure.
bool runPrintPanelForView(QWidget* view);

// The view as drawn, on white, on the device's first page where viewPrintPlacement puts it. False
// when there is nothing to draw or the device cannot be painted on.
bool printView(QWidget* view, QPagedPaintDevice& device);

// Where a view of `size` (one point a pixel) goes on a page's printable `area` (points): at its own
// size where it fits, else reduced to fit with its proportions kept, and centred on the area.
QRectF viewPrintPlacement(const QSizeF& size, const QRectF& area);

} // namespace PrintInfoNS
