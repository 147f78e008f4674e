// Splat drawing without a context: the draw order, the sprite's texture and corners, colours
// and the hooks' calls.

#include "lib/QvNeuron/ns/src/image/nssplats-render.h"

#include "tests/lib/QvNeuron/ns/src/image/nsImageFixture.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::vector<int32_t> splatDrawnZ;
float splatModelview[16];
void splatHookModelview(float m[16]) { std::memcpy(m, splatModelview, sizeof splatModelview); }
void splatHookPoint(const int8_t*, const float* c, const NsPoint3f* at)
{
    splatDrawnZ.push_back(int32_t(at->z));
    EXPECT_GE(c[3], 0.0f);
}

// A view that keeps the points of a drawing: the renderer announces each drawing's key, and a
// drawing with an equal key is replayed instead of sent again.
// The view's side: it keeps the last recorded key and replays it when asked for an equal one.
struct ReplayView {
    std::vector<NsSplatsRenderKey> recorded;
    int replays = 0, points = 0;
    bool keeps = true;
};
ReplayView g_replayView;

void replayModelview(float m[16])
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof identity);
}
void replayPoint(const int8_t*, const float*, const NsPoint3f*) { ++g_replayView.points; }
bool replayKept(const NsSplatsRenderKey* key)
{
    if (!g_replayView.keeps || g_replayView.recorded.empty() ||
        !ns_splats_render_key_equal(key, &g_replayView.recorded.back()))
        return false;
    ++g_replayView.replays;
    return true;
}
void replayRecord(const NsSplatsRenderKey* key) { g_replayView.recorded.push_back(*key); }

} // namespace

TEST(NsSplatRender, drawOrderFollowsTheViewingAxis)
{
    bool reverse = false;
    const float front[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(ns_splats_draw_order(front, &reverse), 0);
    EXPECT_FALSE(reverse);
    const float side[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(ns_splats_draw_order(side, &reverse), 2);
    EXPECT_TRUE(reverse);
    const float tie[16] = {0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1};
    EXPECT_EQ(ns_splats_draw_order(tie, &reverse), 0);
}

TEST(NsSplatRender, spriteTextureAndCorners)
{
    uint8_t t[16 * 16 * 4];
    ns_sprite_texture_texels(t);
    EXPECT_EQ(t[(8 * 16 + 8) * 4 + 3], 255);
    EXPECT_EQ(t[(8 * 16 + 4) * 4 + 3], 127);
    EXPECT_EQ(t[(8 * 16 + 0) * 4 + 3], 1);
    EXPECT_EQ(t[(0 * 16 + 0) * 4 + 3], 0);
    EXPECT_EQ(t[0], 255);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    NsVector3f a, b;
    ns_sprite_corner_vectors(m, 1.5f, &a, &b);
    EXPECT_FLOAT_EQ(a.x, 1.5f);
    EXPECT_FLOAT_EQ(a.y, -1.5f);
    EXPECT_FLOAT_EQ(b.y, 1.5f);
}

// A 3 x 3 x 5 volume, dark but for its centre column: five splats, one a slice, of unit voxels.
struct NsSplatRenderSet : NsLibraryTest {
    NsImage volume;
    NsSplats splats;
    NsVoxelInfo info;
    void makeColumn()
    {
        make(&volume, NS_PIXEL_LUM_U8, 3, 3, 5);
        std::memset(ns_image_pixels(&volume), 0, 45);
        for (int z = 0; z < 5; ++z)
            static_cast<uint8_t*>(ns_image_pixels(&volume))[z * 9 + 4] = 200;
        ns_splats_construct(&splats);
        remake();
        const NsVector3f one = {1, 1, 1};
        ASSERT_EQ(ns_voxel_info_construct(&info, &one), 0u);
    }
    void remake()
    {
        const NsBox3s box = {{0, 0, 0, 0}, {2, 2, 4, 0}};
        ASSERT_EQ(ns_splats_create(&splats, &volume, &box, nullptr, nullptr, nullptr, 0, false, 0, nullptr, 100.0), 0u);
        ASSERT_EQ(splats.count, 5u);
    }
};

TEST_F(NsSplatRenderSet, pointsBackToFrontWithTheCurrentSliceInverted)
{
    makeColumn();
    if (HasFatalFailure())
        return;
    NsSplatsRenderHooks hooks{};
    hooks.modelview = splatHookModelview;
    hooks.point = splatHookPoint;
    ns_splats_set_render_hooks(&hooks);
    const float flipped[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
    std::memcpy(splatModelview, flipped, sizeof flipped);
    const float white[4] = {1, 1, 1, 1};
    splatDrawnZ.clear();
    ns_splats_set_current_slice(&splats, 2);
    ns_splats_render(&splats, &info, NS_SPLATS_RENDER_POINTS, nullptr, white, 0, 1.0f, 1);
    EXPECT_EQ(splatDrawnZ, (std::vector<int32_t>{4, 3, 2})); // clipped in front of slice 2
    float c[4];
    ASSERT_TRUE(ns_splats_splat_colour(&splats, &splats.sorted[0][2], 0, nullptr, white, 1.0f, 0, false, c));
    EXPECT_EQ(c[0], 0.0f);
    EXPECT_EQ(c[3], 1.0f);
    ns_splats_clear_current_slice(&splats);
    ns_splats_set_render_hooks(nullptr);
    ns_splats_destruct(&splats);
    ns_image_destruct(&volume);
}

TEST_F(NsSplatRenderSet, anEqualDrawingIsReplayedAndEveryChangeIsSentAgain)
{
    makeColumn();
    if (HasFatalFailure())
        return;
    NsSplatsRenderHooks hooks{};
    hooks.modelview = replayModelview;
    hooks.point = replayPoint;
    hooks.replay = replayKept;
    hooks.record = replayRecord;
    ns_splats_set_render_hooks(&hooks);
    g_replayView = ReplayView{};
    float colour[3] = {1, 0, 0};
    uint8_t palette[1024] = {};
    auto draw = [&](uint32_t flags) {
        const int before = g_replayView.points;
        ns_splats_render(&splats, &info, NS_SPLATS_RENDER_POINTS | flags, palette, colour, 0, 1.0f, 0);
        return g_replayView.points - before;
    };

    EXPECT_EQ(draw(0), 5);
    ASSERT_EQ(g_replayView.recorded.size(), 1u);
    EXPECT_EQ(draw(0), 0);   // the same drawing: replayed
    EXPECT_EQ(g_replayView.replays, 1);

    struct Change {
        const char* what;
        void (*apply)(NsSplats*, float*, uint8_t*);
        uint32_t flags;
    };
    const Change changes[] = {
        {"colour", [](NsSplats*, float* c, uint8_t*) { c[1] = 0.5f; }, 0},
        {"current slice", [](NsSplats* s, float*, uint8_t*) { ns_splats_set_current_slice(s, 2); }, 0},
        {"palette flag", [](NsSplats*, float*, uint8_t*) {}, NS_SPLATS_RENDER_PALETTE},
        {"palette contents", [](NsSplats*, float*, uint8_t* p) { p[4 * 200 + 2] = 99; }, NS_SPLATS_RENDER_PALETTE},
    };
    for (const Change& c : changes) {
        c.apply(&splats, colour, palette);
        EXPECT_EQ(draw(c.flags), 5) << c.what;
        EXPECT_EQ(draw(c.flags), 0) << c.what << " again";
    }

    // The set made again (at the same address): a new generation, sent again.
    ns_splats_clear_current_slice(&splats);
    EXPECT_EQ(draw(NS_SPLATS_RENDER_PALETTE), 5);
    const uint64_t generation = splats.generation;
    ns_splats_clear(&splats);
    EXPECT_NE(splats.generation, generation);
    remake();
    EXPECT_NE(splats.generation, generation);
    EXPECT_EQ(draw(NS_SPLATS_RENDER_PALETTE), 5);

    // A view that kept nothing (another context): sent again.
    g_replayView.keeps = false;
    EXPECT_EQ(draw(NS_SPLATS_RENDER_PALETTE), 5);
    // Without the two hooks every drawing is sent.
    hooks.replay = nullptr;
    hooks.record = nullptr;
    ns_splats_set_render_hooks(&hooks);
    EXPECT_EQ(draw(0), 5);
    EXPECT_EQ(draw(0), 5);

    ns_splats_set_render_hooks(nullptr);
    ns_splats_destruct(&splats);
    ns_image_destruct(&volume);
}

namespace {

// Every hook call of a drawing, in order: "light+", "begin 2", "cube", …, with the colours,
// corners and sprite vectors they were given.
struct StyleLog {
    std::vector<std::string> calls;
    std::vector<std::array<float, 4>> colours;
    std::vector<NsPoint3f> firstCorners;   // corners of the first cube
    NsVector3f a{}, b{};
};
StyleLog g_styleLog;

void styleModelview(float m[16])
{
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, identity, sizeof identity);
}
void styleLighting(bool on) { g_styleLog.calls.push_back(on ? "light+" : "light-"); }
void styleBegin(int32_t s) { g_styleLog.calls.push_back("begin " + std::to_string(s)); }
void styleEnd(int32_t s) { g_styleLog.calls.push_back("end " + std::to_string(s)); }
void styleColour(const float* c) { g_styleLog.colours.push_back({c[0], c[1], c[2], c[3]}); }
void stylePoint(const int8_t*, const float* c, const NsPoint3f*) { styleColour(c); }
void styleSprite(const int8_t*, const float* c, const NsPoint3f*, const NsVector3f* a, const NsVector3f* b)
{
    styleColour(c);
    g_styleLog.a = *a, g_styleLog.b = *b;
}
void styleCube(const NsPoint3f* corners, const uint32_t*, const float* c)
{
    if (g_styleLog.colours.empty())
        g_styleLog.firstCorners.assign(corners, corners + 8);
    styleColour(c);
}

} // namespace

// The palette's bytes are read blue first for points and sprites but red first for cubes; the
// sprites are three times the largest voxel side; a mode that is no style draws nothing at all,
// not even the lighting's set-up.
TEST_F(NsSplatRenderSet, eachStyleTakesItsOwnPaletteOrderAndSize)
{
    makeColumn();
    if (HasFatalFailure())
        return;
    const NsVector3f sizes = {1, 2, 3};
    ASSERT_EQ(ns_voxel_info_construct(&info, &sizes), 0u);
    NsSplatsRenderHooks hooks{};
    hooks.modelview = styleModelview;
    hooks.lighting = styleLighting;
    hooks.begin = styleBegin;
    hooks.end = styleEnd;
    hooks.point = stylePoint;
    hooks.sprite = styleSprite;
    hooks.cube = styleCube;
    ns_splats_set_render_hooks(&hooks);
    uint8_t palette[1024] = {};
    const uint8_t entry[4] = {10, 20, 30, 255};
    std::memcpy(palette + 4 * 200, entry, 4);   // the column's value
    const float colour[3] = {1, 1, 1};
    const uint32_t lit = NS_SPLATS_RENDER_LIGHTING | NS_SPLATS_RENDER_PALETTE | NS_SPLATS_RENDER_ALPHA;

    struct Case {
        uint32_t flags;
        int32_t mode;
        int32_t style;   // -1: nothing drawn
        float rgb[3];
    };
    const Case cases[] = {
        {lit | NS_SPLATS_RENDER_POINTS, 1, NS_SPLATS_STYLE_POINTS, {30, 20, 10}},
        {lit, NS_SPLATS_MODE_SPRITES, NS_SPLATS_STYLE_SPRITES, {30, 20, 10}},
        {lit, NS_SPLATS_MODE_CUBES, NS_SPLATS_STYLE_CUBES, {10, 20, 30}},
        {lit, 2, -1, {}},
    };
    for (const Case& c : cases) {
        g_styleLog = StyleLog{};
        ns_splats_render(&splats, &info, c.flags, palette, colour, c.mode, 0.5f, 0);
        if (c.style < 0) {
            EXPECT_TRUE(g_styleLog.calls.empty()) << c.mode;
            EXPECT_TRUE(g_styleLog.colours.empty()) << c.mode;
            continue;
        }
        const std::string s = std::to_string(c.style);
        EXPECT_EQ(g_styleLog.calls, (std::vector<std::string>{"light+", "begin " + s, "end " + s, "light-"})) << s;
        ASSERT_EQ(g_styleLog.colours.size(), 5u) << s;
        for (const auto& got : g_styleLog.colours) {
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(got[size_t(k)], c.rgb[k] / 255.0f) << s << " component " << k;
            EXPECT_FLOAT_EQ(got[3], 0.5f) << s;
        }
    }

    // The sprite's corners: half of 3 x 3.
    g_styleLog = StyleLog{};
    ns_splats_render(&splats, &info, 0, nullptr, colour, NS_SPLATS_MODE_SPRITES, 1.0f, 0);
    EXPECT_FLOAT_EQ(g_styleLog.a.x, 4.5f);
    EXPECT_FLOAT_EQ(g_styleLog.a.y, -4.5f);
    EXPECT_FLOAT_EQ(g_styleLog.b.x, 4.5f);
    EXPECT_FLOAT_EQ(g_styleLog.b.y, 4.5f);
    EXPECT_FLOAT_EQ(g_styleLog.a.z, 0.0f);
    // Without the alpha flag a splat's alpha is its value / 255.
    ASSERT_FALSE(g_styleLog.colours.empty());
    EXPECT_FLOAT_EQ(g_styleLog.colours[0][3], 200 / 255.0f);

    // A cube's corners: corner k adds each side whose bit is set to the splat's place (voxel
    // (1, 1, z) of sides 1, 2, 3), walked front to back from the first slice.
    g_styleLog = StyleLog{};
    ns_splats_render(&splats, &info, 0, nullptr, colour, NS_SPLATS_MODE_CUBES, 1.0f, 0);
    ASSERT_EQ(g_styleLog.firstCorners.size(), 8u);
    const struct {
        int k;
        float x, y, z;
    } corners[] = {{0, 1, 2, 0}, {1, 2, 2, 0}, {5, 2, 2, 3}, {6, 1, 4, 3}, {7, 2, 4, 3}};
    for (const auto& c : corners) {
        const NsPoint3f& p = g_styleLog.firstCorners[size_t(c.k)];
        EXPECT_FLOAT_EQ(p.x, c.x) << c.k;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.k;
        EXPECT_FLOAT_EQ(p.z, c.z) << c.k;
    }

    ns_splats_set_render_hooks(nullptr);
    ns_splats_destruct(&splats);
    ns_image_destruct(&volume);
}
