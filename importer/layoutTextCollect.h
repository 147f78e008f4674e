#pragma once
// The text of a saved layout stream (a package's "parameters" file or an old flat document): the
// plain text of text elements and the file names and data identifiers of picture and file
// elements, each followed by one space, in stored order (group members at any depth).
//
// The reader runs unattended on whatever a desktop indexer hands it, so nothing in the file is
// trusted: a record's length must fit in what the file still holds, each record is read into a
// buffer of exactly its length, and the element readers never look past their record.

#include "core/qvStatus.h"

#include <QString>

#include <cstdint>

// The MIME type under which a layout stream is indexed.
inline constexpr const char* kLayoutStreamMimeType = "application/x-qorvane-layout";

// Appends the stream's text to the sink. The open error (-43 missing, -5000 no permission or a
// folder), the header read's status (260 when shorter than 100 bytes), 256 for a version 1
// stream; else 0 (a damaged or short record ends the collection, the text before it stays).
statusT CollectTextForSpotlight(const QString& path, QString* sink);

// True when the file starts with a layout stream's header: a version from 1 to the current one,
// the 566 x 813 sheet and 72 dots per inch twice.
bool isLayoutStream(const QString& path);
