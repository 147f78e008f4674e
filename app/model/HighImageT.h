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
        // The sweep record window belongs to the A/D record windows, which do not exist yet;
        // the place stays empty until they do.
    }
    ~HighImageT() override = default;

    HighImage* newInstance() override { return new HighImageT<T>; }
};
