// The channels left out of the Merge display travel with the stored image parameter record: a
// channel the user hid there stays hidden when the image is saved and opened again, when its
// settings are undone and redone, and when a record made elsewhere hides one.
#include <gtest/gtest.h>

#include "image/core/displayModes.h"
#include "sequence/core/BioImageParam.h"
#include "sequence/core/SeqImageOnDisk.h"

#include <vector>

namespace {

void threeChannelMerge(SeqImageOnDisk& im)
{
    ASSERT_EQ(im.setupNewImage(vec2<int>(1, 1), 2, 6, 4, 3, 2, 1, nullptr, nullptr, 0), 0);
    im.setDispMode(dispModes::kMerge);
    ASSERT_EQ(im.getDispMode(), dispModes::kMerge);
}

std::vector<uint8_t> visible(const SeqImageOnDisk& im)
{
    return std::vector<uint8_t>(im.channelVisible, im.channelVisible + 5);
}

}  // namespace

TEST(ParamRecordMergeChannels, HiddenChannelsAreWrittenAsTheirBits)
{
    struct Case {
        std::vector<uint8_t> shown;  // channels 1 to 3
        uint16_t bits;               // bits 8 to 10 of the second flag word
    };
    const Case cases[] = {{{1, 1, 1}, 0x000}, {{0, 1, 1}, 0x100}, {{1, 0, 1}, 0x200}, {{1, 1, 0}, 0x400},
                          {{0, 1, 0}, 0x500}};
    for (const bool native : {true, false}) {
        for (const Case& c : cases) {
            SeqImageOnDisk im;
            threeChannelMerge(im);
            for (int k = 0; k < 3; ++k)
                im.channelVisible[k] = c.shown[size_t(k)];
            std::vector<uint8_t> r(bip::kSize, 0);
            ASSERT_EQ(im.getParamRecord(r.data(), native), 0);
            BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(native));
            EXPECT_EQ(v.u16(bip::flags2) & 0x0700, c.bits) << "bits " << c.bits << " native " << native;
        }
    }
}

TEST(ParamRecordMergeChannels, AppliedRecordShowsOnlyTheChannelsItDoesNotHide)
{
    struct Case {
        uint16_t bits;
        std::vector<uint8_t> shown;  // channels 1 to 5 afterwards
    };
    // Channels 4 and 5 have no bit in the record: they stay as the image had them.
    const Case cases[] = {{0x000, {1, 1, 1, 0, 1}}, {0x200, {1, 0, 1, 0, 1}}, {0x500, {0, 1, 0, 0, 1}},
                          {0x700, {0, 0, 0, 0, 1}}};
    for (const bool native : {true, false}) {
        for (const Case& c : cases) {
            SeqImageOnDisk source;
            threeChannelMerge(source);
            std::vector<uint8_t> r(bip::kSize, 0);
            ASSERT_EQ(source.getParamRecord(r.data(), native), 0);
            BioImageParamView v(r.data(), BioImageParamView::littleEndianFor(native));
            v.setU16(bip::flags2, uint16_t((v.u16(bip::flags2) & ~0x0700) | c.bits));

            // Through the whole record and through the display-settings reader alone.
            for (const bool whole : {true, false}) {
                SeqImageOnDisk im;
                threeChannelMerge(im);
                im.channelVisible[0] = 0;
                im.channelVisible[1] = 0;
                im.channelVisible[3] = 0;
                im.dispBufferStale = false;
                if (whole)
                    ASSERT_EQ(im.setParamRecord(r.data(), false, native), 0);
                else
                    ASSERT_EQ(im.readDispParamFromHeader(r.data(), native), 0);
                EXPECT_EQ(visible(im), c.shown) << "bits " << c.bits << " native " << native << " whole " << whole;
                EXPECT_EQ(im.getDispMode(), dispModes::kMerge);
                // The Merge is drawn again with the channels the record shows.
                EXPECT_TRUE(im.dispBufferStale);
            }
        }
    }
}

TEST(ParamRecordMergeChannels, AChannelHiddenInTheMergeComesBackHidden)
{
    SeqImageOnDisk a;
    threeChannelMerge(a);
    a.channelVisible[1] = 0;
    std::vector<uint8_t> r(bip::kSize, 0);
    ASSERT_EQ(a.getParamRecord(r.data(), false), 0);
    SeqImageOnDisk b;
    threeChannelMerge(b);
    ASSERT_EQ(b.setParamRecord(r.data(), false, false), 0);
    EXPECT_EQ(visible(b), (std::vector<uint8_t>{1, 0, 1, 1, 1}));
    // Shown again, it is written as shown.
    b.channelVisible[1] = 1;
    std::vector<uint8_t> again(bip::kSize, 0);
    ASSERT_EQ(b.getParamRecord(again.data(), false), 0);
    EXPECT_EQ(BioImageParamView(again.data(), false).u16(bip::flags2) & 0x0700, 0);
}
