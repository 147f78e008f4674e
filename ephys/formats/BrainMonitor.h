#pragma once
// The brain monitor's model: three layers, each a grid of 100 x 100 cells with an image, and
// connections from the first layer to the second and third and from the second to the third.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class BioImage;

namespace brain {

constexpr int kGrid = 100;
constexpr int kCells = kGrid * kGrid;

struct Layer;
struct Cell;

struct Connection {
  Cell* source = nullptr;  // not owned
  Cell* target = nullptr;  // not owned
  std::array<uint8_t, 400> buffer{};
  int32_t value = 0;
};

struct Cell {
  int32_t row = 0;
  int32_t column = 0;
  Layer* layer = nullptr;  // not owned
  std::vector<std::unique_ptr<Connection>> connections;
  // Adds a connection to `target` unless there is one already; true when added.
  bool connectTo(Cell* target);
};

struct Layer {
  float weight = 1;
  std::unique_ptr<BioImage> image;  // pixel type 1 (8-bit), default size
  std::vector<Cell> cells;          // the cell of row r and column c has the index c x 100 + r
  explicit Layer(float weight);
  ~Layer();
  int64_t connectionCount() const;
};

// Three layers (weights +1, -1, +1) with their cells and no connections.
struct Brain {
  std::vector<std::unique_ptr<Layer>> layers;
  Brain();
  // Each cell k of layer 0 to cells k of layers 1 and 2, to cell k + 1 of layer 1 and cell
  // k + 100 of layer 2 (where they exist), and each cell k of layer 1 to cell k of layer 2.
  void connect();
};

}  // namespace brain
