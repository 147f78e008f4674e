#pragma once
// The sequence's information text with its attributes, for the windows that show it: the same
// text as SeqImage::infoText, as HTML, with each ROI number ("1:", "2:" ...) in its ROI's colour.

#include <QString>

class SeqImage;
struct MemoOutOption;

QString seqInfoRichText(SeqImage& image, const MemoOutOption* options);
