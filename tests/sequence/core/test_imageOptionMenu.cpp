// The image option menus' rules: which items an image enables and marks, and the setting toggles.

#include "sequence/core/ImageOptionMenu.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "core/pref.h"
#include "platform/dispatch/qvWindowPost.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Image : SeqImageOnDisk {
    Image(int channels, int frames, int z = 1, int type = 1)
    {
        EXPECT_EQ(setupNewImage(vec2<int>(1, 1), type, 6, 4, channels, frames, z, nullptr, nullptr, 0), 0);
        setDataLoaded(true);
    }
};

struct KeepGuard {
    BioImage::KeepParamSwitches keep = BioImage::keepParams;
    ImageWindowSettings settings = imageWindowSettings();
    ~KeepGuard()
    {
        BioImage::keepParams = keep;
        imageWindowSettings() = settings;
    }
};

std::vector<int64_t> posted;
void recordOptionPost(int64_t code, int64_t, int64_t) { posted.push_back(code); }

} // namespace

TEST(ImageOptionMenu, ItemsFollowTheImagesCounts)
{
    Image one(1, 1), many(3, 5, 4), floats(1, 1, 1, BioImage::kPixelFloat);
    struct Case {
        int64_t tag;
        bool one, many, floats;
    };
    const Case cases[] = {
        {4000, true, true, true},       // exports need data, which all hold
        {4180, true, true, true},       // the IPLab export, numbered past the option items
        {4042, false, true, false},     // gap correction: two channels or more
        {4071, false, true, false},
        {4152, true, false, true},      // F1/F2 split: one channel only
        {4066, false, true, false},     // StackReg: two frames or more
        {4077, false, true, false},     // QDot tracker: two frames or more
        {4095, false, true, false},     // z compression: two slices or more
        {4151, true, true, false},      // reversed values: not for floats
        {4065, true, true, true},
        {4145, true, true, true},
        {4088, false, false, false},    // 3-D views: no 3-D companion
        {4100, false, false, false},    // sparse display: no sparse image
        {4043, false, false, false},    // tiling: no tiled layout
        {3999, false, false, false},
        {4157, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(optionItemState(&one, c.tag).enabled, c.one) << c.tag;
        EXPECT_EQ(optionItemState(&many, c.tag).enabled, c.many) << c.tag;
        EXPECT_EQ(optionItemState(&floats, c.tag).enabled, c.floats) << c.tag;
        EXPECT_FALSE(optionItemState(nullptr, c.tag).enabled) << c.tag;
    }
    one.setDataLoaded(false);
    EXPECT_FALSE(optionItemState(&one, 4005).enabled);
    EXPECT_FALSE(optionItemState(&one, 4180).enabled);
    EXPECT_TRUE(optionItemState(&one, 4004).enabled);
    EXPECT_FALSE(optionItemState(&one, 4066).tooltip.startsWith(QStringLiteral("StackReg")));
    EXPECT_TRUE(optionItemState(&many, 4066).tooltip.startsWith(QStringLiteral("StackReg")));
    // A greyed QDot tracker says why.
    EXPECT_TRUE(optionItemState(&one, 4077).tooltip.contains(QStringLiteral("two frames or more")));
    EXPECT_TRUE(optionItemState(&many, 4077).tooltip.isEmpty());
}

TEST(ImageOptionMenu, KeepItemsAreEnabledAndMarkedByTheMasterSwitchAndAllParameters)
{
    KeepGuard guard;
    Image img(1, 1);
    struct Case {
        bool master, all, mask;
        bool maskEnabled, maskMarked, allEnabled, allMarked;
    };
    const Case cases[] = {
        {false, false, true, false, false, false, false},
        {true, false, true, true, true, true, false},
        {true, true, true, false, true, true, true},
        {true, false, false, true, false, true, false},
    };
    for (const Case& c : cases) {
        BioImage::keepParams = {};
        BioImage::keepParams.master = c.master;
        BioImage::keepParams.all = c.all;
        BioImage::keepParams.mask = c.mask;
        EXPECT_EQ(optionItemState(&img, 4028).enabled, c.maskEnabled) << c.master << c.all << c.mask;
        EXPECT_EQ(optionItemState(&img, 4028).marked, c.maskMarked) << c.master << c.all << c.mask;
        EXPECT_EQ(optionItemState(&img, 4024).enabled, c.allEnabled) << c.master << c.all;
        EXPECT_EQ(optionItemState(&img, 4024).marked, c.allMarked) << c.master << c.all;
        EXPECT_EQ(optionItemState(&img, 4023).marked, c.master);
    }
}

TEST(ImageOptionMenu, TogglesInvertTheirSettingAndOthersAreNotHandled)
{
    KeepGuard guard;
    Image img(1, 1);
    BioImage::keepParams = {};
    for (int64_t tag : {4023, 4024, 4026, 4027, 4028, 4029}) {
        EXPECT_EQ(runSettingCommand(&img, tag), 0);
        EXPECT_TRUE(optionItemState(&img, 4023).marked);
    }
    EXPECT_TRUE(BioImage::keepParams.all && BioImage::keepParams.displayRange && BioImage::keepParams.windowPosition &&
                BioImage::keepParams.mask && BioImage::keepParams.background);
    const bool saveBack = imageWindowSettings().saveBackParams;
    EXPECT_EQ(runSettingCommand(&img, 4015), 0);
    EXPECT_EQ(imageWindowSettings().saveBackParams, !saveBack);
    EXPECT_EQ(runSettingCommand(&img, 4034), 0);
    EXPECT_TRUE(optionItemState(&img, 4034).marked);

    img.dispBufferStale = false;
    EXPECT_EQ(runSettingCommand(&img, 4038), 0);
    EXPECT_TRUE(img.stored.mirrorImage);
    EXPECT_TRUE(img.dispBufferStale);
    EXPECT_TRUE(img.paramsChanged);
    EXPECT_TRUE(optionItemState(&img, 4038).marked);

    for (int64_t tag : {4000, 4065, 4145, 4036, 9999})
        EXPECT_EQ(runSettingCommand(&img, tag), 270) << tag;
}

TEST(ImageOptionMenu, PreferenceItemsDefaultToOnAndTheBoundaryToggleTellsEveryWindow)
{
    Image img(1, 1);
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
    Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(QVariant());
    EXPECT_TRUE(optionItemState(&img, 4016).marked) << "a missing key shows marked";
    EXPECT_TRUE(Pref(QStringLiteral("autoSeqLink")).value().toBool()) << "and is stored";
    EXPECT_TRUE(optionItemState(&img, 4018).marked);
    EXPECT_FALSE(optionItemState(&img, 4018).enabled) << "one sub-region";

    posted.clear();
    const qvWindowPosterFn previous = qvWindowPoster();
    qvSetWindowPoster(recordOptionPost);
    EXPECT_EQ(runSettingCommand(&img, 4018), 0);
    qvSetWindowPoster(previous);
    EXPECT_FALSE(Pref(QStringLiteral("BioImage_showSubrectBoundary")).value().toBool());
    EXPECT_EQ(posted, std::vector<int64_t>{31033});
    EXPECT_EQ(runSettingCommand(&img, 4016), 0);
    EXPECT_FALSE(optionItemState(&img, 4016).marked);
    Pref(QStringLiteral("autoSeqLink")).setValue(QVariant());
    Pref(QStringLiteral("BioImage_showSubrectBoundary")).setValue(QVariant());
}
