#pragma once
// Configured images wired into the program: the document opener's ".cimg" row (the file's
// layout read, its frames assembled and its image window shown), File > New > Configured Image,
// the configured image's reading of foreign source files through the document opener, its
// Save As panel, and what becomes of a document after the configuration window's Create.

#include "core/qvStatus.h"

#include <QString>
#include <QUrl>

class ConfiguredImage;

void installConfiguredImageGlue();

// The opener's row: a configured image opened from the file, adopted by the document list on
// success. The opening's status (the document is deleted on failure).
statusT openConfiguredImageDocument(const QUrl& url);

// File > New > Configured Image: a new document with its configuration window. The window owns
// the document until Create hands it to the document list or Cancel deletes it.
ConfiguredImage* newConfiguredImage();

// Save As to `path`: as a configured-image file (".cimg" added when missing), which then becomes
// the document's file, or as a native image file of the assembled frames (a name without ".dtf"
// or ".dts" gets ".dtf" when the layout has one frame, else ".dts"), after which the document is
// without a file. The write's status; on failure the document keeps the file it had.
statusT saveConfiguredImageAs(ConfiguredImage* doc, const QString& path, bool asConfiguredFile);
