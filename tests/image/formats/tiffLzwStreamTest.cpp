// The LZW strip decoder on strips of another encoder, random bytes and random code streams, cut
// anywhere and decoded into outputs too short or too long: the runs decoded side by side give the
// bytes of one after the other, the zero fill after a fault is the same, and nothing is written
// past the output. The coded bytes lie in a buffer of exactly their size, so that a read past them
// is caught under the address sanitizer.
#include "image/formats/tiffLzw.h"
#include "tests/image/formats/formerTiffLzw.h"
#include "tests/image/formats/tiffTestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr size_t kLzwGuard = 40;

// The output of a decoding, with its guard bytes behind it; `former`: by the former decoder.
std::vector<uint8_t> lzwOutputOf(const std::string& coded, size_t outSize, bool parallel, bool former = false)
{
    const std::unique_ptr<uint8_t[]> in(new uint8_t[coded.size() + (coded.empty() ? 1 : 0)]);
    std::copy(coded.begin(), coded.end(), in.get());
    std::vector<uint8_t> out(outSize + kLzwGuard, 0xA5);
    if (former)
        formerTiffLzw::decode(in.get(), coded.size(), out.data(), outSize, parallel);
    else
        tifflzw::decode(in.get(), coded.size(), out.data(), outSize, parallel);
    return out;
}

// One run after the other against side by side (for strips long enough to be cut), and the
// guard bytes behind the output untouched.
void expectConsistentDecoding(const std::string& coded, size_t outSize, const std::string& what)
{
    const std::vector<uint8_t> alone = lzwOutputOf(coded, outSize, false);
    // Byte for byte what the former decoder made of it, the zero fill after a fault included.
    EXPECT_TRUE(alone == lzwOutputOf(coded, outSize, false, true)) << what << ": not the former bytes, out " << outSize;
    if (coded.size() >= 64 * 1024) {
        EXPECT_TRUE(lzwOutputOf(coded, outSize, true) == alone) << what << ", side by side, out " << outSize;
    }
    EXPECT_EQ(std::vector<uint8_t>(alone.end() - kLzwGuard, alone.end()), std::vector<uint8_t>(kLzwGuard, 0xA5))
        << what << ": written past the output";
}

// Codes packed as a TIFF encoder packs them: from the most significant bit, the width growing
// one code early (at 511, 1023 and 2047 entries), the table as the decoder grows it.
class LzwCodePacker {
public:
    void put(uint32_t code)
    {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) {
            out.push_back(char(uint8_t(acc >> (bits - 8))));
            bits -= 8;
        }
        if (code == 256) {
            next = 0;
            width = 9;
            return;
        }
        next = next == 0 ? 258 : next < 4096 ? next + 1 : next;
        width = next >= 2047 ? 12 : next >= 1023 ? 11 : next >= 511 ? 10 : 9;
    }
    std::string finish()
    {
        if (bits > 0)
            out.push_back(char(uint8_t(acc << (8 - bits))));
        bits = 0;
        return out;
    }
    uint32_t next = 0;   // 0 right after a Clear

private:
    std::string out;
    uint64_t acc = 0;
    int bits = 0;
    int width = 9;
};

// A random code stream after a leading Clear: mostly defined codes, some the code being
// defined, and with the given odds a Clear, an End or a code not yet defined.
std::string randomCodeStream(std::mt19937& rng, size_t codes, unsigned badPerMille)
{
    LzwCodePacker p;
    p.put(256);
    for (size_t i = 0; i < codes; ++i) {
        const unsigned roll = rng() % 1000;
        uint32_t c;
        if (p.next == 0)
            c = roll < badPerMille ? 256 + rng() % 8 : rng() % 256;
        else if (roll < badPerMille / 3)
            c = 256 + rng() % 2;                                   // Clear or End
        else if (roll < badPerMille)
            c = std::min<uint32_t>(4095, p.next + 1 + rng() % 50);   // not defined yet
        else if (roll < badPerMille + 60)
            c = p.next < 4096 ? p.next : rng() % 256;              // the code being defined
        else if (roll < badPerMille + 400)
            c = rng() % 256;
        else
            c = p.next <= 258 ? rng() % 256 : 258 + rng() % (p.next - 258);
        p.put(c);
    }
    return p.finish();
}

// Plain data whose strings come in every length: noise (strings of 1-3 bytes), short periods
// (strings near 8 and 16 bytes), one repeated byte (strings growing to thousands of bytes, the
// code being defined at almost every step).
std::string lzwPlainOfEveryKind(std::mt19937& rng, size_t n)
{
    std::string plain(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        switch ((i / 9001) % 5) {
        case 0: plain[i] = char(rng()); break;
        case 1: plain[i] = char(i % 7); break;
        case 2: plain[i] = char((i % 13) * 5 + (rng() % 50 == 0)); break;
        case 3: plain[i] = 'z'; break;
        default: plain[i] = char(rng() % 3); break;
        }
    }
    return plain;
}

} // namespace

TEST(TiffLzwStreams, stripsOfAnEncoderDecodeConsistently)
{
    std::mt19937 rng(21);
    std::mt19937 clears(4);
    for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(9), size_t(17), size_t(4097), size_t(70001),
                     size_t(180000)}) {
        const std::string plain = lzwPlainOfEveryKind(rng, n);
        const std::string coded = tifftest::lzwEncode(plain);
        const std::string early = tifftest::lzwEncode(plain, [&clears] { return 1u + clears() % 1200; });
        for (const std::string* c : {&coded, &early}) {
            const std::string what = std::to_string(n) + (c == &coded ? " bytes" : " bytes, early clears");
            const std::vector<uint8_t> got = lzwOutputOf(*c, plain.size(), false);
            EXPECT_TRUE(std::equal(plain.begin(), plain.end(), got.begin(),
                                   [](char a, uint8_t b) { return uint8_t(a) == b; }))
                << what;
            for (size_t outSize : {plain.size(), plain.size() + 100, plain.size() / 2 + 5, plain.size() * 3 / 4,
                                   size_t(3)})
                expectConsistentDecoding(*c, outSize, what);
            for (size_t cut = 0; cut < c->size(); cut += 1 + c->size() / 23)
                expectConsistentDecoding(c->substr(0, cut), plain.size(), what + " cut at " + std::to_string(cut));
        }
    }
}

// Long strings ending right at the end of the output, for every end: the copies near it take the
// exact path and stop at it.
TEST(TiffLzwStreams, stringsEndingAtTheOutputsEndDecodeConsistently)
{
    std::string plain(5000, 'q');
    for (size_t i = 3000; i < plain.size(); ++i)
        plain[i] = char(i % 11);
    const std::string coded = tifftest::lzwEncode(plain);
    for (size_t outSize = 1; outSize < plain.size() + 20; outSize += outSize < 400 ? 1 : 7) {
        expectConsistentDecoding(coded, outSize, "run of q");
        // What decoded before the string that did not fit, then zeros.
        const std::vector<uint8_t> got = lzwOutputOf(coded, outSize, false);
        size_t k = 0;
        while (k < std::min(outSize, plain.size()) && got[k] == uint8_t(plain[k]))
            ++k;
        EXPECT_EQ(std::vector<uint8_t>(got.begin() + ptrdiff_t(k), got.begin() + ptrdiff_t(outSize)),
                  std::vector<uint8_t>(outSize - k, 0))
            << "out " << outSize;
        if (outSize >= plain.size()) {
            EXPECT_EQ(k, plain.size()) << "out " << outSize;
        }
    }
}

TEST(TiffLzwStreams, randomCodeStreamsDecodeConsistently)
{
    std::mt19937 rng(33);
    for (int k = 0; k < 400; ++k) {
        const unsigned bad = k % 4 == 0 ? 0 : k % 4 == 1 ? 1 : k % 4 == 2 ? 5 : 40;
        const size_t codes = k % 10 == 0 ? 60000 : 1 + rng() % 6000;
        const std::string coded = randomCodeStream(rng, codes, bad);
        const size_t outSize = k % 3 == 0 ? 1 + rng() % 2000 : 1 + rng() % 400000;
        expectConsistentDecoding(coded, outSize, "stream " + std::to_string(k));
        if (k % 8 == 0) {
            expectConsistentDecoding(coded.substr(0, rng() % (coded.size() + 1)), outSize, "cut stream " + std::to_string(k));
        }
    }
}

// Random bytes behind a leading Clear: codes not yet defined, Clears and Ends anywhere.
TEST(TiffLzwStreams, randomBytesDecodeConsistently)
{
    std::mt19937 rng(8);
    for (int k = 0; k < 300; ++k) {
        std::string coded(1 + rng() % 3000, '\0');
        for (char& b : coded)
            b = char(rng());
        coded[0] = char(0x80);
        if (coded.size() > 1)
            coded[1] = char(uint8_t(coded[1]) & 0x7F);
        expectConsistentDecoding(coded, 1 + rng() % 20000, "bytes " + std::to_string(k));
    }
}

// Pages as the reading benchmark has them (16-bit hashes: nearly every code a single byte) and
// pages of long strings, whole strips and 16-row strips, against the former decoder.
TEST(TiffLzwStreams, pagesDecodeAsTheFormerDecoderDid)
{
    std::string noise(size_t(512) * 512 * 2, '\0'), ramp(noise.size(), '\0');
    for (size_t i = 0; i < noise.size() / 2; ++i) {
        const uint16_t v = uint16_t((int64_t(i) * 2654435761u) >> 20);
        noise[2 * i] = char(v & 0xff);
        noise[2 * i + 1] = char(v >> 8);
        const uint16_t r = uint16_t(100 + (i % 512) / 8 + (i / 512) / 16);
        ramp[2 * i] = char(r & 0xff);
        ramp[2 * i + 1] = char(r >> 8);
    }
    for (const std::string* page : {&noise, &ramp})
        for (size_t strip : {page->size(), size_t(16) * 512 * 2}) {
            for (size_t at = 0; at < page->size(); at += strip) {
                const std::string plain = page->substr(at, strip);
                const std::string coded = tifftest::lzwEncode(plain);
                for (bool parallel : {false, true}) {
                    const std::vector<uint8_t> got = lzwOutputOf(coded, plain.size(), parallel);
                    ASSERT_TRUE(std::equal(plain.begin(), plain.end(), got.begin(),
                                           [](char a, uint8_t b) { return uint8_t(a) == b; }))
                        << (page == &noise ? "noise" : "ramp") << ", strip " << strip << " at " << at;
                    ASSERT_TRUE(got == lzwOutputOf(coded, plain.size(), parallel, true));
                }
                if (at > size_t(64) * 512 * 2)
                    break;   // a few strips of each kind
            }
        }
}
