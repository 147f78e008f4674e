// The brain monitor's layered model: cells, their places and the connections between layers.

#include "ephys/formats/BrainMonitor.h"
#include "image/core/BioImage.h"

#include <gtest/gtest.h>

using namespace brain;

TEST(BrainMonitor, LayersAndCells)
{
    Brain b;
    ASSERT_EQ(3u, b.layers.size());
    EXPECT_EQ(1.0f, b.layers[0]->weight);
    EXPECT_EQ(-1.0f, b.layers[1]->weight);
    EXPECT_EQ(1.0f, b.layers[2]->weight);
    for (const auto& l : b.layers) {
        ASSERT_EQ(size_t(kCells), l->cells.size());
        EXPECT_EQ(BioImage::kPixelU8, l->image->pixelType);
        EXPECT_EQ(0, l->connectionCount());
    }
    const Cell& c = b.layers[1]->cells[size_t(7 * 100 + 3)];
    EXPECT_EQ(3, c.row);
    EXPECT_EQ(7, c.column);
    EXPECT_EQ(b.layers[1].get(), c.layer);
}

TEST(BrainMonitor, ConnectionsAreMadeOnce)
{
    Brain b;
    b.connect();
    EXPECT_EQ(39899, b.layers[0]->connectionCount());
    EXPECT_EQ(10000, b.layers[1]->connectionCount());
    EXPECT_EQ(0, b.layers[2]->connectionCount());
    // Row 99 of column 0 reaches row 0 of column 1 in layer 1.
    const Cell& edge = b.layers[0]->cells[99];
    ASSERT_EQ(4u, edge.connections.size());
    const Cell* t = edge.connections[2]->target;
    EXPECT_EQ(b.layers[1].get(), t->layer);
    EXPECT_EQ(0, t->row);
    EXPECT_EQ(1, t->column);
    EXPECT_EQ(0, edge.connections[2]->value);
    EXPECT_EQ(&edge, edge.connections[2]->source);
    EXPECT_EQ(2u, b.layers[0]->cells[kCells - 1].connections.size());
    EXPECT_EQ(3u, b.layers[0]->cells[99 * 100 + 5].connections.size());
    b.connect();
    EXPECT_EQ(39899, b.layers[0]->connectionCount());
    EXPECT_EQ(10000, b.layers[1]->connectionCount());
}
