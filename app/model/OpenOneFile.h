#pragma once
// OpenOneFile: the one road from a file to an open document. It decides by the file's Mac
// type and creator and its extension (compared without regard to case) which kind of document
// the file holds, makes it and opens it; a parameter file is replaced by the data file it
// names; what no reader takes is offered to the platform's image decoder.

#include "core/qvStatus.h"

#include <QVariantMap>

class PacketLocation;
class SeqImage;
class SeqImageOnDisk;
template <class T> class rectT;

// `location`: the request (the opener may redirect it). `image` (may be null): when given it
// is cleared first and receives the image of the rows that make images; the caller then owns
// it. `asRatioImage`: native image files open as ratio-capable images. `reserved` and
// `windowRect`: not used. `options`: 3-D view records applied to native and TIFF images.
// `hidden`: the image gets no window.
// 0; 256 no usable file reference; the file system's status; 266 "File can not be opened.";
// a reader's status. The ".oib" refusal shows a note and answers 0.
statusT OpenOneFile(PacketLocation* location, SeqImage** image, bool asRatioImage, bool reserved,
                    rectT<double>* windowRect, const QVariantMap* options, bool hidden);

// Applies the options of a layout element to an image: the stored 3-D view record (key
// bundle id + ".BioImage3Dinfo") and the shining-dot parameters (+ ".BioImageShiningDot3D2").
void applyDocumentOptions(SeqImageOnDisk* image, const QVariantMap* options);

// The bundle identifier that prefixes the program's own keys and types.
QString openerBundleIdentifier();

// "" when the file can be written, else the open-lock sign U+1F513 (the window title prefix).
QString titlePrefixForFile(const QString& path);
