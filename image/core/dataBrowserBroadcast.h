#pragma once
// The broadcast of the image data browser (BioImageUtilDlg::DataBrowser): the block with which
// the browser tells every window about a change, e.g. that frames were excluded.
//
// Running the block posts the command record (code, value1, value2, null pointer) to every
// window as postMessageToWindows does: nothing while the program quits, delivered at once on
// the main thread and queued on the main queue from any other thread; windows that left the
// window list meanwhile are skipped; answers are ignored. The image classes are built without
// the window layer, so the record travels through the window poster (qvWindowPost.h), which the
// window layer installs; without it nothing is posted.
#include <cstdint>
#include <functional>

// The block for one record; the code and both words are captured by value.
std::function<void()> dataBrowserBroadcastBlock(int64_t code, int64_t value1, int64_t value2);
