#pragma once
// The ROI colour dialog of a sequence image ("DialogSeqImageRoiCol"): the first 20 ROI colours of
// the image in wells 6, 8, ... 44 (items 5 to 44 pick colour (item - 6) / 2), item 45 makes the
// colours shown the program's default for new images, item 46 shows the default colours, OK (1)
// gives the image the colours shown, Cancel (2) leaves them. The dialog works on a copy; only the
// default table changes at once (item 45), whatever ends the dialog.

#include "sequence/core/view/ImageOptionDialogs.h"
#include "core/qvStatus.h"

class SeqImage;
class WindowNS;

// 0 after OK (the plots get 31052 and the image is redrawn), 257 after Cancel, 256 without an
// image or window. With `imageWindow` the dialog hangs as a sheet from the image's window.
statusT roiColorDialogWith(SeqImage* seq, const ImageDialogPass& pass, WindowNS* imageWindow = nullptr);
// The same with the window layer's modal loop.
statusT runRoiColorDialog(SeqImage* seq, WindowNS* imageWindow = nullptr);
