#pragma once
// The event marks of an image that reads no packets of the program's own files (a foreign file,
// a new image, the camera's sequence): a record of the image's own whose comment is the image's,
// so the marks written into the comment (by a reader such as Argus's, or the camera's Mark
// control) are its marks. Main thread.

#include "ephys/data/ElOp.h"

class SeqImage;

// The image's record, made on first use and kept for the image's life (a later image at the same
// address gets a record of its own).
ElOp::EventMarks* seqImageCommentMarks(SeqImage* image);
