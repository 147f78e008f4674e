// The settings records the shell keeps for its own objects, as the started program stores them.

#include "tests/app/startup/startedProgram.h"

#include "app/prefs/prefRecords.h"
#include "ephys/windows/view/AdDialogPlus.h"
#include "platform/gui/WindowNS.h"
#include "tests/support/eventWait.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct StoredFrame {
    double x = 0, y = 0, w = 0, h = 0;
    bool option = false;
};

StoredFrame storedMultiSweepFrame()
{
    std::vector<uint8_t> block(50, 0);
    PrefRecordOwner* owner = PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2116);
    EXPECT_TRUE(owner->fillPrefRecord(prefrec::kTypeRecord, 2116, block));
    StoredFrame f;
    prefrec::decodeRecord2116(block, &f.x, &f.y, &f.w, &f.h, &f.option);
    return f;
}

} // namespace

// The multi-sweep window moved by the user is stored where it stands, not where it was read from
// the preference file: its record kept the stored frame while the window was open, so it came
// back at its old place at the next start.
TEST(ShellRecordsStartUp, multiSweepRecordStoresTheOpenWindowWhereItStands)
{
    startedProgram::delegate();
    AdDialogMultiSweep& multi = sharedAdDialogMultiSweep();
    ASSERT_TRUE(multi.isOpen());
    const rectT<double> storedBefore = multi.windowRect;
    const bool wasVisible = multi.window() && multi.window()->isVisibleNS();
    multi.show();
    // Somewhere the stored frame is not, away from the screen's edges.
    const vec2<double> place(storedBefore.o.x + 137, storedBefore.o.y + 91);
    multi.moveTo(place);
    ASSERT_TRUE(waitForEvents(
        [&] {
            const rectT<double> now = windowT::getRect(&multi, 0x21);
            return std::abs(now.o.x - place.x) < 1 && std::abs(now.o.y - place.y) < 1;
        },
        20000));

    const StoredFrame stored = storedMultiSweepFrame();
    EXPECT_NEAR(place.x, stored.x, 1.0);
    EXPECT_NEAR(place.y, stored.y, 1.0);
    const rectT<double> shown = windowT::getRect(&multi, 0x21);
    EXPECT_NEAR(shown.s.x, stored.w, 1.0);
    EXPECT_NEAR(shown.s.y, stored.h, 1.0);
    // Reading the record back places the window's stored frame there.
    std::vector<uint8_t> block(50, 0);
    PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2116)->fillPrefRecord(prefrec::kTypeRecord, 2116, block);
    PrefRecordRegistry::shared().owner(prefrec::kTypeRecord, 2116)->takePrefRecord(prefrec::kTypeRecord, 2116, block);
    EXPECT_NEAR(place.x, multi.windowRect.o.x, 1.0);
    EXPECT_NEAR(place.y, multi.windowRect.o.y, 1.0);

    multi.windowRect.o = storedBefore.o;
    multi.windowRect.s = storedBefore.s;
    multi.moveTo(storedBefore.o);
    if (!wasVisible)
        multi.hide();
}
