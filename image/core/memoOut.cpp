// The information text of an image and its options record: the items of the current frame
// (format, data ID, recording time, frame kind, channel layout, averaging, drift correction,
// exposure, pixel type, background, sensor size, binning, sub-regions, pixel size, z position,
// display range, acquisition settings) and the memo text with the comment.
#include "image/core/fura2Planes.h"
#include "image/core/memoOut.h"

#include "image/core/BioImage.h"
#include "core/saturatingCast.h"
#include "core/textFormat.h"
#include "core/fractionOfSecond.h"
#include "image/core/TimeStampFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <numbers>

MemoOutOption& globalMemoOutOption()
{
    static MemoOutOption option;
    return option;
}

std::function<QString(BioImage*)>& linkedAdCommentHook()
{
    static std::function<QString(BioImage*)> hook;
    return hook;
}

char delimiterChar(const MemoOutOption& option)
{
    switch (option.delimiter) {
    case 0: return ',';
    case 1: return ' ';
    case 2: return '\t';
    case 3: return '\n';
    default: return '.';
    }
}

namespace {

// Appends one item: its pieces follow each other, and the separator goes in front of the first
// non-empty piece unless the text is still empty.
void addItem(QString& text, const QString& separator, std::initializer_list<QString> pieces)
{
    bool first = true;
    for (const QString& piece : pieces) {
        if (piece.isEmpty())
            continue;
        if (first && !text.isEmpty())
            text += separator;
        text += piece;
        first = false;
    }
}

// Numbers taken from stored settings may be anything; out-of-range or NaN values print as the
// nearest representable integer (NaN as 0) instead of being undefined.
long truncLong(double v)
{
    if (std::isnan(v))
        return 0;
    return long(std::clamp(std::trunc(v), -9.0e18, 9.0e18));
}
int truncInt(double v)
{
    if (std::isnan(v))
        return 0;
    return int(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// How many frames from frame f on the display averages: 1 for the extra frames before and
// after the data frames, else the display-averaging setting limited to the frames left.
int64_t displayAverageCount(const BioImage& image, const BioImage::InfoLayout& layout, int64_t f)
{
    const BioImage::StoredSettings& st = image.stored;
    const bool single = layout.channelCount == 1;
    const int64_t extra = fura2ExtraPlaneCount(st.frameLayoutFlags) + (single && st.firstF2 ? 1 : 0);
    const int64_t tail = single && st.lastF2 ? 1 : 0;
    const int64_t frames = layout.frameCount;
    if (f < extra || f > frames - tail - 1)
        return 1;
    const int64_t setting = st.averageDispN < 2 ? 1 : st.averageDispN;
    return std::min(setting, frames - f - tail);
}

// The number of channel planes the view shows for frame f: the channel count in Raw (0) and
// Merge (5), one plane in every other mode, for the leading extra frames other than the dark
// frame, past the last frame and for images of fewer than 2 channels. (The ratio modes show one
// plane with the ratio settings the image has today: no per-channel ratio, no F3 ratio.)
int64_t planesShown(const BioImage& image, const BioImage::InfoLayout& layout, int64_t f)
{
    const uint16_t flags = image.stored.frameLayoutFlags;
    if (layout.channelCount < 2)
        return 1;
    if (f < fura2ExtraPlaneCount(flags) && fura2PlaneKind(flags, f) != 0)
        return 1;
    if (f >= layout.frameCount)
        return 1;
    return (layout.dispMode == 0 || layout.dispMode == 5) ? layout.channelCount : 1;
}

// The number format of millisecond values: coarser for long ticks and long exposures.
// The calcium calibration the ratio display converts with: the two-wavelength dye's constants,
// or the single-wavelength dye's; empty when no conversion applies to the ratio kind.
QString ratioCalibrationText(const BioImageRatio& r)
{
    const int32_t m = r.ratioMode, c = r.calcium;
    const bool two = r.isTwoWavelength();
    if (two && c == 1 && !(m >= 1 && m <= 3) && m != 6)
        return QString::asprintf("Rmin Rmax sf2/sb2 Kd visc: %.2f %.2f %.2f %.2f %.2f", r.fura.Rmin, r.fura.Rmax,
                                 r.fura.beta, r.fura.Kd, r.fura.visc);
    if ((c == 2 || c == 3) && ((m >= 1 && m <= 3) || (!two && m != 0 && m != 6))) {
        const BioImageRatio::SingleWaveDye& d = c == 2 ? r.fluo : r.furaptra;
        return QString::asprintf("RKapp, Fmax/Fmin: %.2f %.2f", d.Kapp, d.FmaxFmin);
    }
    return QString();
}

const char* msecFormat(double tickMs, int64_t exposureTicks)
{
    const double x = tickMs * double(exposureTicks);
    if (tickMs >= 1.0 || x > 10.0)
        return "%.0f";
    if (tickMs >= 0.1 || x > 1.0)
        return "%.1f";
    if (tickMs >= 0.01 || x > 0.1)
        return "%.2f";
    return "%.3f";
}

// The recording time in local time: "hh:mm:ss.mmm", with the date "MM/DD/YYYY hh:mm:ss.mmm".
QString recordingTimeText(uint32_t seconds, uint16_t fraction, bool withDate)
{
    const time_t t = time_t(seconds);
    struct tm local {};
    if (!localtime_r(&t, &local))
        return QString();
    QString s = sprintfNS("%02d%s%02d%s%02d%@", local.tm_hour, ":", local.tm_min, ":", local.tm_sec, QString(""));
    if (withDate)
        s = sprintfNS("%02d%s%02d%s%04d %@", local.tm_mon + 1, "/", local.tm_mday, "/", local.tm_year + 1900, s);
    return sprintfNS("%@.%.3d", s, fractionMilliseconds(fraction));
}

// Whether the layout is tiled: a tile grid of the stored layout over the first sub-rectangle.
bool isTiled(const BioImage& image, const BioImage::InfoLayout& layout)
{
    const BioImage::StoredSettings& st = image.stored;
    return st.tiled && (st.tileColumns != 0 || st.tileRows != 0) && !layout.subRects.empty();
}

// The first tile's size in binned pixels.
vec2<int> tileSize(const BioImage::InfoLayout& layout)
{
    const rectT<int>& first = layout.subRects.front();
    return vec2<int>(std::abs(first.s.x) / std::max(1, layout.binning.x),
                     std::abs(first.s.y) / std::max(1, layout.binning.y));
}

// The whole frame in unbinned pixels; a tiled frame is as large as its tiles less their overlaps.
rectT<int> wholeFrame(const BioImage& image, const BioImage::InfoLayout& layout)
{
    if (!isTiled(image, layout))
        return layout.frameRect;
    const BioImage::StoredSettings& st = image.stored;
    const vec2<int> tile = tileSize(layout);
    const int bx = std::max(1, layout.binning.x), by = std::max(1, layout.binning.y);
    // Tile counts and sizes come from the stored record: the products are taken in double and
    // kept within int instead of wrapping.
    return rectT<int>(0, 0, saturatingTrunc<int>(double(st.tileColumns) * (double(tile.x) * bx - st.tileOverlapX)),
                      saturatingTrunc<int>(double(st.tileRows) * (double(tile.y) * by - st.tileOverlapY)));
}

// The sub-regions in unbinned pixels: the tiles of a tiled layout (row by row), else the
// sub-rectangles.
std::vector<rectT<int>> subregionsUnbinned(const BioImage& image, const BioImage::InfoLayout& layout)
{
    if (!isTiled(image, layout))
        return layout.subRects;
    const BioImage::StoredSettings& st = image.stored;
    // A grid with a count of 0 or below has no tiles: two negative counts from a damaged record
    // would otherwise multiply into a billion entries.
    const int columns = st.tileColumns;
    const int count = columns > 0 && st.tileRows > 0 ? columns * st.tileRows : 0;
    const vec2<int> tile = tileSize(layout);
    const int bx = std::max(1, layout.binning.x), by = std::max(1, layout.binning.y);
    std::vector<rectT<int>> tiles;
    for (int n = 0; n < count; ++n) {
        const int column = n % columns, row = n / columns;
        tiles.emplace_back(column * (tile.x - st.tileOverlapX / bx) * bx, row * (tile.y - st.tileOverlapY / by) * by,
                           tile.x * bx, tile.y * by);
    }
    return tiles;
}

} // namespace

bool BioImage::infoLayout(InfoLayout* layout)
{
    if (!layout)
        return false;
    *layout = InfoLayout();
    layout->raw[0] = stored.views[kViewF1];
    layout->raw[1] = stored.views[kViewF2];
    layout->raw[2] = stored.views[kViewF3];
    layout->inForce = layout->raw[0];
    return false;
}

QString BioImage::dataIdText() const
{
    const QString id = dataIDString();
    return id.isEmpty() ? QString("") : QStringLiteral("data id: ") + id;
}

int64_t BioImage::frameIntervalTicks() const
{
    if (lapseIntervalSet && lapseInterval > 0)
        return lapseInterval;
    return frameMultiplier();
}

QString BioImage::backgroundText(char)
{
    const StoredSettings& st = stored;
    if (st.fixedBackgroundOn) {
        InfoLayout layout;
        infoLayout(&layout);
        QString s = sprintfNS("fixVal(%.2f", st.backgroundValue[0]);
        if (st.firstF2 || st.lastF2 || layout.channelCount >= 2)
            s += sprintfNS(" %.2f", st.backgroundValue[1]);
        return s + QStringLiteral(")");
    }
    if (st.frameLayoutFlags & 0x2)
        return QStringLiteral("lastROI");
    if (st.backgroundSwitchB)
        return (st.frameLayoutFlags & 0x1) ? QStringLiteral("darkFrame") : QStringLiteral("firstFrame");
    return QStringLiteral("none");
}

QString BioImage::infoText(const MemoOutOption* options)
{
    const MemoOutOption o = options ? *options : MemoOutOption();
    const char sepChar = delimiterChar(o);
    const QString sep(QChar::fromLatin1(sepChar));
    InfoLayout layout;
    const bool hasLayout = infoLayout(&layout);
    const StoredSettings& st = stored;
    const int64_t f = currentFrame;

    // 1-3. format, data ID, recording time.
    QString text = formatName();
    if (text.isNull())
        text = QString("");
    if (o.dataId)
        addItem(text, sep, {dataIdText()});
    if (o.recordingTime && recordTimeSec != 0)
        addItem(text, sep, {recordingTimeText(recordTimeSec, recordTimeFraction, o.withDate != 0)});

    // 4. Frame kind, frame time, channel layout and ratio kind, and the linked A/D record, of
    // images with data.
    if (dataLoaded) {
        if (o.frame) {
            const uint16_t flags = st.frameLayoutFlags;
            const int64_t lead = fura2ExtraPlaneCount(flags);
            const int64_t channels = layout.channelCount;
            const bool lastF2 = st.lastF2 != 0;
            int kind = 1;
            if (f < lead) {
                kind = fura2PlaneKind(flags, f);
            } else if (channels <= 1) {
                if (f == lead && st.firstF2 && channels == 1)
                    kind = 2;
                else if (f == layout.frameCount - 1)
                    kind = lastF2 && channels == 1 ? 2 : 1;
            }
            switch (kind) {
            case 0: addItem(text, sep, {QStringLiteral("(dark)")}); break;
            case 4: addItem(text, sep, {QStringLiteral("(extra1)")}); break;
            case 5: addItem(text, sep, {QStringLiteral("(extra2)")}); break;
            case 6: addItem(text, sep, {QStringLiteral("(extra3)")}); break;
            default: {
                // The frame time, and the wavelength of a single-channel frame after it.
                QString time, wavelength;
                if (layout.frameCount >= 2) {
                    time = formatTimeStamp(timeStampFormat(), frameTimeSec(f));
                    if (channels == 1 && kind != 3)
                        wavelength = kind == 1 ? QStringLiteral("(F1)") : QStringLiteral("(F2)");
                }
                addItem(text, sep, {time, wavelength});
                break;
            }
            }
            if (channels == 2)
                addItem(text, sep, {QStringLiteral("alternateF1/F2")});
            else if (channels == 3)
                addItem(text, sep, {QStringLiteral("F1/F2/F3")});
            else if (channels == 1 && st.firstF2 && lastF2)
                addItem(text, sep, {QStringLiteral("first/lastF2")});
            else if (channels == 1 && st.firstF2)
                addItem(text, sep, {QStringLiteral("firstF2")});
            else if (channels == 1 && lastF2)
                addItem(text, sep, {QStringLiteral("lastF2")});
            if (layout.frameCount >= 2)
                addItem(text, sep, {ratio.kindText()});
        }
        const QString linked = QString::fromUtf8(st.linkedAdDataId, qsizetype(strnlen(st.linkedAdDataId, 10)));
        if (o.linkedAd && !linked.isEmpty())
            addItem(text, sep, {sprintfNS("linked to ad%@", linked)});
    }

    // 5. averaging: a line scan averages lines by the setting itself.
    const int64_t averaged =
        isLineScanImage() ? int64_t(st.averageDispN) : displayAverageCount(*this, layout, f);
    if (averaged > 1)
        addItem(text, sep, {sprintfNS("average[%ld]", long(averaged))});

    // 6. Drift correction of the shown frame and slice: the table entry of (frame, z) for
    // sequences and stacks, the stored single correction otherwise.
    const int64_t shownZ = std::max<int64_t>(0, std::min<int64_t>(zCount - 1, currentZSlice()));
    if (f >= 0 && f < layout.frameCount) {
        const bool several = layout.frameCount >= 2 || zCount >= 2;
        double dx = 0, dy = 0, angle = 0;
        bool found = false;
        if (several) {
            const matT<DeformCorrectT::ShiftRotate>& table = deformCorrect.shifts;
            const int64_t z = shownZ;
            if (table.w_ >= 1 && table.h_ >= 1 && table.data() && table.count() >= table.w_ * table.h_ &&
                f < table.w_ && z < table.h_) {
                const DeformCorrectT::ShiftRotate* e = table.at(f, z);
                dx = e->dx;
                dy = e->dy;
                angle = e->angle;
                found = true;
            }
        } else {
            // The stored angle is [0, 2pi) scaled to 16 bits.
            dx = st.deformCorrectDx;
            dy = st.deformCorrectDy;
            angle = double(st.deformCorrectAngle) / 65536.0 * 2.0 * std::numbers::pi;
            found = true;
        }
        if (found && (dx != 0 || dy != 0 || angle != 0)) {
            const double degrees = (angle > std::numbers::pi ? angle - 2.0 * std::numbers::pi : angle) /
                                   std::numbers::pi * 180.0;
            addItem(text, sep, {sprintfNS("shift(%d,%d),rotate %.1f\u02DA", truncInt(dx), truncInt(dy), degrees)});
        }
    }

    // 7. exposure and frame interval.
    const int64_t interval = frameIntervalTicks();
    if (o.exposure && interval > 0) {
        const int64_t exposureTicks = st.durationUnit;
        const char* format = msecFormat(timeUnitMs, exposureTicks);
        QString between, intervalText;
        if (layout.frameCount >= 2 && exposureTicks < interval) {
            between = QStringLiteral("/");
            intervalText = sprintfNS(format, double(interval) * timeUnitMs);
        }
        addItem(text, sep, {QStringLiteral("expose "), sprintfNS(format, double(exposureTicks) * timeUnitMs), between,
                            intervalText, QStringLiteral(" ms")});
    }

    // 8-9. pixel type and background.
    if (o.pixelType) {
        static const char* const bits[] = {"8", "16", "16", "12", "14", "float32", "8"};
        const QString type = pixelType >= 1 && pixelType <= 7 ? QString::fromLatin1(bits[pixelType - 1]) : QStringLiteral("?");
        addItem(text, sep,
                {type, layout.channelCount == 3 && pixelType == kPixelU8 ? QStringLiteral("bit(color24)") : QStringLiteral("bit")});
    }
    if (o.background)
        addItem(text, sep, {sprintfNS("back:%@", backgroundText(sepChar))});

    // 10. The calcium calibration of the ratio display.
    if (const QString calibration = ratioCalibrationText(ratio); !calibration.isEmpty())
        addItem(text, sep, {QStringLiteral("R: "), calibration});

    // 11-13. sensor size, binning, sub-regions: only a document with a pixel layout has them.
    if (hasLayout) {
        if (o.fullPixel) {
            const rectT<int> whole = wholeFrame(*this, layout);
            addItem(text, sep, {sprintfNS("full pixel (%d %d)", std::abs(whole.s.x), std::abs(whole.s.y))});
        }
        if (o.binning && showsBinning())
            addItem(text, sep, {sprintfNS("binning %dx%d", layout.binning.x, layout.binning.y)});
        if (o.subregions && showsSubRegions() && !isLineScanImage()) {
            addItem(text, sep, {QStringLiteral("sub register")});
            const std::vector<rectT<int>> regions = subregionsUnbinned(*this, layout);
            for (size_t n = 0; n < regions.size(); ++n) {
                const rectT<int>& r = regions[n];
                const QString name = regions.size() == 1 ? QString("") : sprintfNS(" %d:", int(n + 1));
                addItem(text, sep,
                        {sprintfNS("%@:(%d %d %d %d)", name, r.o.x + std::min(r.s.x, 0), r.o.y + std::min(r.s.y, 0),
                                   r.o.x + std::max(r.s.x, 0) - 1, r.o.y + std::max(r.s.y, 0) - 1)});
            }
        }
    }
    // A line scan names its scanned line and the lines recorded instead of the sub-regions.
    if (o.subregions && isLineScanImage()) {
        const int32_t* l = ratio.scanLine;
        addItem(text, sep,
                {sprintfNS("linescan: (%d, %d)-(%d, %d), %d lines", l[0], l[1], l[2], l[3],
                           saturatingTrunc<int>(double(layout.frameCount)))});
    }

    // 14-15. pixel size and z position (single precision, as the settings keep them).
    if (pixelSizeUm > 0)
        addItem(text, sep, {sprintfNS("pixSize %.2f\u00B5m", double(pixelSizeUm))});
    if (zCount >= 2 && st.zIntervalUm > 0) {
        const float at = float(shownZ) * st.zIntervalUm;
        const float depth = float(zCount - 1) * st.zIntervalUm;
        addItem(text, sep, {sprintfNS("z-pos %.2f/%.2f\u00B5m", double(at), double(depth))});
    }

    // 16. Display range: float data with as many decimals as the range needs; one panel (or
    // Merge) its range, RGB the three channel ranges; several panels F1 and F2.
    if (o.displayRange) {
        QString range;
        if (pixelType == kPixelFloat) {
            const double lo = layout.inForce.dispMin, hi = layout.inForce.dispMax;
            const double span = std::fabs(lo - hi);
            int decimals = 3;
            if (!(span <= 1e-15)) {
                const double d = 3.0 - std::log10(span);
                decimals = std::isfinite(d) ? int(std::clamp(std::trunc(d), 0.0, 30.0)) : 0;
            }
            range = sprintfNS("(%.*f %.*f)", decimals, lo, decimals, hi);
        } else if (layout.dispMode == 5 || planesShown(*this, layout, f) == 1) {
            if (layout.dispMode == 8)
                range = sprintfNS("R:(%ld %ld) G:(%ld %ld) B:(%ld %ld)", truncLong(layout.raw[0].dispMin),
                                  truncLong(layout.raw[0].dispMax), truncLong(layout.raw[1].dispMin),
                                  truncLong(layout.raw[1].dispMax), truncLong(layout.raw[2].dispMin),
                                  truncLong(layout.raw[2].dispMax));
            else
                range = sprintfNS("(%ld %ld)", truncLong(layout.inForce.dispMin), truncLong(layout.inForce.dispMax));
        } else {
            range = sprintfNS("F1:(%ld %ld) F2:(%ld %ld)", truncLong(layout.raw[0].dispMin), truncLong(layout.raw[0].dispMax),
                              truncLong(layout.raw[1].dispMin), truncLong(layout.raw[1].dispMax));
        }
        addItem(text, sep, {QStringLiteral("disp range "), range});
    }

    // 17. acquisition settings.
    if (o.acquisition)
        addItem(text, sep, {cameraSettingsText(o.acquisitionVariant != 0, sep)});
    return text;
}

QString BioImage::memoText()
{
    const MemoOutOption& o = globalMemoOutOption();
    QString text = infoText(&o);
    if (text.isNull())
        text = QString("");
    // The comment and the linked A/D record's comment come with their own separator, even
    // after an empty text.
    const QChar separator = QChar::fromLatin1(delimiterChar(o));
    if (o.comment && comment[0])
        text += separator + QStringLiteral("comment: ") + commentText();
    if (o.adComment && linkedAdCommentHook())
        if (const QString ad = linkedAdCommentHook()(this); !ad.isEmpty())
            text += separator + QStringLiteral("A/D comment: ") + ad;
    return text;
}
