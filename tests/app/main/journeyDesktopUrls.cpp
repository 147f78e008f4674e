// The recorder's meta-object is made from its header.
#include "tests/app/main/journeyDesktopUrls.h"
