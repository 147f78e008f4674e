#pragma once
// The library started once per test, with a pixel procedure database holding the standard
// procedures, and what the library prints collected.

#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <string>

#include <gtest/gtest.h>

struct NsLibraryTest : ::testing::Test {
    NsProcDb db{};
    std::string printed;
    void SetUp() override;
    void TearDown() override;
    // An image of the given geometry whose procedures run from db.
    void make(NsImage* image, uint32_t type, uint64_t width, uint64_t height, uint64_t length, uint64_t row_align = 1);
};
