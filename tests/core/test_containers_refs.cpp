// refsT owning object arrays, linkListT linked lists and quickSortBlock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/containers.h"

namespace {

std::vector<std::string>* gLog = nullptr;

struct Obj {
    std::string name;
    Obj() : name("default") {}
    explicit Obj(std::string n) : name(std::move(n)) {}
    Obj(const Obj&) = default;
    Obj& operator=(const Obj&) = default;
    virtual ~Obj()
    {
        if (gLog)
            gLog->push_back(name);
    }
};

struct DerivedObj : Obj {
    explicit DerivedObj(std::string n) : Obj(std::move(n)) {}
    ~DerivedObj() override
    {
        if (gLog)
            gLog->push_back("derived " + name);
    }
};

class LogFixture : public ::testing::Test {
protected:
    std::vector<std::string> log;
    void SetUp() override { gLog = &log; }
    void TearDown() override { gLog = nullptr; }
};

std::vector<std::string> names(const arrayT<Obj>& a)
{
    std::vector<std::string> v;
    for (int64_t i = 0; i < a.count(); ++i)
        v.push_back(a.elementAt(i)->name);
    return v;
}

refsT<Obj> abc()
{
    refsT<Obj> r;
    r.add(Obj("a"));
    r.add(Obj("b"));
    r.add(Obj("c"));
    return r;
}

} // namespace

using OwningArray = LogFixture;

TEST_F(OwningArray, NewArrayIsEmpty)
{
    refsT<Obj> r;
    EXPECT_EQ(r.count(), 0);
    EXPECT_EQ(r.data(), nullptr);
    EXPECT_EQ(r.last(), nullptr);
    EXPECT_EQ(r.elementAt(0), nullptr);
    EXPECT_EQ(r.interval_, 0);
    EXPECT_EQ(r.plist.increaseNumForExpansion, 100);
}

TEST_F(OwningArray, SizedConstruction)
{
    refsT<Obj> r(3);
    ASSERT_EQ(r.count(), 3);
    EXPECT_NE(r.elementAt(0), r.elementAt(1));
    EXPECT_NE(r.elementAt(1), r.elementAt(2));
    EXPECT_EQ(r.elementAt(2)->name, "default");
    EXPECT_EQ(r.elementAt(3), nullptr);
    EXPECT_EQ(r.elementAt(-1), nullptr);
    EXPECT_EQ(r.last(), r.elementAt(2));
    EXPECT_EQ(refsT<Obj>(0).count(), 0);
    EXPECT_EQ(refsT<Obj>(-2).count(), 0);
}

TEST_F(OwningArray, AddStoresACopy)
{
    refsT<Obj> r;
    Obj x("x");
    Obj* stored = r.add(x);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &x);
    x.name = "changed";
    EXPECT_EQ(r.elementAt(0)->name, "x");
    EXPECT_EQ(r.data(), stored);
}

TEST_F(OwningArray, ObjectsNeverMove)
{
    refsT<Obj> r;
    Obj* first = r.add(Obj("first"));
    for (int i = 0; i < 250; ++i)
        r.add(Obj(std::to_string(i)));
    EXPECT_EQ(r.elementAt(0), first);
    EXPECT_EQ(r.count(), 251);
    EXPECT_EQ(r.plist.capacity(), 300); // grew by 100 pointers at a time
}

TEST_F(OwningArray, InsertReturnsTheStoredCopy)
{
    refsT<Obj> r = abc();
    Obj x("x");
    struct Case {
        int64_t after, position;
    } cases[] = {{-1, 0}, {0, 1}, {1, 2}, {2, 3}, {-2, 3}, {-9, 3}};
    for (const Case& c : cases) {
        refsT<Obj> t = r;
        Obj* p = t.insert(x, c.after);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(p, &x);
        EXPECT_EQ(t.elementAt(c.position), p) << "after " << c.after;
        EXPECT_EQ(t.count(), 4);
    }
}

TEST_F(OwningArray, Insert)
{
    refsT<Obj> r = abc();
    r.insert(Obj("front"), -1);
    r.insert(Obj("mid"), 1);
    r.insert(Obj("end"), -5);
    EXPECT_EQ(names(r), (std::vector<std::string>{"front", "a", "mid", "b", "c", "end"}));
}

TEST_F(OwningArray, TakeAt)
{
    refsT<Obj> r = abc();
    log.clear();
    Obj* b = r.takeAt(1);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->name, "b");
    EXPECT_EQ(names(r), (std::vector<std::string>{"a", "c"}));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(r.takeAt(3), nullptr);
    EXPECT_EQ(r.takeAt(-1), nullptr);
    EXPECT_EQ(names(r), (std::vector<std::string>{"a", "c"}));
    delete b;
    refsT<Obj> empty;
    EXPECT_EQ(empty.takeAt(0), nullptr);
}

TEST_F(OwningArray, Find)
{
    refsT<Obj> r = abc();
    Obj* b = r.elementAt(1);
    EXPECT_EQ(r.find(b), b);
    Obj copy(*b);
    EXPECT_EQ(r.find(&copy), nullptr);
    refsT<Obj> empty;
    EXPECT_EQ(empty.find(b), nullptr);
}

TEST_F(OwningArray, DeleteAt)
{
    refsT<Obj> r;
    r.add(Obj("a"));
    r.add(Obj("b"));
    log.clear();
    r.deleteAt(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
    EXPECT_EQ(names(r), (std::vector<std::string>{"b"}));
    r.deleteAt(7);
    EXPECT_EQ(r.count(), 1);
}

TEST_F(OwningArray, ReplaceAt)
{
    refsT<Obj> r = abc();
    log.clear();
    Obj* p = new Obj("p");
    EXPECT_EQ(r.replaceAt(p, 1), p);
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    EXPECT_EQ(names(r), (std::vector<std::string>{"a", "p", "c"}));
    Obj* q = new Obj("q");
    EXPECT_EQ(r.replaceAt(q, 5), nullptr);
    EXPECT_EQ(names(r), (std::vector<std::string>{"a", "p", "c"}));
    delete q; // still the caller's
}

TEST_F(OwningArray, SetCount)
{
    refsT<Obj> r;
    r.add(Obj("a"));
    r.add(Obj("b"));
    EXPECT_EQ(r.setCount(5), 0);
    EXPECT_EQ(names(r), (std::vector<std::string>{"a", "b", "default", "default", "default"}));

    refsT<Obj> s = abc();
    log.clear();
    EXPECT_EQ(s.setCount(1), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b"}));
    log.clear();
    EXPECT_EQ(s.setCount(-3), 0); // a negative count empties
    EXPECT_EQ(s.count(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

TEST_F(OwningArray, DestructionIsLastToFirst)
{
    {
        refsT<Obj> r = abc();
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(OwningArray, CopyAndAssignment)
{
    refsT<Obj> src;
    src.add(Obj("a"));
    src.add(Obj("b"));
    refsT<Obj> copy(src);
    EXPECT_EQ(names(copy), (std::vector<std::string>{"a", "b"}));
    EXPECT_NE(copy.elementAt(0), src.elementAt(0));
    EXPECT_NE(copy.elementAt(1), src.elementAt(1));

    Obj* before = src.elementAt(0);
    src = src;
    EXPECT_EQ(src.elementAt(0), before);

    refsT<Obj> x;
    x.add(Obj("x"));
    log.clear();
    src = x;
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(names(src), (std::vector<std::string>{"x"}));
    EXPECT_NE(src.elementAt(0), x.elementAt(0));
}

TEST_F(OwningArray, DerivedObjectsAreDestroyedAsThemselves)
{
    refsT<Obj> r;
    r.replaceAt(nullptr, 0); // nothing to replace: stays empty
    r.setCount(3);
    r.replaceAt(new DerivedObj("d0"), 0);
    r.replaceAt(new DerivedObj("d1"), 1);
    r.replaceAt(new DerivedObj("d2"), 2);
    log.clear();
    r.deleteAt(1);
    EXPECT_EQ(log, (std::vector<std::string>{"derived d1", "d1"}));
    log.clear();
    r.setCount(1);
    EXPECT_EQ(log, (std::vector<std::string>{"derived d2", "d2"}));
    log.clear();
    {
        refsT<Obj> moved(static_cast<refsT<Obj>&&>(r));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"derived d0", "d0"}));
}

TEST_F(OwningArray, ReadsElementByElementThroughTheArrayInterface)
{
    refsT<int> r;
    for (int i = 1; i <= 4; ++i)
        r.add(i * 10);
    heapT<double> d;
    ASSERT_EQ(d.assign(r), 0);
    ASSERT_EQ(d.count(), 4);
    EXPECT_EQ(*d.elementAt(3), 40.0);
    // And written the same way.
    double src[4] = {1.9, 2.9, 3.9, 4.9};
    ASSERT_EQ(r.copyFrom(arrayT<double>(src, 4)), 0);
    EXPECT_EQ(*r.elementAt(0), 1);
    EXPECT_EQ(*r.elementAt(3), 4);
    // A copy is read element by element as well.
    refsT<int> copy(r);
    heapT<int> h;
    ASSERT_EQ(h.assign(copy), 0);
    EXPECT_EQ(*h.elementAt(2), 3);
}

TEST_F(OwningArray, AddNewReturnsTheStoredObject)
{
    refsT<Obj> r;
    Obj* p = r.addNew();
    EXPECT_EQ(r.find(p), p);
    EXPECT_EQ(p->name, "default");
}

TEST_F(OwningArray, NestedArraysDeleteEveryLevel)
{
    {
        refsT<refsT<Obj>> sets;
        for (int s = 0; s < 2; ++s) {
            refsT<Obj>* set = sets.addNew();
            for (int b = 0; b < 3; ++b)
                set->add(Obj(std::to_string(s) + std::to_string(b)));
        }
        log.clear();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"12", "11", "10", "02", "01", "00"}));
}

// ---- linkListT -------------------------------------------------------------------

namespace {

template <class T>
class CountingList : public linkListT<T> {
public:
    int* calls;
    explicit CountingList(int* c) : calls(c) {}
    ~CountingList() override {}
    void changed() override { ++*calls; }
};

template <class T>
std::vector<T> values(const linkListT<T>& l)
{
    std::vector<T> v;
    for (auto* c = l.head; c; c = c->next)
        v.push_back(c->item);
    return v;
}

template <class T>
::testing::AssertionResult linksConsistent(const linkListT<T>& l)
{
    if ((l.head == nullptr) != (l.nNode == 0) || (l.tail == nullptr) != (l.nNode == 0))
        return ::testing::AssertionFailure() << "head/tail vs count";
    if (l.head && l.head->prev)
        return ::testing::AssertionFailure() << "head has prev";
    if (l.tail && l.tail->next)
        return ::testing::AssertionFailure() << "tail has next";
    int64_t n = 0;
    const typename linkListT<T>::Container* last = nullptr;
    for (auto* c = l.head; c; c = c->next) {
        if (c->prev != last)
            return ::testing::AssertionFailure() << "prev link at " << n;
        last = c;
        ++n;
    }
    if (n != l.nNode || last != l.tail)
        return ::testing::AssertionFailure() << "walk gives " << n;
    return ::testing::AssertionSuccess();
}

linkListT<std::string> letters(const char* s)
{
    linkListT<std::string> l;
    for (; *s; ++s)
        l.add(std::string(1, *s));
    return l;
}

} // namespace

TEST(LinkedList, NewListIsEmpty)
{
    linkListT<int> l;
    EXPECT_EQ(l.count(), 0);
    EXPECT_EQ(l.data(), nullptr);
    EXPECT_EQ(l.last(), nullptr);
    EXPECT_EQ(l.elementAt(0), nullptr);
    EXPECT_EQ(l.head, nullptr);
    EXPECT_EQ(l.interval_, 0);
}

TEST(LinkedList, ElementAtFromTheNearerEnd)
{
    linkListT<std::string> l = letters("abcde");
    EXPECT_EQ(*l.elementAt(1), "b");
    EXPECT_EQ(*l.elementAt(2), "c");
    EXPECT_EQ(*l.elementAt(3), "d");
    EXPECT_EQ(*l.elementAt(4), "e");
    EXPECT_EQ(l.elementAt(-1), nullptr);
    EXPECT_EQ(l.elementAt(5), nullptr);
    EXPECT_EQ(l.containerAt(3), l.tail->prev);
    EXPECT_EQ(l.containerAt(1), l.head->next);
    linkListT<std::string> four = letters("wxyz");
    EXPECT_EQ(*four.elementAt(2), "y");
}

TEST(LinkedList, BrokenChainAnswersNull)
{
    linkListT<int> l;
    for (int v : {5, 4, 3, 2, 1})
        l.add(v);
    auto* second = l.head->next;
    auto* third = second->next;
    second->next = nullptr; // break the forward chain after two containers
    testing::internal::CaptureStdout();
    l.sort([](const int* a, const int* b) { return *a - *b; });
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "linklistT error!! (n=5)\r");
    EXPECT_EQ(l.head->item, 5); // unchanged
    EXPECT_EQ(l.tail->item, 1);
    // Index 2 is reached from the head (2*2 <= 5) and the walk runs out.
    EXPECT_EQ(l.elementAt(2), nullptr);
    EXPECT_EQ(*l.elementAt(3), 2); // from the tail
    second->next = third;
    EXPECT_TRUE(linksConsistent(l));
}

TEST(LinkedList, AddNewIsHeadAndTail)
{
    linkListT<int> l;
    int* p = l.addNew();
    EXPECT_EQ(*p, 0);
    EXPECT_EQ(p, l.data());
    EXPECT_EQ(p, l.last());
    EXPECT_EQ(l.head, l.tail);
    EXPECT_EQ(l.head->mark, 0);
}

TEST(LinkedList, AddressesStayValid)
{
    linkListT<int> l;
    int* p = l.addNew();
    *p = 42;
    for (int i = 0; i < 20; ++i)
        l.add(100 - i);
    l.removeContainer(l.containerAt(5), true);
    l.sort([](const int* a, const int* b) { return *a - *b; });
    EXPECT_EQ(*p, 42);
    EXPECT_EQ(*l.elementAt(0), 42);
    EXPECT_TRUE(linksConsistent(l));
}

TEST(LinkedList, RemoveContainer)
{
    int calls = 0;
    CountingList<std::string> l(&calls);
    l.add("a");
    l.add("b");
    calls = 0;
    EXPECT_EQ(l.removeContainer(l.head, true), 0);
    EXPECT_EQ(values<std::string>(l), (std::vector<std::string>{"b"}));
    EXPECT_EQ(l.head, l.tail);
    EXPECT_TRUE(linksConsistent(l));
    EXPECT_EQ(calls, 1);

    EXPECT_EQ(l.removeContainer(nullptr, true), 256);
    EXPECT_EQ(calls, 1);

    l.add("c");
    l.add("d");
    auto* mid = l.containerAt(1);
    EXPECT_EQ(l.removeContainer(mid, false), 0);
    EXPECT_EQ(values<std::string>(l), (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(linksConsistent(l));
    EXPECT_EQ(mid->item, "c"); // still alive, the caller's now
    delete mid;
}

TEST(LinkedList, RemoveMarked)
{
    int calls = 0;
    CountingList<std::string> l(&calls);
    for (const char* s : {"a", "b", "c", "d", "e"})
        l.add(s);
    l.containerAt(1)->mark = 1;
    l.containerAt(3)->mark = 1;
    calls = 0;
    l.removeMarked();
    EXPECT_EQ(values<std::string>(l), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(linksConsistent(l));
    // Marked ends.
    l.head->mark = 1;
    l.tail->mark = 1;
    l.removeMarked();
    EXPECT_EQ(values<std::string>(l), (std::vector<std::string>{"c"}));
    EXPECT_TRUE(linksConsistent(l));
}

TEST(LinkedList, DeleteAll)
{
    int calls = 0;
    {
        CountingList<int> empty(&calls);
        empty.deleteAll();
        EXPECT_EQ(calls, 1);
    }
    std::vector<std::string> log;
    gLog = &log;
    {
        linkListT<Obj> l;
        l.add(Obj("a"));
        l.add(Obj("b"));
        l.add(Obj("c"));
        log.clear();
        l.deleteAll();
        EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
        EXPECT_EQ(l.count(), 0);
        EXPECT_EQ(l.tail, nullptr);
    }
    gLog = nullptr;
}

TEST(LinkedList, AssignCopiesItemsButNotMarks)
{
    linkListT<std::string> src = letters("ab");
    src.head->mark = 1;
    int calls = 0;
    CountingList<std::string> dst(&calls);
    dst.add("x");
    calls = 0;
    EXPECT_EQ(dst.assign(src), 0);
    EXPECT_EQ(values<std::string>(dst), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(dst.head->mark, 0);
    EXPECT_NE(&dst.head->item, &src.head->item);
    EXPECT_EQ(calls, 2); // deleteAll, then the end of assign
    EXPECT_TRUE(linksConsistent(dst));
    calls = 0;
    EXPECT_EQ(dst.assign(dst), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(dst.count(), 2);

    linkListT<std::string> copy(src);
    EXPECT_EQ(values<std::string>(copy), (std::vector<std::string>{"a", "b"}));
}

TEST(LinkedList, Sort)
{
    int calls = 0;
    CountingList<int> l(&calls);
    auto byValue = [](const int* a, const int* b) { return *a - *b; };
    l.sort(byValue);
    l.add(5);
    calls = 0;
    l.sort(byValue);
    EXPECT_EQ(calls, 0);
    l.deleteAll();
    for (int v : {3, 1, 2})
        l.add(v);
    calls = 0;
    l.sort(byValue);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(values<int>(l), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(l.head->item, 1);
    EXPECT_EQ(l.tail->item, 3);
    EXPECT_TRUE(linksConsistent(l));
}

TEST(LinkedList, SortWithAWideComparatorResult)
{
    // A comparator answering 64-bit differences must not be misread when the
    // difference does not fit 32 bits.
    linkListT<int64_t> l;
    for (int64_t v : {int64_t(1) << 40, int64_t(0), int64_t(1) << 33})
        l.add(v);
    l.sort([](const int64_t* a, const int64_t* b) { return *a - *b; });
    EXPECT_EQ(values<int64_t>(l), (std::vector<int64_t>{0, int64_t(1) << 33, int64_t(1) << 40}));
}

TEST(LinkedList, ListOfPointersLeavesPointeesAlive)
{
    int a = 1, b = 2;
    {
        linkListT<int*> l;
        l.add(&a);
        l.add(&b);
        l.deleteAll();
        EXPECT_EQ(l.count(), 0);
    }
    EXPECT_EQ(a + b, 3);
}

TEST(LinkedList, ChangedCountsAndNoCallOnDestruction)
{
    int calls = 0;
    {
        CountingList<int> l(&calls);
        l.add(1);
        l.addNew();
        EXPECT_EQ(calls, 2);
        l.removeContainer(l.head, true);
        EXPECT_EQ(calls, 3);
        l.deleteAll();
        EXPECT_EQ(calls, 4);
        l.add(9);
        calls = 0;
    }
    EXPECT_EQ(calls, 0);
}

TEST(LinkedList, ReadThroughTheArrayInterface)
{
    linkListT<float> l;
    for (float v : {1.5f, 2.5f, 3.5f})
        l.add(v);
    heapT<double> d;
    ASSERT_EQ(d.assign(l), 0);
    EXPECT_EQ(*d.elementAt(2), 3.5);
}

// ---- quickSortBlock --------------------------------------------------------------

namespace {

std::vector<int64_t> sorted(std::vector<int64_t> v, int* calls = nullptr)
{
    quickSortBlock(v.data(), v.size(), [calls](const int64_t* a, const int64_t* b) {
        if (calls)
            ++*calls;
        return *a < *b ? -1 : (*a > *b ? 1 : 0);
    });
    return v;
}

} // namespace

TEST(QuickSort, ShortRunsAreLeftAlone)
{
    int calls = 0;
    std::vector<int64_t> one{5};
    EXPECT_EQ(sorted(one, &calls), one);
    EXPECT_EQ(sorted({}, &calls), std::vector<int64_t>{});
    EXPECT_EQ(calls, 0);
}

TEST(QuickSort, TwoSlotsAndSelfComparison)
{
    std::vector<int64_t> v{2, 1};
    bool selfCompared = false;
    quickSortBlock(v.data(), 2, [&](const int64_t* a, const int64_t* b) {
        if (a == b && a == v.data())
            selfCompared = true;
        return *a < *b ? -1 : (*a > *b ? 1 : 0);
    });
    EXPECT_EQ(v, (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(selfCompared);
}

TEST(QuickSort, Tables)
{
    struct Case {
        std::vector<int64_t> in, out;
    } cases[] = {
        {{3, 1, 2}, {1, 2, 3}},
        {{5, 4, 3, 2, 1}, {1, 2, 3, 4, 5}},
        {{7, 7, 7, 7}, {7, 7, 7, 7}},
        {{2, 1, 2, 1, 2, 1}, {1, 1, 1, 2, 2, 2}},
        {{-5, 10, 0, -5}, {-5, -5, 0, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sorted(c.in), c.out);
}

TEST(QuickSort, AscendingRunStaysAscending)
{
    std::vector<int64_t> v(1000);
    for (int i = 0; i < 1000; ++i)
        v[i] = i * 3;
    int calls = 0;
    EXPECT_EQ(sorted(v, &calls), v);
    EXPECT_LT(calls, 30000); // n log n, not quadratic
}

TEST(QuickSort, RandomRunsAgreeWithTheStandardSort)
{
    std::mt19937_64 rng(12345);
    for (int round = 0; round < 200; ++round) {
        size_t n = rng() % 300;
        int64_t range = round % 2 ? 5 : 1000000; // many duplicates, or few
        std::vector<int64_t> v(n);
        for (auto& x : v)
            x = static_cast<int64_t>(rng() % range) - range / 2;
        std::vector<int64_t> expect = v;
        std::sort(expect.begin(), expect.end());
        ASSERT_EQ(sorted(v), expect) << "round " << round;
    }
}

TEST(QuickSort, PointerSlotsByPointee)
{
    std::string s[4] = {"pear", "apple", "fig", "kiwi"};
    std::string* ptrs[4] = {&s[0], &s[1], &s[2], &s[3]};
    quickSortBlock(ptrs, 4, [](std::string* const* a, std::string* const* b) { return (*a)->compare(**b); });
    EXPECT_EQ(*ptrs[0], "apple");
    EXPECT_EQ(*ptrs[3], "pear");
}

// A growth step no allocator can give makes the first growth of the pointer
// storage fail, so the out-of-memory paths can be walked deterministically.
namespace {
constexpr int64_t kImpossibleStep = int64_t(1) << 60;
}

TEST_F(OwningArray, AddWithoutPointerStorageKeepsNothingAndLeaksNothing)
{
    refsT<Obj> r(0, kImpossibleStep);
    log.clear();
    EXPECT_EQ(r.add(Obj("lost")), nullptr);
    EXPECT_EQ(r.insert(Obj("lost too"), -1), nullptr);
    EXPECT_EQ(r.count(), 0);
    // The copies that could not be stored were deleted at once (besides the
    // temporaries that the calls themselves made).
    EXPECT_EQ(std::count(log.begin(), log.end(), "lost"), 2);
    EXPECT_EQ(std::count(log.begin(), log.end(), "lost too"), 2);
}

TEST_F(OwningArray, SetCountAndSizedConstructionWithoutPointerStorage)
{
    refsT<Obj> sized(3, kImpossibleStep);
    EXPECT_EQ(sized.count(), 0);
    refsT<Obj> r(0, kImpossibleStep);
    EXPECT_EQ(r.setCount(2), -108); // ends, and says why
    EXPECT_EQ(r.count(), 0);
}

TEST_F(OwningArray, AddNewWithoutPointerStorageDeletesTheObject)
{
    refsT<Obj> r(0, kImpossibleStep);
    EXPECT_EQ(r.addNew(), nullptr);
    EXPECT_EQ(r.count(), 0);
    // The object that could not be stored was deleted at once: nothing leaks.
    EXPECT_EQ(log, std::vector<std::string>{"default"});
}

TEST_F(OwningArray, CopyAssignmentStopsWhenStorageRunsOut)
{
    refsT<Obj> src = abc();
    refsT<Obj> dst(0, kImpossibleStep);
    dst = src;
    EXPECT_EQ(dst.count(), 0);
    EXPECT_EQ(src.count(), 3);
}
