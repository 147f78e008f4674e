#pragma once
// The mean pixel value of one channel of one frame inside a sphere given in micrometres (the
// spine tables' intensity columns): the voxels wholly inside the sphere count fully; when they
// are ten or fewer, the voxels cut by its surface are added with the share of them inside,
// estimated on a 3 x 3 x 3 grid of points; when no point of any voxel is inside, the value of the
// voxel nearest to the centre. Only voxels of sub-region 0 count. A stored pixel of a binned
// image covers `binning` pixels of the pixel size.

#include <cstdint>

class SeqImageOnDisk;

// The mean inside the sphere of centre (x, y, z) µm and radius `radiusUm` µm; 0 when no voxel
// can be read (or the centre or radius is not a number).
double sphereMeanIntensity(SeqImageOnDisk& image, int64_t frame, int channel, float x, float y, float z,
                           double radiusUm);

// The same mean about a point in voxel space, voxel (i, j, k) centred on (i, j, k) (where the
// tracer's model places its spines): the point and the sphere are measured in the image's own
// scale, whatever voxel sizes the tracer was given.
double sphereMeanIntensityAtVoxel(SeqImageOnDisk& image, int64_t frame, int channel, double vx, double vy, double vz,
                                  double radiusUm);
