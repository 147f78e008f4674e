#include "view3d/StackSurfaceBrowser.h"

#include <cmath>

namespace view3d {

QStringList surfaceBrowserColumns(bool singlePlane)
{
    QStringList c{QStringLiteral("show"), QStringLiteral("id")};
    if (singlePlane)
        c << QStringLiteral("start[sec]") << QStringLiteral("duration[sec]");
    else
        c << QString::fromUtf8("vol[\u00b5m\u00b3]");
    return c;
}

double particleVolumeUm3(int64_t voxels, const int32_t step[2], vec2<int> binning, double pixelUm, int64_t zSlices,
                         double zSpacingUm, double planeSpacing)
{
    const double px = pixelUm > 0 && std::isfinite(pixelUm) ? pixelUm : 1.0;
    const double dx = std::max(step[0], 1) * std::max(binning.x, 1) * px;
    const double dy = std::max(step[1], 1) * std::max(binning.y, 1) * px;
    const double dz = zSlices >= 2 && zSpacingUm > 0 && std::isfinite(zSpacingUm)
                          ? zSpacingUm
                          : (planeSpacing > 0 && std::isfinite(planeSpacing) ? planeSpacing : 1.0) * std::max(binning.x, 1) * px;
    return double(voxels) * dx * dy * dz;
}

QString surfaceBrowserCell(const QString& column, int64_t id, const StackSurfaceInfo& info, double volumeUm3,
                           double unitsPerSecond)
{
    const double u = unitsPerSecond > 0 ? unitsPerSecond : 1.0;
    if (column == QLatin1String("id"))
        return QString::asprintf("%d", int(id));
    if (column == QLatin1String("start[sec]"))
        return QString::asprintf("%.3g", info.stats.startTime / u);
    if (column == QLatin1String("duration[sec]"))
        return QString::asprintf("%.3g", info.stats.duration / u);
    if (column.startsWith(QLatin1String("vol")))
        return QString::asprintf("%.1f", volumeUm3);
    return QString();
}

} // namespace view3d
