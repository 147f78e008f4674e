#pragma once
// What the stack-surface browser shows of a channel's particles beside the 3-D view: its
// columns, and each cell's text, free of any widget.

#include "view3d/StackSurface.h"

#include <QString>
#include <QStringList>

namespace view3d {

// "show", "id", then "start[sec]" and "duration[sec]" for a single plane range (a time stack),
// else "vol[µm³]".
QStringList surfaceBrowserColumns(bool singlePlane);

// The particle's volume in µm³: voxels × (x step × x binning × pixel size) × (y step × y
// binning × pixel size) × z spacing. The z spacing is the image's slice spacing when it has two
// slices or more and a positive one; otherwise the view's plane spacing in (binned) pixels (a
// volume without a slice spacing used to come out negative).
double particleVolumeUm3(int64_t voxels, const int32_t step[2], vec2<int> binning, double pixelUm, int64_t zSlices,
                         double zSpacingUm, double planeSpacing);

// The text of a cell of row `id` (from 1) in column `column` of surfaceBrowserColumns: the id
// as "%d", times as "%.3g" seconds (the statistics count `unitsPerSecond` units a second),
// the volume as "%.1f"; the "show" column has no text.
QString surfaceBrowserCell(const QString& column, int64_t id, const StackSurfaceInfo& info, double volumeUm3,
                           double unitsPerSecond);

} // namespace view3d
