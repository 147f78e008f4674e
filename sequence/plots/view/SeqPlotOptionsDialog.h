#pragma once
// The plot options dialog of the time-course plot windows ("Plot Options..."): the two option
// switches (boxes 7 and 8, shown inverted), the stored line value (field 6), the linked A/D
// sweep's line width (field 4) and its band edges (fields 10 and 11).

#include <cstdint>
#include <functional>

#include <QSizeF>
#include <QString>

class SeqPlotWindowT;
class WindowNS;
class windowT;

// A dialog window of the plots, built in code: titled, closable, without the menu bar.
WindowNS* newSeqPlotDialogWindow(const QString& title, QSizeF size);

// Runs a shown plot dialog's item loop until `handle` answers 0 or more (the dialog's answer),
// then closes the dialog.
int64_t runSeqPlotDialogItems(windowT* dialog, const std::function<int64_t(int64_t item)>& handle);

inline constexpr const char* kSeqPlotOptionsNib = "DialogSeqImagePlotLineThick";
void registerSeqPlotOptionsNib();
// Fills the dialog's controls from the shared plot options.
void fillSeqPlotOptionsDialog(windowT* dialog);
// The end of the dialog: item 1 stores its fields and asks every window to redraw (31052);
// item 2 changes nothing.
void finishSeqPlotOptionsDialog(windowT* dialog, int64_t item);
// Runs the dialog to its end: 0 after OK, 257 after Cancel, 256 when it cannot be made.
int64_t runSeqPlotOptionsDialog(SeqPlotWindowT* plotWindow);
