#pragma once
// A/D windows in the front layout: the window's sweep view is placed as a printed frame by the
// shared print object and captured as a PDF picture of the frame's size, which the front layout
// window (the general one when none is shown) adds with automatic placement under the record's
// page title, keeping the record's file, packet and data ID as its source.

#include "geometry.h"
#include "qvStatus.h"

#include <QByteArray>
#include <QString>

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

// The page copy of the copy-to-layout button with the print-division box on: the layout page
// count of pages, each the displayed range, the range moving on by its own width after each
// copy until the sweep's end; a held mouse button stops it. 0 or the first failure.
statusT adCopyPagesToLayout(AdDialog& w);
