#pragma once
// The application's shared print information: one page layout (paper, orientation, margins) for
// the session. File › "Page Setup..." shows it in the standard page set-up panel and keeps what the
// panel's OK leaves; every print job's printer starts from it before its print panel shows, so the
// panel's own changes hold for that job only. It is not kept across runs: a new session starts
// from what a new print job gets from the print system (the default printer's paper, else Qt's).
// Main thread.

class QPageLayout;
class QPrinter;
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

} // namespace PrintInfoNS
