// listT growth, removal and insertion; listRef ownership.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers.h"
#include "tests/core/unreadablePage.h"

namespace {

constexpr int64_t kImpossible = int64_t(1) << 52;

template <class T>
std::vector<T> items(const arrayT<T>& a)
{
    std::vector<T> v;
    for (int64_t i = 0; i < a.count(); ++i)
        v.push_back(*a.elementAt(i));
    return v;
}

template <class T>
void append(listT<T>& l, T v)
{
    ASSERT_EQ(l.resize(l.count() + 1), 0);
    *l.elementAt(l.count() - 1) = v;
}

listT<int> make(std::initializer_list<int> v, int64_t step = 1000)
{
    listT<int> l(0, step);
    for (int x : v)
        append(l, x);
    return l;
}

} // namespace

TEST(List, NewListHasNoStorage)
{
    listT<double> l;
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.capacity(), 0);
    EXPECT_EQ(l.data(), nullptr);
    EXPECT_EQ(l.last(), nullptr);
    EXPECT_EQ(l.elementAt(0), nullptr);
    EXPECT_EQ(l.increaseNumForExpansion, 1000);
    EXPECT_EQ(l.interval_, 1);
}

TEST(List, InitialCapacity)
{
    listT<int> l(500, 50);
    EXPECT_EQ(l.capacity(), 500);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.data(), nullptr);
    EXPECT_EQ(l.increaseNumForExpansion, 50);
    listT<char> none(kImpossible, 10); // allocation fails silently
    EXPECT_EQ(none.capacity(), 0);
    EXPECT_EQ(none.resize(3), 0);
    EXPECT_EQ(none.capacity(), 10);
}

TEST(List, GrowsInSteps)
{
    listT<int> l;
    ASSERT_EQ(l.resize(1), 0);
    EXPECT_EQ(l.capacity(), 1000);
    ASSERT_EQ(l.resize(1001), 0);
    EXPECT_EQ(l.capacity(), 2000);
    // 2,500 appends allocate 1000, 2000 and 3000 elements and nothing more.
    listT<int> m;
    std::vector<int64_t> caps;
    for (int i = 0; i < 2500; ++i) {
        append(m, i);
        if (caps.empty() || caps.back() != m.capacity())
            caps.push_back(m.capacity());
    }
    EXPECT_EQ(caps, (std::vector<int64_t>{1000, 2000, 3000}));
    EXPECT_EQ(*m.last(), 2499);
    EXPECT_EQ(*m.elementAt(1234), 1234);
}

TEST(List, JumpBeyondTheStepGrowsToTheRequest)
{
    listT<int> l(0, 10);
    ASSERT_EQ(l.resize(25), 0);
    EXPECT_EQ(l.capacity(), 25);
    for (int64_t step : {int64_t(0), int64_t(-3)}) {
        listT<int> exact(0, step);
        ASSERT_EQ(exact.resize(7), 0);
        EXPECT_EQ(exact.capacity(), 7);
        ASSERT_EQ(exact.resize(8), 0);
        EXPECT_EQ(exact.capacity(), 8);
    }
}

TEST(List, ShrinkKeepsStorageAndOldValues)
{
    listT<int> l = make({1, 2, 3, 4, 5});
    int64_t cap = l.capacity();
    ASSERT_EQ(l.resize(-4), 0);
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.capacity(), cap);
    EXPECT_EQ(l.data(), nullptr);
    EXPECT_EQ(l.last(), nullptr);
    ASSERT_EQ(l.resize(5, false), 0);
    EXPECT_EQ(items(l), (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(l.resize(2), 0);
    ASSERT_EQ(l.resize(5, true), 0);
    EXPECT_EQ(items(l), (std::vector<int>{1, 2, 0, 0, 0}));
}

TEST(List, FailedGrowthChangesNothing)
{
    listT<char> l(0, 4);
    append(l, 'a');
    append(l, 'b');
    char* block = l.data();
    EXPECT_EQ(l.resize(kImpossible), -108);
    EXPECT_EQ(l.count(), 2);
    EXPECT_EQ(l.capacity(), 4);
    EXPECT_EQ(l.data(), block);
    EXPECT_EQ(*l.last(), 'b');
}

TEST(List, RemoveValue)
{
    listT<int> l = make({7, 8, 7});
    EXPECT_EQ(l.removeValue(7), 0);
    EXPECT_EQ(items(l), (std::vector<int>{8, 7}));
    EXPECT_EQ(l.removeValue(9), 256);
    EXPECT_EQ(items(l), (std::vector<int>{8, 7}));
    EXPECT_EQ(l.removeValue(7), 0); // the last element: nothing moves
    EXPECT_EQ(items(l), (std::vector<int>{8}));
    listT<int> empty;
    EXPECT_EQ(empty.removeValue(0), 256);

    int a = 0, b = 0;
    listT<int*> ptrs;
    append(ptrs, &a);
    append(ptrs, &b);
    EXPECT_EQ(ptrs.removeValue(&a), 0);
    EXPECT_EQ(*ptrs.data(), &b);
}

TEST(List, InsertAll)
{
    int src[2] = {7, 8};
    arrayT<int> s(src, 2);
    struct Case {
        int64_t after;
        std::vector<int> expect;
    } cases[] = {
        {-2, {1, 2, 3, 7, 8}},
        {-1, {7, 8, 1, 2, 3}},
        {0, {1, 7, 8, 2, 3}},
        {1, {1, 2, 7, 8, 3}},
        {2, {1, 2, 3, 7, 8}},
        {-100, {1, 2, 3, 7, 8}},
    };
    for (const Case& c : cases) {
        listT<int> l = make({1, 2, 3});
        EXPECT_EQ(listInsertAll(l, s, c.after), 0);
        EXPECT_EQ(items(l), c.expect) << "after " << c.after;
    }
    for (int64_t after : {int64_t(-1), int64_t(-2)}) {
        listT<int> empty;
        EXPECT_EQ(listInsertAll(empty, s, after), 0);
        EXPECT_EQ(items(empty), (std::vector<int>{7, 8}));
    }
    listT<int> l = make({1, 2, 3});
    heapT<int> none;
    EXPECT_EQ(listInsertAll(l, none, 0), 0);
    EXPECT_EQ(items(l), (std::vector<int>{1, 2, 3}));
}

TEST(List, InsertAllBeyondTheEndZeroFillsTheGap)
{
    listT<int> l = make({1, 2, 3});
    ASSERT_EQ(l.resize(6), 0); // leave old values in the storage past the end
    *l.elementAt(3) = 55;
    *l.elementAt(4) = 66;
    ASSERT_EQ(l.resize(3), 0);
    int src[2] = {7, 8};
    EXPECT_EQ(listInsertAll(l, arrayT<int>(src, 2), 4), 0);
    EXPECT_EQ(items(l), (std::vector<int>{1, 2, 3, 0, 0, 7, 8}));
}

TEST(List, InsertAllConvertsAndExtendsSign)
{
    listT<int64_t> l;
    int32_t src[2] = {7, -8};
    EXPECT_EQ(listInsertAll(l, arrayT<int32_t>(src, 2), -2), 0);
    EXPECT_EQ(items(l), (std::vector<int64_t>{7, -8}));
}

TEST(List, InsertAllFailureLeavesTheList)
{
    listT<char> l(0, 2);
    append(l, 'q');
    arrayT<char> huge(unreadablePage(), kImpossible); // never read: the growth fails first
    EXPECT_EQ(listInsertAll(l, huge, -2), -108);
    EXPECT_EQ(l.count(), 1);
    EXPECT_EQ(*l.data(), 'q');
}

TEST(List, CopyKeepsCountCapacityStepAndWholeStorage)
{
    listT<int> l(0, 33);
    ASSERT_EQ(l.resize(10), 0);
    for (int i = 0; i < 10; ++i)
        *l.elementAt(i) = 100 + i;
    ASSERT_EQ(l.resize(7), 0);
    ASSERT_EQ(l.capacity(), 33);
    ASSERT_EQ(l.listH.resize(10), 0); // capacity 10, count 7
    listT<int> c(l);
    EXPECT_EQ(c.count(), 7);
    EXPECT_EQ(c.capacity(), 10);
    EXPECT_EQ(c.increaseNumForExpansion, 33);
    EXPECT_NE(c.listH.data(), l.listH.data());
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(c.listH.data()[i], 100 + i);

    listT<int> noStorage;
    listT<int> c2(noStorage);
    EXPECT_EQ(c2.capacity(), 0);
    EXPECT_EQ(c2.listH.data(), nullptr);

    listT<int> assigned = make({9});
    assigned = l;
    EXPECT_EQ(assigned.count(), 7);
    EXPECT_EQ(*assigned.last(), 106);
}

TEST(List, FromAnArray)
{
    float src[5] = {1.5f, 2.5f, 3.5f, 4.5f, 5.5f};
    listT<double> l{arrayT<float>(src, 5)};
    EXPECT_EQ(l.count(), 5);
    EXPECT_EQ(l.capacity(), 5);
    EXPECT_EQ(l.increaseNumForExpansion, 1000);
    EXPECT_EQ(*l.last(), 5.5);
    append(l, 6.5);
    EXPECT_EQ(l.capacity(), 1005);

    int every2[6] = {1, 2, 3, 4, 5, 6};
    listT<int> odd{arrayT<int>(every2, 3, 2)};
    EXPECT_EQ(items(odd), (std::vector<int>{1, 3, 5}));
}

TEST(List, AssignFromAnArray)
{
    listT<int> l = make({1, 2, 3, 4});
    int src[2] = {9, 8};
    EXPECT_EQ(l.assign(arrayT<int>(src, 2)), 0);
    EXPECT_EQ(items(l), (std::vector<int>{9, 8}));
    EXPECT_EQ(l.assign(l), 0);
    EXPECT_EQ(items(l), (std::vector<int>{9, 8}));
}

TEST(List, IterationByAddressesOfAnEmptyListDoesNothing)
{
    listT<int> l(100);
    int visited = 0;
    for (int* p = l.data(); p != l.elementAt(l.count()); ++p)
        ++visited;
    EXPECT_EQ(visited, 0);
}

TEST(List, StorageIsSixteenByteAligned)
{
    listT<char> l(0, 3);
    for (int i = 0; i < 50; ++i) {
        append(l, char('a' + i % 26));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(l.data()) % 16, 0u);
    }
}

// ---- listRef -------------------------------------------------------------------

namespace {

struct Tracked {
    std::vector<std::string>* log;
    std::string name;
    Tracked(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    virtual ~Tracked() { log->push_back(name); }
};

struct DerivedTracked : Tracked {
    std::vector<std::string>* extra;
    DerivedTracked(std::vector<std::string>* l, std::string n, std::vector<std::string>* e)
        : Tracked(l, std::move(n)), extra(e)
    {
    }
    ~DerivedTracked() override { extra->push_back("derived " + name); }
};

template <class T>
void push(listRef<T>& l, T* p)
{
    ASSERT_EQ(l.resize(l.count() + 1), 0);
    *l.elementAt(l.count() - 1) = p;
}

} // namespace

TEST(OwningList, DeleteAllOnEmpty)
{
    listRef<Tracked> l;
    l.deleteAll();
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.data(), nullptr);
    EXPECT_EQ(l.capacity(), 0);
    EXPECT_EQ(l.increaseNumForExpansion, 100);
}

TEST(OwningList, DeletesLastToFirstAndSkipsNull)
{
    std::vector<std::string> log;
    {
        listRef<Tracked> l;
        push(l, new Tracked(&log, "a"));
        push(l, static_cast<Tracked*>(nullptr));
        push(l, new Tracked(&log, "b"));
        push(l, new Tracked(&log, "c"));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST(OwningList, DeleteAllReleasesStorageButResizeKeepsIt)
{
    std::vector<std::string> log;
    listRef<Tracked> l;
    Tracked* a = new Tracked(&log, "a");
    push(l, a);
    ASSERT_EQ(l.resize(0), 0); // drops without deleting
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.capacity(), 100);
    EXPECT_TRUE(log.empty());
    delete a;
    push(l, new Tracked(&log, "b"));
    l.deleteAll();
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.capacity(), 0);
    EXPECT_EQ(l.increaseNumForExpansion, 100);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(OwningList, DerivedDestructorsRun)
{
    std::vector<std::string> log, extra;
    {
        listRef<Tracked> l;
        push(l, static_cast<Tracked*>(new DerivedTracked(&log, "x", &extra)));
        push(l, new Tracked(&log, "y"));
        push(l, static_cast<Tracked*>(new DerivedTracked(&log, "z", &extra)));
    }
    EXPECT_EQ(extra, (std::vector<std::string>{"derived z", "derived x"}));
    EXPECT_EQ(log, (std::vector<std::string>{"z", "y", "x"}));
}

TEST(OwningList, NestedListsDeleteEveryLevel)
{
    std::vector<std::string> log;
    {
        listRef<listRef<Tracked>> outer;
        for (int i = 0; i < 2; ++i) {
            auto* inner = new listRef<Tracked>();
            for (int k = 0; k < 3; ++k)
                push(*inner, new Tracked(&log, std::to_string(i) + std::to_string(k)));
            push(outer, inner);
        }
    }
    EXPECT_EQ(log, (std::vector<std::string>{"12", "11", "10", "02", "01", "00"}));
}

TEST(OwningList, RemoveValueHandsTheObjectBack)
{
    std::vector<std::string> log;
    Tracked* b = new Tracked(&log, "b");
    {
        listRef<Tracked> l;
        push(l, new Tracked(&log, "a"));
        push(l, b);
        EXPECT_EQ(l.removeValue(b), 0);
        EXPECT_EQ(l.count(), 1);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    EXPECT_EQ(b->name, "b");
    delete b;
}

TEST(OwningList, MoveHandsTheObjectsOver)
{
    std::vector<std::string> log;
    listRef<Tracked> a;
    push(a, new Tracked(&log, "m"));
    {
        listRef<Tracked> b(static_cast<listRef<Tracked>&&>(a));
        EXPECT_EQ(a.count(), 0);
        EXPECT_EQ(b.count(), 1);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"m"}));
}
