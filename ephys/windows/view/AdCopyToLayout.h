#pragma once
// A/D windows in the front layout: the window's sweep view is placed as a printed frame by the
// shared print object and captured as a PDF picture of the frame's size, which the front layout
// window (the general one when none is shown) adds with automatic placement under the record's
// page title, keeping the record's file, packet and data ID as its source.

#include "core/geometry.h"
#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>

#include <functional>

class AdDialog;

// The sweep view of the window drawn as PDF at the frame's size (the view's own size is put
// back); empty without an open window or for an empty frame.
QByteArray adCaptureSweepImage(AdDialog& w, const rectT<double>& frame);

// The page title of a copied frame: the name of the record's data file without its extension,
// the data ID for a record without a file.
QString adFramePageTitle(AdDialog& w);

// Copies the window into the front layout once. `withoutSource` (the on-line window) keeps no
// file, packet or data ID with the element. 0; 256 when nothing could be captured or added.
statusT adCopyToLayout(AdDialog& w, bool withoutSource);

// The loops of the transfer buttons (copy to layout, and printing, which prints the frames the
// copy would make). The page loop, with the print-division box on: the layout page count of
// pages, each the displayed range handed to `process`, the range moving on by its own width
// after each until the sweep's end; a held mouse button stops it. 0 or the first failure.
statusT adPageLoop(AdDialog& w, const std::function<statusT()>& process);
// The sweep loop: `n` sweeps, from the shown one on (backwards for n < 0), handed to `process`;
// a failed step to the next sweep puts the window back on the sweep it showed. 0, the first
// failure of `process`, or the failure of a step that left sweeps out.
statusT adSweepLoop(AdDialog& w, int64_t n, const std::function<statusT()>& process);
