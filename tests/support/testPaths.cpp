#include "tests/support/testPaths.h"

const char* qvTestSourceDir() { return QV_TEST_SOURCE_DIR; }
const char* qvTestSamplesDir() { return QV_TEST_SAMPLES_DIR; }
const char* qvTestBinaryDir() { return QV_TEST_BINARY_DIR; }
