#include "MyTextEditWindowDeleteOnMouseInGoAway.h"

#include "qvDispatch.h"

void MyTextEditWindowDeleteOnMouseInGoAway::requestClose()
{
    if (askSaveChanges(true) == 257)
        return;
    windowT::hide();
    dispatch_async(dispatch_get_main_queue(), [this] { delete this; });
}
