// The SWC writer's and reader's numbers against the C library's own conversions: every written
// line is what "%lld %lld %f %f %f %f %lld" prints, and every line reads as sscanf's
// "%lld%lld%f%f%f%f%lld%llu%llu" reads it.
#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

std::string readWhole(const char* path)
{
    std::string text;
    if (std::FILE* f = std::fopen(path, "rb")) {
        char block[4096];
        size_t n;
        while ((n = std::fread(block, 1, sizeof block, f)) > 0)
            text.append(block, n);
        std::fclose(f);
    }
    return text;
}

TEST(SwcNumbers, WrittenLinesAreThoseOfPrintfsFixedFormat)
{
    const float values[] = {0.0f, -0.0f, 0.0000005f, 0.0000015f, 1.0f / 3.0f, -2.5f, 123456.789f, 3.0e38f, -1.0e-20f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    NsModel m;
    NsModelVertex* previous = nullptr;
    std::string expected;
    long long number = 1;
    for (float a : values) {
        NsModelVertex* v = ns_model_new_vertex(&m);
        v->position[0] = a;
        v->position[1] = -a;
        v->position[2] = a * 0.5f;
        v->radius = std::fabs(a);
        v->function_type = NS_MODEL_FUNCTION_BASAL_DENDRITE;
        if (previous)
            ns_model_vertex_add_edge(v, previous, nullptr, nullptr);
        else
            ns_model_add_origin(&m, v);
        char line[512];
        std::snprintf(line, sizeof line, "%lld %lld %f %f %f %f %lld\n", number, previous ? 3LL : 1LL, double(v->position[0]),
                      double(v->position[1]), double(v->position[2]), double(v->radius), previous ? number - 1 : -1LL);
        expected += line;
        previous = v;
        ++number;
    }
    char path[] = "/tmp/qvSwcNumbersXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    ASSERT_EQ(ns_model_write_swc(&m, nullptr, path, 0), 0u);
    const std::string text = readWhole(path);
    std::remove(path);
    // The fourteen header lines and the empty line come first.
    const size_t body = text.find("\n\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text.substr(body + 2), expected);
}

TEST(SwcNumbers, LinesReadAsSscanfReadsThem)
{
    const char* const lines[] = {
        "1 1 0.5 -2 3e2 1 -1",        "2 3 .25 +4 -0 0x1p-2 1",   "3 3 1e-45 2 3 inf 2",
        "4 2 7 8 9 0.125 3 17 2",     "5 4 1 2 3 4 4 9",          "6 3\t1.5\t2.5\t3.5\t0.5\t5",
        "7 3 1.0000001 2 3 0.5 6 ",   "8 3 1 2 3 0.5 7 -1 5",
    };
    std::string file;
    for (const char* l : lines)
        file += std::string(l) + "\n";
    NsModel m;
    int64_t line = 0;
    ASSERT_EQ(ns_model_read_swc_buffer(&m, nullptr, file.data(), file.size(), 0, &line), 0u);
    ASSERT_EQ(ns_model_num_vertices(&m), 8u);
    auto it = m.vertices.begin();
    for (const char* l : lines) {
        SCOPED_TRACE(l);
        long long number = 0, type = 0, parent = 0;
        float x = 0, y = 0, z = 0, r = 0;
        unsigned long long section = 0, order = 0;
        const int n = std::sscanf(l, "%lld%lld%f%f%f%f%lld%llu%llu", &number, &type, &x, &y, &z, &r, &parent, &section, &order);
        ASSERT_GE(n, 7);
        const NsModelVertex* v = it->get();
        ++it;
        EXPECT_EQ(std::memcmp(&v->position[0], &x, sizeof x), 0) << v->position[0] << " " << x;
        EXPECT_EQ(std::memcmp(&v->position[1], &y, sizeof y), 0);
        EXPECT_EQ(std::memcmp(&v->position[2], &z, sizeof z), 0);
        EXPECT_EQ(std::memcmp(&v->radius, &r, sizeof r), 0);
        if (parent > 0 && n >= 8) {
            ASSERT_FALSE(v->edges.empty());
            EXPECT_EQ(v->edges.front().data.section, section);
            EXPECT_EQ(v->edges.front().data.order, n >= 9 ? uint16_t(order) : 0);
        }
    }
    // A line that stops short of seven numbers names its line.
    const std::string bad = "1 1 0 0 0 1 -1\n2 3 0 0 x 1 1\n";
    NsModel other;
    EXPECT_NE(ns_model_read_swc_buffer(&other, nullptr, bad.data(), bad.size(), 0, &line), 0u);
    EXPECT_EQ(line, 2);
}

// Coordinates as plain decimals, of every length up to beyond the fifteen digits a double holds
// exactly, with the decimal point anywhere, and the decimals that lie exactly halfway between two
// floats (ties go to the even one): each read as strtof reads it, to the bit.
TEST(SwcNumbers, PlainDecimalsReadAsStrtofReadsThem)
{
    std::vector<std::string> numbers = {
        "16777217", "16777219", "-16777217.0", "33554434", "8388608.5", "8388609.5", "-8388610.5",
        "16777217.0000001", "16777216.9999999", "0.1", "-0.0", "0", "5.", ".5", "-.75",
        "0.000000000000001", "999999999999999", "9999999999999999", "1.00000005960464477539062",
        "000000000000000000012.5", "340282346638528859811704183484516925440", "0.30000001192092896",
    };
    uint64_t state = 88172645463325252ull;
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int k = 0; k < 100000; ++k) {
        const int digits = 1 + int(next() % 17);
        std::string text;
        if (next() % 2)
            text += '-';
        const int point = int(next() % uint64_t(digits + 1));
        for (int d = 0; d < digits; ++d) {
            if (d == point)
                text += '.';
            text += char('0' + next() % 10);
        }
        numbers.push_back(text);
    }
    std::string file;
    for (size_t i = 0; i < numbers.size(); ++i)
        file += std::to_string(i + 1) + " 3 " + numbers[i] + " 1 2 " + numbers[i] + " -1\n";
    NsModel m;
    ASSERT_EQ(ns_model_read_swc_buffer(&m, nullptr, file.data(), file.size(), 0, nullptr), 0u);
    ASSERT_EQ(ns_model_num_vertices(&m), numbers.size());
    size_t differing = 0;
    auto it = m.vertices.begin();
    for (const std::string& text : numbers) {
        const float expected = std::strtof(text.c_str(), nullptr);
        const NsModelVertex* v = (it++)->get();
        if (std::memcmp(&v->position[0], &expected, sizeof expected) != 0 ||
            std::memcmp(&v->radius, &expected, sizeof expected) != 0) {
            if (++differing <= 10)
                ADD_FAILURE() << text << " read as " << v->position[0] << ", strtof gives " << expected;
        }
    }
    EXPECT_EQ(differing, 0u);
}

} // namespace
