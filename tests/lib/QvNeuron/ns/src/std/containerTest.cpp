// Strings, vectors, lists, hash tables and hash lists.

#include "lib/QvNeuron/ns/src/std/nshash.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"
#include "lib/QvNeuron/ns/src/std/nsstring.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

int containerFinalized = 0;
void countFinalize(void*) { ++containerFinalized; }

std::vector<intptr_t> listValues(const NsList& list)
{
    std::vector<intptr_t> v;
    for (NsListNode* n = ns_list_begin(&list); n != ns_list_end(&list); n = n->next)
        v.push_back(reinterpret_cast<intptr_t>(n->data));
    return v;
}

void fillList(NsList* list, std::initializer_list<intptr_t> values)
{
    for (intptr_t v : values)
        ASSERT_EQ(ns_list_push_back(list, reinterpret_cast<void*>(v)), 0u);
}

bool lessByValue(const void* a, const void* b) { return reinterpret_cast<intptr_t>(a) < reinterpret_cast<intptr_t>(b); }

// Orders by the tens only, so that values with equal tens are equal.
bool lessByTens(const void* a, const void* b) { return reinterpret_cast<intptr_t>(a) / 10 < reinterpret_cast<intptr_t>(b) / 10; }

} // namespace

TEST(NsByteArray, resizeKeepsEightSpareBytesAndZeroFrees)
{
    NsByteArray a;
    ASSERT_EQ(ns_byte_array_construct(&a, 4), 0u);
    uint8_t* before = a.data;
    EXPECT_EQ(ns_byte_array_resize(&a, 4), 0u);
    EXPECT_EQ(a.data, before);
    a.data[11] = 7; // inside the spare bytes
    EXPECT_EQ(ns_byte_array_resize(&a, 0), 0u);
    EXPECT_EQ(a.data, nullptr);
    EXPECT_EQ(a.size, 0u);
}

TEST(NsString, growsByDoubling)
{
    NsString s;
    ns_string_construct(&s);
    EXPECT_EQ(ns_string_get(&s), nullptr);
    ASSERT_EQ(ns_string_set(&s, "abc"), 0u);
    EXPECT_EQ(ns_string_capacity(&s), 4u);
    EXPECT_EQ(s.length, 4u);
    ASSERT_EQ(ns_string_set(&s, "abcde"), 0u);
    EXPECT_EQ(ns_string_capacity(&s), 8u);
    ASSERT_EQ(ns_string_insert(&s, 1, "XY"), 0u);
    EXPECT_STREQ(ns_string_get(&s), "aXYbcde");
    ns_string_destruct(&s);

    ns_string_construct(&s);
    ASSERT_EQ(ns_string_append(&s, "tail"), 0u);
    EXPECT_STREQ(ns_string_get(&s), "tail");
    EXPECT_EQ(s.length, 5u);
    ns_string_destruct(&s);
}

TEST(NsString, insertInTheMiddleAndFormatLongText)
{
    NsString s;
    ASSERT_EQ(ns_string_construct_init(&s, "abc"), 0u);
    ASSERT_EQ(ns_string_insert(&s, 1, "XY"), 0u);
    EXPECT_STREQ(ns_string_get(&s), "aXYbc");
    EXPECT_EQ(s.length, 6u);
    ns_string_destruct(&s);

    ASSERT_EQ(ns_string_construct_ex(&s, 1, nullptr), 0u);
    EXPECT_EQ(ns_string_capacity(&s), 1u);
    const std::string hundred(100, 'q');
    ASSERT_EQ(ns_string_format(&s, "%s", hundred.c_str()), 0u);
    EXPECT_EQ(std::string(ns_string_get(&s)), hundred);
    EXPECT_EQ(s.length, 101u);
    ns_string_destruct(&s);
}

// A string made with room but no text has never been set: it reads as empty, and the first
// append or insert starts from the empty text, terminator included, as on a bare string.
TEST(NsString, roomWithoutTextReadsEmptyAndAppendsATerminatedText)
{
    NsString s;
    ASSERT_EQ(ns_string_construct_ex(&s, 16, nullptr), 0u);
    EXPECT_EQ(ns_string_capacity(&s), 16u);
    EXPECT_EQ(s.length, 0u);
    ASSERT_NE(ns_string_get(&s), nullptr);
    EXPECT_STREQ(ns_string_get(&s), "");
    ASSERT_EQ(ns_string_append(&s, "ab"), 0u);
    EXPECT_EQ(s.length, 3u);
    EXPECT_STREQ(ns_string_get(&s), "ab");
    ASSERT_EQ(ns_string_append(&s, "cd"), 0u);
    EXPECT_EQ(s.length, 5u);
    EXPECT_STREQ(ns_string_get(&s), "abcd");
    EXPECT_EQ(ns_string_capacity(&s), 16u);
    ns_string_destruct(&s);

    ASSERT_EQ(ns_string_construct_ex(&s, 3, nullptr), 0u);
    EXPECT_EQ(ns_string_capacity(&s), 4u);
    ASSERT_EQ(ns_string_insert(&s, 0, "xyz"), 0u);
    EXPECT_EQ(s.length, 4u);
    EXPECT_STREQ(ns_string_get(&s), "xyz");
    ns_string_destruct(&s);
}

TEST(NsAscii, searchCompareAndCase)
{
    char empty[] = "";
    EXPECT_EQ(ns_ascii_strstr(empty, ""), empty);
    EXPECT_EQ(ns_ascii_strstr("", "a"), nullptr);
    const char* hay = "needle in hay";
    EXPECT_EQ(ns_ascii_strstr(hay, "in"), hay + 7);
    EXPECT_EQ(ns_ascii_strchr("", 0), nullptr);
    EXPECT_EQ(ns_ascii_strrchr("abca", 0), nullptr);
    EXPECT_EQ(ns_ascii_strrchr(hay, 'e'), hay + 5);
    EXPECT_FALSE(ns_ascii_strneq("ab", "abc", 3));
    EXPECT_TRUE(ns_ascii_strneq("ab", "ab", 5));
    EXPECT_TRUE(ns_ascii_strneq("x", "y", 0));
    EXPECT_TRUE(ns_ascii_strieq("MiXeD", "mixed"));
    EXPECT_TRUE(ns_ascii_strnieq("ABCx", "abcy", 3));
    EXPECT_GT(ns_ascii_strcmp("\xff", "a"), 0);
    EXPECT_TRUE(ns_ascii_isspace('\v'));
    EXPECT_FALSE(ns_ascii_isxdigit('g'));
}

TEST(NsAscii, hashOfTheTables)
{
    EXPECT_EQ(ns_ascii_hash(""), 0u);
    EXPECT_EQ(ns_ascii_hash("abc"), 26499u);
    // A long text folds its high nibble back in and keeps it clear.
    EXPECT_EQ(ns_ascii_hash("abcdefghijklmnop") & 0xF0000000u, 0u);
}

TEST(NsAscii, copiesWithTabsAndLimits)
{
    char d[16];
    std::memset(d, '#', sizeof d);
    ns_ascii_strncpy(d, "ab", 5);
    EXPECT_EQ(std::string(d, 5), std::string("ab\0\0\0", 5));
    EXPECT_EQ(d[5], '#');

    std::memset(d, '#', sizeof d);
    ns_ascii_strncpy_tabs(d, "a\tb", 10, 3);
    EXPECT_STREQ(d, "a   b");
    std::memset(d, '#', sizeof d);
    ns_ascii_strncpy_tabs(d, "a\tb", 10, 0);
    EXPECT_STREQ(d, "ab");
    std::memset(d, '#', sizeof d);
    ns_ascii_strncpy_tabs(d, "a\tb", 3, 4);
    EXPECT_EQ(std::string(d, 4), "a  #");

    char s[8] = "abc";
    EXPECT_EQ(ns_ascii_strinsert(s, 1, 'Z'), 1u);
    EXPECT_STREQ(s, "aZbc");
}

TEST(NsAscii, byteCountsAsText)
{
    const struct {
        uint64_t bytes;
        uint32_t flags;
        const char* text;
    } cases[] = {{0, 1, "0"},
                 {512, 1, "512"},
                 {1023, 0, "1,023"},
                 {1024, 1, "1.0 KB (1,024)"},
                 {1536, 1, "1.5 KB (1,536)"},
                 {1536, 0, "1.5 KB"},
                 {5000000, 1, "4.8 MB (5,000,000)"},
                 {1073741824ull * 1500, 0, "1,500.0 GB"}};
    for (const auto& c : cases) {
        char buffer[64];
        ns_bytes_to_string_ex(c.bytes, buffer, sizeof buffer, c.flags);
        EXPECT_STREQ(buffer, c.text) << c.bytes;
    }
    char small[5];
    ns_bytes_to_string(1536, small, sizeof small);
    EXPECT_STREQ(small, "1.5 ");
}

TEST(NsVector, growthAndResize)
{
    containerFinalized = 0;
    NsVector v;
    ASSERT_EQ(ns_vector_construct(&v, 4, countFinalize), 0u);
    for (intptr_t i = 0; i < 4; ++i)
        ASSERT_EQ(ns_vector_push_back(&v, reinterpret_cast<void*>(i)), 0u);
    EXPECT_EQ(ns_vector_capacity(&v), 4u);
    ASSERT_EQ(ns_vector_push_back(&v, nullptr), 0u);
    EXPECT_EQ(ns_vector_capacity(&v), 7u);
    ASSERT_EQ(ns_vector_resize(&v, 2), 0u);
    EXPECT_EQ(containerFinalized, 3);
    EXPECT_EQ(ns_vector_size(&v), 2u);
    EXPECT_EQ(ns_vector_capacity(&v), 7u);
    ns_vector_destruct(&v);
    EXPECT_EQ(containerFinalized, 5);

    ASSERT_EQ(ns_vector_construct(&v, 2, nullptr), 0u);
    ASSERT_EQ(ns_vector_resize(&v, 10), 0u);
    EXPECT_EQ(ns_vector_size(&v), 0u);
    EXPECT_EQ(ns_vector_capacity(&v), 10u);
    ns_vector_destruct(&v);

    ASSERT_EQ(ns_vector_construct(&v, 0, nullptr), 0u);
    ASSERT_EQ(ns_vector_push_back(&v, nullptr), 0u);
    EXPECT_EQ(ns_vector_capacity(&v), 1u);
    ns_vector_destruct(&v);
}

TEST(NsPointerStack, startsEmptyZeroFilledAndRefusesACapacityNoStorageCanHold)
{
    NsPointerStack stack;
    ASSERT_EQ(ns_pointer_stack_construct(&stack, 100), 0u);
    EXPECT_EQ(stack.count, 0u);
    EXPECT_EQ(stack.capacity, 100u);
    ASSERT_NE(stack.storage.data, nullptr);
    EXPECT_EQ(static_cast<void*>(stack.cursor), static_cast<void*>(stack.storage.data));
    for (uint64_t i = 0; i < 100; ++i)
        EXPECT_EQ(stack.cursor[i], nullptr) << i;
    ns_pointer_stack_destruct(&stack);

    // The byte count of these capacities wraps around 64 bits (to 0 and to 8 bytes): the stack
    // must not claim slots it has no room for.
    for (const uint64_t capacity : {uint64_t(1) << 61, (uint64_t(1) << 61) + 1}) {
        NsPointerStack huge;
        EXPECT_EQ(ns_pointer_stack_construct(&huge, capacity), ns_error_nomem()) << capacity;
        EXPECT_EQ(huge.count, 0u);
        ns_pointer_stack_destruct(&huge);
    }
}

TEST(NsList, sortsByInsertionAndByMerge)
{
    NsList list;
    ns_list_construct(&list, nullptr);
    fillList(&list, {3, 1, 2});
    ns_list_sort(&list, lessByValue);
    EXPECT_EQ(listValues(list), (std::vector<intptr_t>{1, 2, 3}));
    ns_list_clear(&list);

    fillList(&list, {13, 5, 9, 1, 12, 7, 3, 11, 2, 10, 8, 6, 4, 0, 14});
    ns_list_sort(&list, lessByValue);
    std::vector<intptr_t> sorted;
    for (intptr_t i = 0; i < 15; ++i)
        sorted.push_back(i);
    EXPECT_EQ(listValues(list), sorted);
    EXPECT_EQ(ns_list_size(&list), 15u);
    EXPECT_EQ(ns_list_rev_begin(&list)->next, ns_list_end(&list));
    ns_list_destruct(&list);
}

TEST(NsList, equalValuesSwapInShortListsAndKeepOrderAcrossMergeHalves)
{
    NsList list;
    ns_list_construct(&list, nullptr);
    fillList(&list, {11, 12});
    ns_list_sort(&list, lessByTens);
    EXPECT_EQ(listValues(list), (std::vector<intptr_t>{12, 11}));
    ns_list_clear(&list);
    // 14 nodes: halves of 7; the first half's 10s end up before the second half's 10s.
    fillList(&list, {30, 10, 40, 50, 60, 70, 80, 90, 11, 91, 92, 93, 94, 95});
    ns_list_sort(&list, lessByTens);
    const std::vector<intptr_t> v = listValues(list);
    EXPECT_EQ(v[0], 10);
    EXPECT_EQ(v[1], 11);
    ns_list_destruct(&list);
}

TEST(NsList, reverseAppendAndOffset)
{
    for (int n = 2; n <= 4; ++n) {
        NsList list;
        ns_list_construct(&list, nullptr);
        std::vector<intptr_t> expected;
        for (intptr_t i = 1; i <= n; ++i) {
            ASSERT_EQ(ns_list_push_back(&list, reinterpret_cast<void*>(i)), 0u);
            expected.insert(expected.begin(), i);
        }
        ns_list_reverse(&list);
        EXPECT_EQ(listValues(list), expected);
        EXPECT_EQ(ns_list_size(&list), uint64_t(n));
        EXPECT_EQ(ns_list_rev_begin(&list)->data, reinterpret_cast<void*>(1));
        EXPECT_EQ(ns_list_begin(&list)->prev, ns_list_end(&list));
        ns_list_destruct(&list);
    }

    NsList a, b;
    ns_list_construct(&a, nullptr);
    ns_list_construct(&b, nullptr);
    fillList(&a, {1, 2});
    ns_list_append_list(&a, &b);
    EXPECT_EQ(listValues(a), (std::vector<intptr_t>{1, 2}));
    fillList(&b, {3, 4});
    ns_list_append_list(&a, &b);
    EXPECT_EQ(listValues(a), (std::vector<intptr_t>{1, 2, 3, 4}));
    EXPECT_TRUE(ns_list_is_empty(&b));
    EXPECT_EQ(ns_list_begin(&b), ns_list_end(&b));
    EXPECT_EQ(ns_list_iter_offset(ns_list_begin(&a), 2)->data, reinterpret_cast<void*>(3));
    EXPECT_EQ(ns_list_iter_offset(ns_list_begin(&a), -1), ns_list_end(&a));
    ns_list_destruct(&a);
    ns_list_destruct(&b);
}

TEST(NsList, appendingListsWithDifferentFinalizersWarns)
{
    NsPrintCapture out;
    NsList a, b;
    ns_list_construct(&a, nullptr);
    ns_list_construct(&b, countFinalize);
    fillList(&b, {5});
    ns_list_append_list(&a, &b);
    EXPECT_NE(out.text.find("**warning(level::caution)** ns::lib/QvNeuron/ns/src/std/nslist::__FUNCTION__()::"),
              std::string::npos);
    EXPECT_NE(out.text.find(" Lists have different finalizers.\n"), std::string::npos);
    EXPECT_EQ(listValues(a), (std::vector<intptr_t>{5}));
    ns_list_destruct(&a);
}

TEST(NsHashTable, bucketsFollowTheNearestPrime)
{
    EXPECT_EQ(ns_hash_prime_index(0), 0u);
    EXPECT_EQ(ns_hash_prime_index(60), 0u);
    EXPECT_EQ(ns_hash_prime_index(75), 1u);
    EXPECT_EQ(ns_hash_prime_index(80), 1u);
    EXPECT_EQ(ns_hash_prime_index(1610612741u), 25u);
    EXPECT_EQ(ns_hash_prime(2), 193u);

    NsHashTable t;
    ASSERT_EQ(ns_hash_table_construct(&t, ns_pointer_hash, ns_pointer_equal, nullptr, nullptr), 0u);
    EXPECT_EQ(ns_hash_table_num_buckets(&t), 53u);
    for (intptr_t k = 1; k <= 200; ++k)
        ASSERT_EQ(ns_hash_table_add(&t, reinterpret_cast<void*>(k), reinterpret_cast<void*>(k * 2)), 0u);
    EXPECT_EQ(ns_hash_table_num_buckets(&t), 193u);
    for (intptr_t k = 1; k <= 200; ++k) {
        void* v = nullptr;
        ASSERT_TRUE(ns_hash_table_lookup(&t, reinterpret_cast<void*>(k), &v));
        EXPECT_EQ(v, reinterpret_cast<void*>(k * 2));
    }
    for (intptr_t k = 1; k <= 200; ++k)
        ASSERT_TRUE(ns_hash_table_remove(&t, reinterpret_cast<void*>(k)));
    EXPECT_EQ(ns_hash_table_num_buckets(&t), 53u);
    EXPECT_FALSE(ns_hash_table_remove(&t, reinterpret_cast<void*>(7)));
    ns_hash_table_destruct(&t);
}

TEST(NsHashTable, addingAnExistingKeyReplacesOnlyTheValue)
{
    containerFinalized = 0;
    NsHashTable t;
    ASSERT_EQ(ns_hash_table_construct(&t, ns_ascii_hash_key, ns_ascii_streq_key, nullptr, countFinalize), 0u);
    char first[] = "key";
    char second[] = "key";
    ASSERT_EQ(ns_hash_table_add(&t, first, reinterpret_cast<void*>(1)), 0u);
    ASSERT_EQ(ns_hash_table_add(&t, second, reinterpret_cast<void*>(2)), 0u);
    EXPECT_EQ(containerFinalized, 1);
    EXPECT_EQ(ns_hash_table_size(&t), 1u);
    EXPECT_EQ(t.buckets[ns_ascii_hash("key") % 53]->key, first);
    EXPECT_FALSE(ns_hash_table_remove(&t, "absent"));
    EXPECT_EQ(containerFinalized, 1);
    ns_hash_table_destruct(&t);
    EXPECT_EQ(containerFinalized, 2);
}

TEST(NsHashList, keepsInsertionOrder)
{
    NsHashList hl;
    ASSERT_EQ(ns_hash_list_construct(&hl, ns_ascii_hash_key, ns_ascii_streq_key, nullptr, nullptr), 0u);
    const char* keys[] = {"zeta", "alpha", "mid"};
    for (intptr_t i = 0; i < 3; ++i)
        ASSERT_EQ(ns_hash_list_add(&hl, const_cast<char*>(keys[i]), reinterpret_cast<void*>(i)), 0u);
    EXPECT_TRUE(ns_hash_list_remove(&hl, "alpha"));
    EXPECT_FALSE(ns_hash_list_remove(&hl, "alpha"));
    std::vector<std::string> order;
    for (NsListNode* n = ns_hash_list_begin(&hl); n != ns_hash_list_end(&hl); n = n->next)
        order.emplace_back(static_cast<const char*>(ns_hash_list_iter_key(n)));
    EXPECT_EQ(order, (std::vector<std::string>{"zeta", "mid"}));
    NsListNode* node = nullptr;
    ASSERT_TRUE(ns_hash_list_lookup(&hl, "mid", &node));
    EXPECT_EQ(ns_hash_list_iter_value(node), reinterpret_cast<void*>(2));
    EXPECT_EQ(ns_hash_list_rev_begin(&hl), node);
    ns_hash_list_destruct(&hl);
}

// A node whose key the table no longer holds is reported by the call's own text and still freed,
// with its key and value finalized.
TEST(NsHashList, erasingANodeTheTableLostReportsTheRemoveAndFreesTheEntry)
{
    NsHashList hl;
    ASSERT_EQ(ns_hash_list_construct(&hl, ns_ascii_hash_key, ns_ascii_streq_key, countFinalize, countFinalize), 0u);
    static char key[] = "lost";
    ASSERT_EQ(ns_hash_list_add(&hl, key, nullptr), 0u);
    NsListNode* node = nullptr;
    ASSERT_TRUE(ns_hash_list_lookup(&hl, "lost", &node));
    ASSERT_TRUE(ns_hash_table_remove(&hl.hash, "lost"));
    containerFinalized = 0;
    {
        NsPrintCapture out;
        ns_hash_list_erase(&hl, node);
        EXPECT_EQ(out.text.rfind("\nns_verify( 'ns_hash_table_remove( &hl->hash, node->key )' ) failed at ns::", 0), 0u)
            << out.text;
    }
    EXPECT_EQ(containerFinalized, 2);
    EXPECT_TRUE(ns_hash_list_is_empty(&hl));
    ns_hash_list_destruct(&hl);
}
