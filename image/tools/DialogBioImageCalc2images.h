#pragma once
// DialogBioImageCalc2images: the dialog that computes one image from two open images.

#include <cstdint>

class BioImage;

class DialogBioImageCalc2images {
public:
    // Orders two images by the titles of their windows (the window of each image's window
    // object: its own window when set, else its controller's), ascending in the platform's
    // default string order: -1 when a's title sorts first, 0 when the titles are equal, +1
    // otherwise. An image without a window object or window counts as titled "".
    static int32_t compareByWindowTitle(const BioImage* a, const BioImage* b);
};
