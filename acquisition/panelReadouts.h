#pragma once
// The texts of the camera panel's size readouts: the bytes of a frame and of a whole run, the
// free space of the disk a run is saved to, and the number of selected pixels.

#include <QString>

#include <cstdint>

// "%.1fMB" above 1,000,000 bytes, "%ldKB" (whole thousands) from 1000 bytes, else "%.1fKB".
QString readoutByteSizeText(double bytes);
// "frame:<frame bytes>/seg:<run bytes>", each as readoutByteSizeText.
QString readoutFrameAndRunText(double frameBytes, double runBytes);
// "<n> GB free in disk" (whole units: GB from 10^9 bytes, MB from 10^6, else KB); a failed query
// is passed as -1.
QString readoutDiskFreeText(int64_t freeBytes);
// The free bytes of the volume that holds `path` (a file or a folder, existing or not, its
// nearest existing parent counts); -1 when that cannot be told.
int64_t readoutDiskFreeBytes(const QString& path);
// "<n> pix" with the digits in groups of three: "999 pix", "1,000 pix", "12,345,678 pix".
QString readoutPixelCountText(int64_t n);
