#pragma once
// Where tests find the checkout, the shared sample files and the build folder. The paths are
// compiled into one object of the test support library instead of being given to every test
// file on its command line: the test objects are then the same whatever folder the checkout or
// the build lies in, and the compiler cache reuses them in another build folder or clone.
// Every test file sees these through the tests' precompiled header.

const char* qvTestSourceDir();
const char* qvTestSamplesDir();
const char* qvTestBinaryDir();

#define QV_SOURCE_DIR qvTestSourceDir()
#define QV_SAMPLES_DIR qvTestSamplesDir()
#define QV_BINARY_DIR qvTestBinaryDir()
