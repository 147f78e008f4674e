#pragma once
// The tracing tests' phantom: a workspace volume of 60 x 24 x 24 voxels of background 20 with a
// rod (200) of 5 x 5 voxels along x at y = z = 12 from x = 0 to rodEnd - 1, everything in the
// region, unit voxels, projections allocated; and the library's printing collected.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

inline void makeRodPhantom(_WorkspaceResource* ws, int rodEnd = 60)
{
    NsImage* v = workspaceVolume(ws);
    ASSERT_EQ(ns_image_allocate(v, NS_PIXEL_LUM_U8, 60, 24, 24, 1), 0u);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(v));
    std::memset(p, 20, ns_image_pixels_size(v));
    for (int z = 10; z <= 14; ++z)
        for (int y = 10; y <= 14; ++y)
            for (int x = 0; x < rodEnd; ++x)
                p[z * v->slice_bytes + y * v->row_bytes + x] = 200;
    ASSERT_EQ(workspaceSetVoxelSize(ws, 1, 1, 1), 0u);
    *workspaceRoi(ws) = {{0, 0, 0, 0}, {59, 23, 23, 0}};
    *workspaceProjectedRoi(ws) = *workspaceRoi(ws);
    ASSERT_EQ(workspaceAllocateProjections(ws), 0u);
}

// A bump of 3 x 4 x 3 voxels on the rod's upper side, half-way along.
inline void addRodBump(_WorkspaceResource* ws)
{
    NsImage* v = workspaceVolume(ws);
    auto* p = static_cast<uint8_t*>(ns_image_pixels(v));
    for (int z = 11; z <= 13; ++z)
        for (int y = 15; y <= 18; ++y)
            for (int x = 29; x <= 31; ++x)
                p[z * v->slice_bytes + y * v->row_bytes + x] = 200;
}

struct TracingPrintCapture {
    std::string text;
    TracingPrintCapture()
    {
        ns_platform_set_print_handler([this](const char* t) { text += t; });
        ns_print_set_enabled(true);
    }
    ~TracingPrintCapture()
    {
        ns_print_set_enabled(false);
        ns_platform_set_print_handler(nullptr);
    }
};
