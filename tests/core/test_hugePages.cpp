// The huge-page request over large pixel blocks: blocks too small for one whole huge page are
// left alone, and a request over a block that holds data changes none of it.
#include "core/hugePages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

TEST(HugePages, SmallOrMissingBlocksAreLeftAlone)
{
    struct Case {
        std::size_t bytes;
        bool withBlock;
    };
    const Case cases[] = {{0, false}, {std::size_t(64) << 20, false}, {1, true}, {std::size_t(3) << 20, true}};
    for (const Case& c : cases) {
        std::unique_ptr<char[]> block(c.withBlock ? new char[c.bytes] : nullptr);
        EXPECT_FALSE(adviseHugePages(block.get(), c.bytes)) << c.bytes;
    }
}

TEST(HugePages, ABlockKeepsItsContents)
{
    // Not on a 2 MiB boundary and not a whole number of huge pages: only the pages inside are
    // asked for, and the bytes before and after them too stay as written.
    const std::size_t bytes = (std::size_t(9) << 20) + 4096 + 123;
    void* raw = std::malloc(bytes + 8);
    ASSERT_NE(nullptr, raw);
    auto* p = static_cast<uint8_t*>(raw) + 8;
    for (std::size_t i = 0; i < bytes; i += 4093)
        p[i] = uint8_t(i * 7 + 1);
    adviseHugePages(p, bytes);   // whether the system grants it is its own affair
    bool same = true;
    for (std::size_t i = 0; i < bytes && same; i += 4093)
        same = p[i] == uint8_t(i * 7 + 1);
    EXPECT_TRUE(same);
    // Fresh pages handed out after the request read as zero, as before.
    auto* fresh = static_cast<uint8_t*>(std::calloc(1, bytes));
    ASSERT_NE(nullptr, fresh);
    adviseHugePages(fresh, bytes);
    bool zero = true;
    for (std::size_t i = 0; i < bytes && zero; i += 511)
        zero = fresh[i] == 0;
    EXPECT_TRUE(zero);
    std::free(fresh);
    std::free(raw);
}
