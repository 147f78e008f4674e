#pragma once
// The mean pixel value of one channel of one frame inside a sphere given in micrometres (the
// spine tables' intensity columns): the voxels wholly inside the sphere count fully; when they
// are ten or fewer, the voxels cut by its surface are added with the share of them inside,
// estimated on a 3 x 3 x 3 grid of points; when no point of any voxel is inside, the value of the
// voxel nearest to the centre. Only voxels of sub-region 0 count.

#include <cstdint>

class SeqImageOnDisk;

// The mean inside the sphere of centre (x, y, z) µm and radius `radiusUm` µm; 0 when no voxel
// can be read (or the centre or radius is not a number).
double sphereMeanIntensity(SeqImageOnDisk& image, int64_t frame, int channel, float x, float y, float z,
                           double radiusUm);
