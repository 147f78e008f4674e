#include "app/igorWindowPicture.h"

#include "platform/gui/ImageNS.h"
#include "ui/windowT.h"

statusT igorAppendWindowPictureToLayout(windowT* window, const char* pictureName, bool placeInLayout,
                                        const char* layoutName, const rectT<double>* rect)
{
    (void)pictureName;
    (void)placeInLayout;
    (void)layoutName;
    (void)rect;
    if (!window)
        return kErrGeneral;
    const ImageNS picture = window->makeImage(nullptr);
    if (picture.isNull())
        return kErrGeneral;
    // The presence test comes before anything is written: without Igor Pro there is no layout
    // to load the picture into.
    return errorMessage("Igor Pro is not found in this computer.");
}
