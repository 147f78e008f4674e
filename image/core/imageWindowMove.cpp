#include "image/core/imageWindowMove.h"

#include "image/core/ImageBase.h"

std::function<void(ImageBase*, double, double)>& imageWindowMover()
{
    static std::function<void(ImageBase*, double, double)> mover;
    return mover;
}

void moveImageWindowBy(ImageBase* image, double right, double down)
{
    if (image && image->windowOpen && imageWindowMover())
        imageWindowMover()(image, right, down);
}
