#pragma once
// The default ratio and [Ca] settings: one BioImage::Ratio record kept as an XML document in
// the preference "BioImageRatioCaParamDefault", written and read by the cereal library's XML
// archive (root "cereal", the record as "value0", each class's first element carrying
// "cereal_class_version"), so that documents written by earlier versions keep reading.

#include "image/core/BioImage.h"

#include <QString>

inline constexpr const char* kRatioDefaultPrefKey = "BioImageRatioCaParamDefault";

// The record's value fields as the XML document (the back pointer is not archived).
QString ratioSettingsArchive(const BioImage::Ratio& ratio);
// Fills `ratio` (reset to the initial values first; its image is kept) from a document. False,
// with `ratio` left as it was, when the text does not parse, lacks the "cereal" root or any
// field element. Elements are found by name, so their order does not matter.
bool ratioSettingsFromArchive(const QString& text, BioImage::Ratio* ratio);

// The stored default: when the preference is missing, empty or unreadable, a copy of `own`'s
// value fields.
BioImage::Ratio ratioLoadDefault(const BioImage::Ratio& own);
// Stores the record's value fields as the default.
void ratioStoreDefault(const BioImage::Ratio& ratio);
