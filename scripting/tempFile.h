#pragma once
// Files in the user's temporary folder, for transfers to outside applications.

#include "qvStatus.h"

class fileT;

// Points `file` at the user's temporary folder followed by `name` (the folder itself for an
// empty or null name), dropping any earlier reference. 0.
statusT setupTempFile(const char* name, fileT* file);
