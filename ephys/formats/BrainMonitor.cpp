#include "ephys/formats/BrainMonitor.h"

#include "image/core/BioImage.h"

namespace brain {

bool Cell::connectTo(Cell* target) {
  for (const auto& c : connections)
    if (c->target == target) return false;
  auto c = std::make_unique<Connection>();
  c->source = this;
  c->target = target;
  connections.push_back(std::move(c));
  return true;
}

Layer::Layer(float w) : weight(w), image(std::make_unique<BioImage>()), cells(kCells) {
  image->pixelType = BioImage::kPixelU8;
  for (int c = 0; c < kGrid; ++c)
    for (int r = 0; r < kGrid; ++r) {
      Cell& cell = cells[size_t(c * kGrid + r)];
      cell.row = r;
      cell.column = c;
      cell.layer = this;
    }
}

Layer::~Layer() = default;

int64_t Layer::connectionCount() const {
  int64_t n = 0;
  for (const Cell& c : cells) n += int64_t(c.connections.size());
  return n;
}

Brain::Brain() {
  for (float w : {1.0f, -1.0f, 1.0f}) layers.push_back(std::make_unique<Layer>(w));
}

void Brain::connect() {
  auto& l0 = layers[0]->cells;
  auto& l1 = layers[1]->cells;
  auto& l2 = layers[2]->cells;
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c) {
      const size_t k = size_t(c * kGrid + r);
      l0[k].connectTo(&l1[k]);
      l0[k].connectTo(&l2[k]);
      if (k + 1 < size_t(kCells)) l0[k].connectTo(&l1[k + 1]);
      if (k + kGrid < size_t(kCells)) l0[k].connectTo(&l2[k + kGrid]);
      l1[k].connectTo(&l2[k]);
    }
}

}  // namespace brain
