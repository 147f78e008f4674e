// The brain monitor's controller: the cells exist from its making, the connections from the
// loading of its window.

#include "ephys/formats/view/BrainController.h"
#include "platform/gui/WindowNS.h"

#include <gtest/gtest.h>

TEST(BrainController, ConnectsWhenItsWindowLoads)
{
    nibNS::registerNib("BrainMonitorTestNib", [](WindowControllerNS*) { return new WindowNS(); });
    BrainController c;
    EXPECT_EQ(0, c.brain().layers[0]->connectionCount());
    EXPECT_EQ(10000u, c.brain().layers[2]->cells.size());
    ASSERT_TRUE(c.initWithWindowNibName("BrainMonitorTestNib"));
    EXPECT_EQ(39899, c.brain().layers[0]->connectionCount());
}
