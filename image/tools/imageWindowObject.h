#pragma once
// The window object that shows an image document. The image classes are built without the
// window layer, so the link is kept here, on the window side: the code that gives an image its
// window records it, and takes it away (null) before that window object is deleted or when the
// image goes. Main thread only, like every window object.

#include <vector>

class BioImage;
class windowT;

// Records (or, with null, forgets) the window object of the image.
void setImageWindowObject(const BioImage* image, windowT* window);
// The window object of the image; null when none is recorded.
windowT* imageWindowObject(const BioImage* image);
// Every image whose window object is recorded, in no particular order.
std::vector<BioImage*> imagesWithWindowObjects();
