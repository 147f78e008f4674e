#pragma once
// BioImageOnline: the camera image document, the image a camera panel acquires into.

#include <functional>

#include "BioImage.h"

class BioImageOnline : public virtual BioImage {
public:
    BioImageOnline();
    BioImageOnline(const BioImageOnline&) = delete;
    BioImageOnline& operator=(const BioImageOnline&) = delete;
    ~BioImageOnline() override;

    // Run by the destructor of the camera-image part, while the classes that the object also
    // derives from are still whole (the BioImage base is destroyed after it). Lets the owner of a
    // camera image forget it at the moment it stops being one.
    std::function<void(BioImageOnline*)> partDestroyed;
};
