#pragma once
// The display window's image tiles as they were drawn before 16-bit tiles went straight to
// colours (an 8-bit tile through the colour table per tile), kept word for word as the reference
// the present tiles must equal pixel for pixel. The controller is passed in (it was found from
// the record).

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"

#include <QImage>
#include <QList>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace formerTiles {

inline int32_t viewCoordOf(int64_t image, float zoom, int64_t scroll)
{
    const double v = std::trunc(double(image - scroll) * double(zoom));
    return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}

// The colour table of one-channel images: the workspace's palette when it has been built, else
// grey. (The table is the tiles' input, not what the reference checks: it reads the palette as the
// present tiles do, red in bits 16 to 23.)
inline QList<QRgb> colourTable(_WorkspaceResource* ws)
{
    QList<QRgb> table(256);
    const uint32_t* palette = ws ? workspacePalette(ws) : nullptr;
    bool any = false;
    if (palette)
        for (int i = 0; i < 256 && !any; ++i)
            any = palette[i] != 0;
    for (int i = 0; i < 256; ++i)
        table[i] = any ? QRgb(palette[i] | 0xFF000000u) : qRgb(i, i, i);
    return table;
}

struct TileContext {
    tagDisplayWindow* record;
    QPainter* painter;
    QList<QRgb> table;
    int32_t lo, hi;
    float zoom;
    int64_t sx, sy;
    // The image pixels asked for (inclusive): only that part of a tile is converted and drawn.
    int64_t left, top, right, bottom;
    // Every 16-bit value through the display range, made for the first tile that needs it.
    std::vector<uint8_t> lut;
};

// One tile: converted through the display range when its pixels have more than 8 bits, drawn
// straight from the image's rows otherwise.
inline void drawTile(const NsImage* image, NsImageSlots* cache, void* user, uint64_t)
{
    auto* t = static_cast<TileContext*>(user);
    // The part of the tile under the asked rectangle: a 2048-pixel tile of which a quarter shows
    // is converted a quarter at a time.
    const int64_t tx = std::max(int64_t(cache->offset_x), t->left), ty = std::max(int64_t(cache->offset_y), t->top);
    const int64_t tw = std::min(int64_t(cache->offset_x + cache->tile_width), t->right + 1) - tx;
    const int64_t th = std::min(int64_t(cache->offset_y + cache->tile_height), t->bottom + 1) - ty;
    if (tw <= 0 || th <= 0)
        return;
    // The tile's view rectangle, both corners truncated the same way, so neighbours meet.
    const int32_t x0 = viewCoordOf(tx, t->zoom, t->sx), y0 = viewCoordOf(ty, t->zoom, t->sy);
    const int32_t x1 = viewCoordOf(tx + tw, t->zoom, t->sx), y1 = viewCoordOf(ty + th, t->zoom, t->sy);
    const uint32_t type = ns_image_pixel_type(image);
    const uint64_t bits = ns_pixel_bits(type);
    const uint64_t bytesPerPixel = (bits + 7) / 8;
    const uint64_t rowBytes = ns_pixel_buffer_row_size(type, ns_image_width(image), ns_image_row_align(image));
    const uint8_t* first = static_cast<const uint8_t*>(ns_image_pixels(image)) + uint64_t(tx) * bytesPerPixel +
                           uint64_t(ty) * rowBytes;
    QImage tile;
    switch (type) {
    case NS_PIXEL_LUM_U8:
        tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_Indexed8);
        tile.setColorTable(t->table);
        break;
    case NS_PIXEL_LUM_U12:
    case NS_PIXEL_LUM_U16: {
        tile = QImage(int(tw), int(th), QImage::Format_Indexed8);
        if (t->lut.empty()) {
            std::vector<uint16_t> all(65536);
            for (size_t v = 0; v < all.size(); ++v)
                all[v] = uint16_t(v);
            t->lut.resize(all.size());
            displayRangeConvert(all.data(), t->lut.data(), all.size(), t->lo, t->hi);
        }
        const uint8_t* lut = t->lut.data();
        for (int64_t y = 0; y < th; ++y) {
            const uint8_t* src = first + uint64_t(y) * rowBytes;
            uchar* out = tile.scanLine(int(y));
            for (int64_t x = 0; x < tw; ++x) {
                uint16_t v;
                std::memcpy(&v, src + x * 2, 2);
                out[x] = lut[v];
            }
        }
        tile.setColorTable(t->table);
        break;
    }
    case NS_PIXEL_LUM_F32: {
        // Float samples through the same range (read as what they are, not as 16-bit words).
        tile = QImage(int(tw), int(th), QImage::Format_Indexed8);
        const double range = double(t->hi) - t->lo;
        for (int64_t y = 0; y < th; ++y) {
            const uint8_t* src = first + uint64_t(y) * rowBytes;
            uchar* out = tile.scanLine(int(y));
            for (int64_t x = 0; x < tw; ++x) {
                float v;
                std::memcpy(&v, src + x * 4, 4);
                const double g = range == 0 || !std::isfinite(v) ? 0.0 : (double(v) - t->lo) * 255.0 / range;
                out[x] = uchar(std::clamp(std::trunc(g), 0.0, 255.0));
            }
        }
        tile.setColorTable(t->table);
        break;
    }
    case NS_PIXEL_RGB_U8_U8_U8: tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_RGB888); break;
    case NS_PIXEL_BGR_U8_U8_U8: tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_BGR888); break;
    case NS_PIXEL_RGBA_U8_U8_U8_U8:
        tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_RGBA8888);
        break;
    case NS_PIXEL_BGRA_U8_U8_U8_U8:
        tile = QImage(first, int(tw), int(th), qsizetype(rowBytes), QImage::Format_ARGB32);
        break;
    default: return;
    }
    t->painter->drawImage(QRectF(x0, y0, x1 - x0, y1 - y0), tile);
}

inline void displayDrawImage(tagDisplayWindow* r, QPainter& painter, const GuiRect& rect, QvNeuronDisplayWindow* c)
{
    if (!r || !r->workspace)
        return;
    _WorkspaceResource* ws = r->workspace;
    const float zoom = r->zoom > 0 ? r->zoom : 1.0f;
    const int64_t l = displayImageCoord(rect.left, zoom, r->scroll[0]);
    const int64_t t = displayImageCoord(rect.top, zoom, r->scroll[1]);
    const int64_t rr = displayImageCoord(rect.right, zoom, r->scroll[0]);
    const int64_t b = displayImageCoord(rect.bottom, zoom, r->scroll[1]);
    WorkspaceImageLock lock(ws);
    const bool slice = r->view == DISPLAY_VIEW_XY && workspaceOptions().sliceViewer;
    const NsImage* image = slice ? workspaceSlice(ws) : workspaceViewImage(ws, r->view);
    if (!image || !ns_image_pixels(image) || ns_image_width(image) == 0 || ns_image_height(image) == 0)
        return;
    TileContext ctx{r,  &painter, colourTable(ws), c ? c->dispMin() : 0, c ? c->dispMax() : 255, zoom,
                    r->scroll[0], r->scroll[1], std::min(l, rr), std::min(t, b), std::max(l, rr), std::max(t, b), {}};
    const uint64_t side = displayTileSize(ns_image_width(image), ns_image_height(image), zoom);
    NsImageSlots* cache = &ws->tileCache[slice ? 3 : std::min<uint32_t>(r->view, 2)];
    ns_image_slots_for_tiles(cache, image, side, side, l, t, rr, b, drawTile, &ctx);
}

} // namespace formerTiles
