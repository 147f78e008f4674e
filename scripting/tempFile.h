#pragma once
// Files in the user's temporary folder, for transfers to outside applications.

#include "core/qvStatus.h"

class fileT;

// Points `file` at this user's and this process's own folder inside the temporary folder,
// followed by `name` (the folder itself for an empty or null name), dropping any earlier
// reference. 0; 256 when that folder cannot be made or is not the user's own.
statusT setupTempFile(const char* name, fileT* file);
