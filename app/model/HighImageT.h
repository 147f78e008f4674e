#pragma once
// The ratio-capable image the opener makes for the program's own image files: an off-line
// ratio image whose three linked images are plain file-backed sequences.

#include "ratio/HighImage.h"

#include <memory>

template <class T>
class HighImageT : public HighImage {
public:
    HighImageT() : HighImage(nullptr)
    {
        for (auto& l : linked)
            l = std::make_unique<T>(1);
        // No sweep record window is made here: the linked A/D window is the open A/D window of
        // the image's linked data ID, found whenever it is asked for (seqLinkedAdWindow), so it
        // is the one the user opened and closes with it.
    }
    ~HighImageT() override = default;

    HighImage* newInstance() override { return new HighImageT<T>; }
};
