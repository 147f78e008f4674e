#include "image/filters/filterKernels.h"
#include "image/filters/libraryProbe.h"
#include "core/pref.h"
#include "core/saturatingCast.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

// The frame padded to n × n: last column repeated to the right, last row downwards.
std::vector<double> paddedFrame(const std::vector<double>& src, int w, int h, int n)
{
    std::vector<double> p(std::size_t(n * n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            p[std::size_t(y * n + x)] = src[std::size_t(std::min(y, h - 1) * w + std::min(x, w - 1))];
    return p;
}

// Mean over consecutive blocks of `block` elements along rows (axis 0) or columns (axis 1).
std::vector<double> blockMean(const std::vector<double>& a, int n, int block, int axis)
{
    std::vector<double> r(a.size());
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            double s = 0;
            for (int k = 0; k < block; ++k) {
                const int yy = axis == 0 ? y / block * block + k : y;
                const int xx = axis == 1 ? x / block * block + k : x;
                s += a[std::size_t(yy * n + xx)];
            }
            r[std::size_t(y * n + x)] = s / block;
        }
    return r;
}

// With the Haar wavelet, keeping the coefficients below index n / b along an axis is the mean
// over blocks of b: a selection of levels is a signed sum of such block means on each axis
// (block 1 standing for the frame itself).
std::vector<double> haarReference(const std::vector<double>& padded, int n, const std::vector<std::pair<int, int>>& terms)
{
    auto along = [&](const std::vector<double>& a, int axis) {
        std::vector<double> r(a.size(), 0.0);
        for (const auto& [sign, block] : terms) {
            const std::vector<double> m = block == 1 ? a : blockMean(a, n, block, axis);
            for (std::size_t i = 0; i < r.size(); ++i)
                r[i] += sign * m[i];
        }
        return r;
    };
    return along(along(padded, 1), 0);
}

std::vector<double> rampFrame(int w, int h)
{
    std::vector<double> v(std::size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            v[std::size_t(y * w + x)] = std::fmod(37.0 * x + 11.0 * y * y + 3.0 * x * y, 200.0) - 20.0;
    return v;
}

struct HaarCase {
    const char* name;
    WaveletSettings settings;
    int w, h;
    std::vector<std::pair<int, int>> terms; // (sign, block size)
};

TEST(WaveletFilter, HaarSelectionsAreBlockMeans)
{
    const std::vector<HaarCase> cases = {
        // N = 16; low-pass cutoff 8 keeps scales 16 and 8: blocks of 4.
        {"low-pass 8", {2, 0, 0, 8, 0}, 13, 11, {{1, 4}}},
        // Cutoff 0 rejects every level in high-pass: only the mean of the padded buffer.
        {"high-pass 0", {2, 0, 1, 0, 0}, 13, 11, {{1, 16}}},
        // High-pass 2 keeps the finest level and the mean: I − P2 + P16.
        {"high-pass 2", {2, 5, 1, 2, 0}, 9, 16, {{1, 1}, {-1, 2}, {1, 16}}},
        // N = 32, band centre 16, width 5 (h = 2): only scale 16 and the mean: P8 − P16 + P32.
        {"band 16 +- 2", {2, 0, 2, 16, 5}, 20, 32, {{1, 8}, {-1, 16}, {1, 32}}},
        // Width 0 keeps only the level of exactly the centre: scale 4 (indices 8-15 of 32).
        {"band 4 +- 0", {2, 0, 2, 4, 0}, 32, 17, {{1, 2}, {-1, 4}, {1, 32}}},
        // Low-pass 0 rejects nothing.
        {"low-pass 0", {2, 0, 0, 0, 0}, 7, 6, {{1, 1}}},
    };
    for (const HaarCase& c : cases) {
        const std::vector<double> frame = rampFrame(c.w, c.h);
        const int n = int(waveletPaddedSize({c.w, c.h}));
        const std::vector<double> expected = haarReference(paddedFrame(frame, c.w, c.h, n), n, c.terms);
        std::vector<float> src(frame.begin(), frame.end()), dst(src.size(), -999.0f);
        waveletFilterWith<float>(src.data(), 1, dst.data(), {c.w, c.h}, c.w, c.settings);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                ASSERT_NEAR(dst[std::size_t(y * c.w + x)], expected[std::size_t(y * n + x)], 1e-3)
                    << c.name << " at (" << x << ", " << y << ")";
    }
}

// Every family comes back unchanged when nothing is rejected (orthogonal and biorthogonal
// transforms alike), up to float rounding.
TEST(WaveletFilter, LowPassZeroIsIdentityForEveryFamily)
{
    const int w = 21, h = 14;
    const std::vector<double> frame = rampFrame(w, h);
    const std::vector<float> src(frame.begin(), frame.end());
    for (int mode = 0; mode <= 5; ++mode)
        for (int k : {0, 4, 8, 10}) {
            std::vector<float> dst(src.size(), 0.0f);
            waveletFilterWith<float>(src.data(), 1, dst.data(), {w, h}, w, {mode, k, 0, 0, 0});
            for (std::size_t i = 0; i < src.size(); ++i)
                ASSERT_NEAR(dst[i], src[i], 1e-3) << "mode " << mode << " member " << k << " at " << i;
        }
}

// The integer members saturate: a high-pass result below 0 becomes 0 in an unsigned 8-bit frame
// (never wrapping to 253 or the like), and one above 127 becomes 127 in a signed 8-bit frame.
// High-pass 2 with Haar keeps the pixel's difference from its pair and the mean: I − P2 + P16.
TEST(WaveletFilter, IntegerResultsSaturateInsteadOfWrapping)
{
    const int w = 16, h = 8, n = 16;
    const WaveletSettings highPass{2, 0, 1, 2, 0};
    struct Case { const char* name; double atX0, atX1, elsewhere; };
    for (const Case c : {Case{"u8", 0, 250, 0}, Case{"s8", -128, 127, 100}}) {
        std::vector<double> frame(std::size_t(w * h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                frame[std::size_t(y * w + x)] = x == 0 ? c.atX0 : x == 1 ? c.atX1 : c.elsewhere;
        const std::vector<double> e = haarReference(paddedFrame(frame, w, h, n), n, {{1, 1}, {-1, 2}, {1, 16}});
        std::vector<double> got(frame.size());
        double lo = 0, hi = 255;
        if (c.atX0 >= 0) {
            std::vector<std::uint8_t> src(frame.begin(), frame.end()), dst(src.size(), 77);
            waveletFilterWith<std::uint8_t>(src.data(), 1, dst.data(), {w, h}, w, highPass);
            got.assign(dst.begin(), dst.end());
            EXPECT_LT(e[0], -100.0) << "the case reaches below 0";
        } else {
            std::vector<std::int8_t> src(frame.size()), dst(src.size(), 0);
            for (std::size_t i = 0; i < frame.size(); ++i)
                src[i] = std::int8_t(frame[i]);
            waveletFilterWith<std::int8_t>(src.data(), 1, dst.data(), {w, h}, w, highPass);
            got.assign(dst.begin(), dst.end());
            lo = -128;
            hi = 127;
            EXPECT_GT(e[1], 127.5) << "the case reaches above 127";
        }
        for (int i = 0; i < w * h; ++i)
            EXPECT_NEAR(got[std::size_t(i)], std::clamp(std::trunc(e[std::size_t(i / w * n + i % w)]), lo, hi), 1.0)
                << c.name << " at " << i;
    }
}

TEST(WaveletFilter, PaddedSizesAndWaveletChoice)
{
    EXPECT_EQ(waveletPaddedSize({5, 5}), 8);
    EXPECT_EQ(waveletPaddedSize({640, 480}), 1024);
    EXPECT_EQ(waveletPaddedSize({512, 512}), 512);
    EXPECT_EQ(waveletPaddedSize({9, 300}), 512);

    struct Choice { int mode, k, family, member; };
    for (const Choice c : {Choice{0, 0, 0, 4}, Choice{0, 8, 0, 20}, Choice{7, 1, 0, 6}, Choice{1, -1, 1, 20},
                           Choice{0, 12, 0, 20}, Choice{2, 5, 2, 2}, Choice{3, -4, 3, 2}, Choice{4, 0, 4, 103},
                           Choice{5, 10, 5, 309}, Choice{4, 11, 4, 309}, Choice{5, -1, 5, 309}, Choice{-3, 2, 0, 8}}) {
        const WaveletChoice w = waveletChoice(c.mode, c.k);
        EXPECT_EQ(w.family, c.family) << "mode " << c.mode << " k " << c.k;
        EXPECT_EQ(w.member, c.member) << "mode " << c.mode << " k " << c.k;
    }
}

TEST(WaveletFilter, RefusedInputsWriteNothing)
{
    std::vector<std::uint16_t> src(64, 10), dst(64, 3);
    const WaveletSettings s{2, 0, 1, 0, 0};
    waveletFilterWith<std::uint16_t>(src.data(), 0, dst.data(), {8, 8}, 8, s);
    waveletFilterWith<std::uint16_t>(src.data(), 1, dst.data(), {4, 8}, 8, s);
    waveletFilterWith<std::uint16_t>(src.data(), 1, dst.data(), {8, 4}, 8, s);
    // A frame size from a damaged file: refused before its buffer (here 2^32 doubles) is asked for.
    waveletFilterWith<std::uint16_t>(src.data(), 1, dst.data(), {65536, 6}, 8, s);
    EXPECT_EQ(dst, std::vector<std::uint16_t>(64, 3));
    // Only the first frame of a window is filtered: a second frame of other values changes nothing.
    std::vector<std::uint16_t> two(128, 10), out1(64), out2(64);
    for (int i = 64; i < 128; ++i)
        two[std::size_t(i)] = std::uint16_t(i);
    waveletFilterWith<std::uint16_t>(two.data(), 1, out1.data(), {8, 8}, 8, s);
    waveletFilterWith<std::uint16_t>(two.data(), 5, out2.data(), {8, 8}, 8, s);
    EXPECT_EQ(out1, out2);
    EXPECT_EQ(out1, std::vector<std::uint16_t>(64, 10));
}

// The filter of the digital filter dialog reads its settings from the preferences.
TEST(WaveletFilter, ReadsItsSettingsFromThePreferences)
{
    Pref("BioImageDigitalFilterWaveletMode").setValue(2);
    Pref("BioImageDigitalFilterWaveletK").setValue(0);
    Pref("BioImageDigitalFilterWaveletLowOrHi").setValue(0);
    Pref("BioImageDigitalFilterWaveletCutoff").setValue(8);
    Pref("BioImageDigitalFilterWaveletPasswidth").setValue(0);
    const int w = 13, h = 11;
    const std::vector<double> frame = rampFrame(w, h);
    const std::vector<float> src(frame.begin(), frame.end());
    std::vector<float> viaPrefs(src.size()), direct(src.size());
    waveletFilter<float>(src.data(), 1, 0, viaPrefs.data(), {w, h}, w);
    waveletFilterWith<float>(src.data(), 1, direct.data(), {w, h}, w, {2, 0, 0, 8, 0});
    EXPECT_EQ(viaPrefs, direct);
    EXPECT_NE(viaPrefs, src);
    for (const char* key : {"BioImageDigitalFilterWaveletMode", "BioImageDigitalFilterWaveletK",
                            "BioImageDigitalFilterWaveletLowOrHi", "BioImageDigitalFilterWaveletCutoff",
                            "BioImageDigitalFilterWaveletPasswidth"})
        Pref(key).setValue(QVariant());
}

// A library name not used before in this process: a library that loaded stays known by the
// path it loaded from (OpenCV is never unloaded), so a repeated test takes a new name.
std::string libraryProbeFreshName(const char* stem)
{
    static int made = 0;
    return std::string(stem) + "_" + std::to_string(++made);
}

// OpenCV's core library is a dependency of the program, so the probe finds it; a name that no
// library has is not found, and a library only in the private folder is found there alone.
TEST(LibraryProbe, FindsInstalledAndPrivateLibraries)
{
    EXPECT_TRUE(isLibInstalled("libopencv_core"));
    EXPECT_FALSE(isLibInstalled("libqv_no_such_library_anywhere"));
    EXPECT_FALSE(isLibInstalled(""));

    libraryProbePrivateFolder().clear();
    EXPECT_EQ(libraryProbeCandidate("libx", 3), "/libx.so");
    EXPECT_EQ(libraryProbeCandidate("libx", 0), "libx.so");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string target;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"})
        if (std::filesystem::exists(std::string(folder) + "/libopencv_core.so"))
            target = std::string(folder) + "/libopencv_core.so";
    ASSERT_FALSE(target.empty());
    const std::string folder = dir.path().toStdString();
    const std::string name = libraryProbeFreshName("libqvprobe_private_only");
    std::filesystem::create_symlink(target, folder + "/" + name + ".so");
    EXPECT_FALSE(isLibInstalled(name.c_str()));
    libraryProbePrivateFolder() = folder;
    EXPECT_TRUE(isLibInstalled(name.c_str()));
    libraryProbePrivateFolder().clear();
}

// Only a development package installs the plain "<name>.so" link; an installed library is its
// versioned file, and one the program is linked to is loaded already. Both were missed, so the
// features that need OpenCV stayed off on a machine that runs the program (and so has OpenCV).
TEST(LibraryProbe, InstalledLibraryWithoutItsDevelopmentLinkWasMissed)
{
    // libc is loaded in every process; its plain "libc.so" is a linker script no loader opens.
    EXPECT_TRUE(isLibInstalled("libc"));
    EXPECT_FALSE(isLibInstalled("libc.so"));   // a name is matched whole, never as a prefix

    std::string target;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"}) {
        std::error_code ec;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().rfind("libopencv_core.so.", 0) == 0)
                target = it->path().string();
    }
    ASSERT_FALSE(target.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string name = libraryProbeFreshName("libqvprobe_versioned_only");
    std::filesystem::create_symlink(target, folder + "/" + name + ".so.406");
    // Files whose names only start with another library's name are not that library.
    const std::string other = libraryProbeFreshName("libqvprobe_prefix");
    std::filesystem::create_symlink(target, folder + "/" + other + "x.so");
    std::filesystem::create_symlink(target, folder + "/" + other + "_2.so.406");
    EXPECT_FALSE(isLibInstalled(name.c_str()));
    libraryProbePrivateFolder() = folder;
    EXPECT_TRUE(isLibInstalled(name.c_str()));
    EXPECT_FALSE(isLibInstalled(other.c_str()));
    libraryProbePrivateFolder().clear();
}

// The private folder is the installed program's own library folder, "../lib/qorvane" beside the
// program's folder: a library put only there is found once start-up has named the program's
// folder, and a program without that folder has none (the last candidate is then "/<name>.so").
TEST(LibraryProbe, ProgramFolderGivesTheInstalledLibraryFolder)
{
    std::string target;
    for (const char* folder : {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib"})
        if (std::filesystem::exists(std::string(folder) + "/libopencv_core.so"))
            target = std::string(folder) + "/libopencv_core.so";
    ASSERT_FALSE(target.empty());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    std::filesystem::create_directories(root + "/bin");
    std::filesystem::create_directories(root + "/lib/qorvane");
    const std::string name = libraryProbeFreshName("libqvprobe_installed_folder");
    std::filesystem::create_symlink(target, root + "/lib/qorvane/" + name + ".so");

    libraryProbePrivateFolder().clear();
    EXPECT_FALSE(isLibInstalled(name.c_str()));
    setLibraryProbeProgramFolder(root + "/bin");
    EXPECT_EQ(libraryProbeCandidate(name.c_str(), 3),
              std::filesystem::canonical(root + "/lib/qorvane").string() + "/" + name + ".so");
    EXPECT_TRUE(isLibInstalled(name.c_str()));

    // A program folder with no library folder beside it: none, whatever was set before.
    setLibraryProbeProgramFolder(root + "/lib/qorvane");
    EXPECT_TRUE(libraryProbePrivateFolder().empty());
    EXPECT_EQ(libraryProbeCandidate("libx", 3), "/libx.so");
    setLibraryProbeProgramFolder("");
    EXPECT_TRUE(libraryProbePrivateFolder().empty());
}

} // namespace
