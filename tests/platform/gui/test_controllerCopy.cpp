// Every window controller answers copy: with its writers (its own, or its window's content
// view's), and leaves the pasteboard alone when it has none.
#include <gtest/gtest.h>

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"

namespace {

class WritingView : public ViewNS {
public:
    PasteboardWritersNS writers;
    PasteboardWritersNS pasteboardWriters() override { return writers; }
};

class SourceController : public WindowControllerNS, public PasteboardSourceNS {
public:
    PasteboardWritersNS own;
    PasteboardWritersNS pasteboardWriters() override { return own; }
};

TEST(ControllerCopy, AnyControllerCopiesItsWindowsWritersOrItsOwn)
{
    PasteboardNS& pb = PasteboardNS::general();
    auto* win = new WindowNS(QRectF(0, 0, 120, 80), WindowNS::Titled);
    WindowControllerNS plain;
    plain.initWithWindow(win);
    auto* view = new WritingView;
    win->setContentView(view);
    ASSERT_TRUE(plain.respondsToAction("copy:"));
    EXPECT_FALSE(plain.respondsToAction("paste:"));

    pb.clearContents();
    pb.writeObjects({PasteboardWriterNS::string("earlier")});
    plain.performAction("copy:", nullptr); // nothing to copy: untouched
    EXPECT_EQ(pb.stringForType(pbNS::String), "earlier");

    view->writers = {PasteboardWriterNS::string("from the view")};
    // Through the responder chain: no view answers copy:, the window's controller does.
    win->makeKeyAndOrderFront();
    EXPECT_TRUE(NSApp()->sendAction("copy:", nullptr, nullptr));
    EXPECT_EQ(pb.stringForType(pbNS::String), "from the view");

    // A controller that writes itself uses its own writers.
    SourceController source;
    source.initWithWindow(new WindowNS(QRectF(0, 0, 50, 50), WindowNS::Titled));
    source.own = {PasteboardWriterNS::string("own 1"), PasteboardWriterNS::string("own 2")};
    source.performAction("copy:", nullptr);
    ASSERT_EQ(pb.pasteboardItems().size(), 2);
    EXPECT_EQ(pb.pasteboardItems()[0].stringForType(pbNS::String), "own 1");
}

} // namespace
