// Scan geometry read from the controller's window: band, pixel count, mode matrix and the axis
// records filled from the controls.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QVBoxLayout>

#include "devices/AODcontrollerT.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "platform/gui/WindowNS.h"

namespace {

// A controller window with the band field (1600), the pixel-size field (1332), the mode matrix
// (1402, cells 1 and 2) and two offset fields.
WindowNS* buildController(WindowControllerNS*)
{
    auto* w = new WindowNS(QRectF(100, 100, 300, 300), WindowNS::Titled);
    w->setShowsMenuBar(false);
    auto* l = new QVBoxLayout(w->contentView());
    auto field = [l](int64_t tag) {
        auto* f = new QLineEdit;
        QVControl::setTag(f, tag);
        l->addWidget(f);
        return f;
    };
    field(1600);
    field(1332);
    auto* m = new MatrixNS;
    QVControl::setTag(m, 1402);
    m->addCell("mode 1", 0, 0, 1);
    m->addCell("mode 2", 1, 0, 2);
    l->addWidget(m);
    field(1700);
    field(1701);
    return w;
}

class AodController : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!nibNS::hasNib("TestAODcontroller"))
            nibNS::registerNib("TestAODcontroller", buildController);
        controller = std::make_unique<AODcontrollerT>("TestAODcontroller");
        ASSERT_TRUE(controller->isOpen());
        gAODcontroller = controller.get();
        controller->scanX.offsetControl = controller->viewWithTag(1700);
        controller->scanY.offsetControl = controller->viewWithTag(1701);
        controller->setString(1600, "850"); // band 75 to 117
        controller->setString(1332, "0.3");
        controller->setInt(1402, 2);
    }
    void TearDown() override { gAODcontroller = nullptr; }
    std::unique_ptr<AODcontrollerT> controller;
};

TEST_F(AodController, BandAndPixelCountFromTheControls)
{
    EXPECT_DOUBLE_EQ(aodBandCentre(), 96);
    EXPECT_DOUBLE_EQ(aodBandLower(), 75);
    EXPECT_DOUBLE_EQ(aodBandUpper(), 117);
    EXPECT_FALSE(aodModeOneSelected(controller.get()));
    EXPECT_EQ(aodPixelCount(), 102);
    controller->setInt(1402, 1);
    EXPECT_TRUE(aodModeOneSelected(controller.get()));
    EXPECT_EQ(aodPixelCount(), 95);
}

TEST_F(AodController, BothAxesFromTheSameInputs)
{
    controller->setString(1700, "0.2");
    controller->setString(1701, "0.2");
    controller->fillAxisScans();
    const aodAxisScan& x = controller->scanX;
    const aodAxisScan& y = controller->scanY;
    EXPECT_EQ(x.firstPixel, 0);
    EXPECT_EQ(x.pixelSpan, 102);
    EXPECT_EQ(y.firstPixel, 102);
    EXPECT_EQ(y.pixelSpan, -102);
    EXPECT_EQ(x.firstCode, 4928);
    EXPECT_EQ(y.firstCode, 4928);
    EXPECT_EQ(x.codeSpan, 2752);
    EXPECT_EQ(y.codeSpan, 2752);
    EXPECT_EQ(x.upperCode, 7667);
    EXPECT_EQ(x.lowerCode, 4915);
}

TEST_F(AodController, OffsetsAreHeldWithinTheBandPerPixel)
{
    controller->setString(1700, "1.0");
    controller->setString(1701, "-3");
    controller->fillAxisScans();
    EXPECT_EQ(controller->scanX.firstCode, 4942);
    EXPECT_EQ(controller->scanY.firstCode, 4915);
}

TEST(AodControllerMissing, MissingControlsReadAsZero)
{
    gAODcontroller = nullptr;
    // Band control missing: centre 181, both limits held at 117; no pixels.
    EXPECT_DOUBLE_EQ(aodBandLower(), 117);
    EXPECT_DOUBLE_EQ(aodBandUpper(), 117);
    EXPECT_EQ(aodPixelCount(), 0);
    EXPECT_FALSE(aodModeOneSelected(nullptr));
    aodAxisScan r;
    aodFillAxisScan(r, true);
    EXPECT_EQ(r.pixelSpan, 0);
    EXPECT_EQ(r.firstCode, 7667);
}

} // namespace
