#include "app/igorWindowPicture.h"

#include "platform/gui/ImageNS.h"
#include "scripting/igorBridge.h"
#include "ui/windowT.h"

statusT igorAppendWindowPictureToLayout(windowT* window, const char* pictureName, bool placeInLayout,
                                        const char* layoutName, const rectT<double>* rect)
{
    if (!window)
        return kErrGeneral;
    const ImageNS picture = window->makeImage(nullptr);
    if (picture.isNull())
        return kErrGeneral;
    const QByteArray pdf = picture.pdfRepresentation();
    if (pdf.isEmpty())
        return kErrGeneral;
    return igorAppendPictureToLayout(pictureName, pdf, placeInLayout, layoutName, rect);
}
