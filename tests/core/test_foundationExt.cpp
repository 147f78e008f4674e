#include "core/foundationExt.h"
#include "core/qvStatus.h"

#include <QLocale>
#include <QStringList>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

QStringList abcd() { return {"A", "B", "C", "D"}; }

struct TempDir {
    fs::path path;
    TempDir()
    {
        std::mt19937_64 rng(0x5eed);
        for (;;) {
            path = fs::temp_directory_path() / ("qv_fext_" + std::to_string(::getpid()) + "_" + std::to_string(rng()));
            if (fs::create_directory(path))
                break;
        }
    }
    ~TempDir() { fs::remove_all(path); }
    QUrl url(const std::string& rel = {}) const
    {
        return QUrl::fromLocalFile(QString::fromStdString((rel.empty() ? path : path / rel).string()));
    }
    void touch(const std::string& rel) const
    {
        fs::create_directories((path / rel).parent_path());
        std::ofstream(path / rel) << "x";
    }
    void mkdir(const std::string& rel) const { fs::create_directories(path / rel); }
};

// Restores the default locale whatever a test sets.
struct LocaleGuard {
    QLocale saved;
    ~LocaleGuard() { QLocale::setDefault(saved); }
};

} // namespace

TEST(FoundationExt, MoveObjectAtIndexLandsBeforeTheElementAtTo)
{
    struct Case { qsizetype from, to; QStringList expected; };
    const Case cases[] = {
        {0, 2, {"B", "A", "C", "D"}},
        {3, 0, {"D", "A", "B", "C"}},
        {1, 4, {"A", "C", "D", "B"}},
        {2, 2, {"A", "B", "C", "D"}},
        {2, 3, {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        QStringList l = abcd();
        moveObjectAtIndex(l, c.from, c.to);
        EXPECT_EQ(l, c.expected) << c.from << "->" << c.to;
    }
    QStringList l = abcd();
    moveObject(l, QString("A"), 4);
    EXPECT_EQ(l, (QStringList{"B", "C", "D", "A"}));
}

TEST(FoundationExt, SetObjectSafeReplacesAppendsOrIgnores)
{
    QStringList l = abcd();
    setObjectSafe(l, QString("x"), -1);
    setObjectSafe(l, QString("x"), 5);
    EXPECT_EQ(l, abcd());
    setObjectSafe(l, QString("x"), 1);
    EXPECT_EQ(l, (QStringList{"A", "x", "C", "D"}));
    setObjectSafe(l, QString("E"), 4);
    EXPECT_EQ(l.size(), 5);
    EXPECT_EQ(l.last(), "E");
    QStringList empty;
    setObjectSafe(empty, QString("first"), 0);
    EXPECT_EQ(empty, QStringList{"first"});
}

TEST(FoundationExt, IndexOfAndLastIndexOfAnswerMinusOneWhenAbsent)
{
    EXPECT_EQ(indexOf("abcabc", "bc"), 1);
    EXPECT_EQ(lastIndexOf("abcabc", "bc"), 4);
    EXPECT_EQ(indexOf("abc", "x"), -1);
    EXPECT_EQ(lastIndexOf("abc", "x"), -1);
    EXPECT_EQ(indexOf("abc", "B"), -1); // case matters
}

TEST(FoundationExt, SafeSubstrings)
{
    EXPECT_TRUE(substringFromIndexSafe("abc", 3).isNull()); // nil, not empty
    EXPECT_TRUE(substringFromIndexSafe("abc", 99).isNull());
    EXPECT_EQ(substringFromIndexSafe("abc", 1), "bc");
    EXPECT_EQ(substringToIndexSafe("abc", 99), "abc");
    EXPECT_EQ(substringToIndexSafe("abc", 2), "ab");

    struct Case { int64_t from, to; const char* expected; };
    const Case cases[] = {{2, 4, "cd"}, {4, 2, ""}, {3, 100, "def"}, {100, 200, ""}, {0, 6, "abcdef"}, {-5, 2, "ab"}};
    for (const Case& c : cases)
        EXPECT_EQ(substringFrom("abcdef", c.from, c.to), QString(c.expected)) << c.from << "," << c.to;
    EXPECT_EQ(substringFrom("", 0, 5), "");
}

TEST(FoundationExt, NumbersAreReadInTheCurrentLocale)
{
    LocaleGuard guard;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(intVal(QString("12abc")), 0);
    EXPECT_EQ(intVal(QString("")), 0);
    EXPECT_EQ(intVal(QString("42")), 42);
    EXPECT_EQ(intVal(QString("-3.9")), -3); // toward zero
    EXPECT_EQ(integerVal(QString("1,234,567")), 1234567);
    EXPECT_DOUBLE_EQ(doubleVal(QString("2.5")), 2.5);
    EXPECT_FLOAT_EQ(floatVal(QString(" 0.25 ")), 0.25f);
    EXPECT_EQ(intVal(QString("99999999999")), std::numeric_limits<int>::max());

    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_DOUBLE_EQ(doubleVal(QString("2,5")), 2.5);
    EXPECT_EQ(integerVal(QString("1.234")), 1234); // grouping in German
}

TEST(FoundationExt, IntValOfVariants)
{
    EXPECT_EQ(intVal(QVariant()), 0);
    EXPECT_EQ(intVal(QVariant(7)), 7);
    EXPECT_EQ(intVal(QVariant(7.8)), 7);
    EXPECT_EQ(intVal(QVariant(true)), 1);
}

TEST(FoundationExt, IndexOfPrefixSearchesNestedListsDepthFirst)
{
    const QVariantList list{QString("ab"), QVariantList{QString("x"), QVariantList{QString("hel")}}, QString("he")};
    EXPECT_EQ(indexOfPrefixNS("hello", QVariant(list)), 2);
    EXPECT_EQ(indexOfPrefixNS("abc", QVariant(list)), 1);
    EXPECT_EQ(indexOfPrefixNS("zzz", QVariant(list)), 0);
    EXPECT_EQ(indexOfPrefixNS("../x", QString("../")), 1);
    EXPECT_EQ(indexOfPrefixNS("x", QString("")), 0); // an empty prefix never matches
    EXPECT_EQ(indexOfPrefixNS("x", QVariant()), 0);
    EXPECT_EQ(indexOfPrefixNS("beta", QVariant(QStringList{"a", "b"})), 2);
}

TEST(FoundationExt, RelativePathsFollowTheComponentRule)
{
    struct Case { const char* from; const char* to; const char* rel; };
    const Case cases[] = {
        {"/x/y/f", "/x/y/g", "../g"},
        {"/x/y/f", "/x/z/g", "../../z/g"},
        {"/x/y", "/x/y/g/h", "./g/h"},
        {"/x/y/f", "/x/y/f", "."},
        {"/x/Y/f", "/x/y/g", "../../y/g"}, // letter case counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativePathTo(QUrl::fromLocalFile(c.from), QUrl::fromLocalFile(c.to)), QString(c.rel))
            << c.from << " -> " << c.to;
}

TEST(FoundationExt, AppendingTheRelativePathBetweenTwoFilesGivesTheSecond)
{
    TempDir t;
    t.touch("a/b/f.txt");
    t.touch("a/c/d/g.txt");
    t.touch("a/b/h.txt");
    const char* pairs[][2] = {{"a/b/f.txt", "a/c/d/g.txt"}, {"a/b/f.txt", "a/b/h.txt"}, {"a/c/d/g.txt", "a/b/f.txt"},
                              {"a/b/f.txt", "a/b/f.txt"}};
    for (auto& p : pairs) {
        QUrl a = t.url(p[0]), b = t.url(p[1]);
        QString rel = relativePathTo(a, b);
        EXPECT_EQ(URLByAppendingRelativePath(a, rel), b) << p[0] << " -> " << p[1] << " via " << rel.toStdString();
    }
    // From a folder the relative path is appended inside it.
    EXPECT_EQ(URLByAppendingRelativePath(t.url("a"), "b/f.txt"), t.url("a/b/f.txt"));
    EXPECT_EQ(URLByAppendingRelativePath(t.url("a"), ""), t.url("a"));
}

TEST(FoundationExt, FindFileTriesFilesBeforeSubfoldersAndRespectsTheLevel)
{
    TempDir t;
    t.mkdir("target");          // a folder called "target" in the top folder
    t.touch("sub/target");      // a file one level down
    t.touch("sub/deeper/other");
    t.touch("z/y/target2");

    // Level 0: a folder of that name in the receiver's own folder is an answer.
    EXPECT_EQ(findFile(t.url(), "target", 0), t.url("target"));
    // Level 1: folders of the own folder are set aside, so the file one level down wins.
    EXPECT_EQ(findFile(t.url(), "target", 1), t.url("sub/target"));
    EXPECT_EQ(findFile(t.url(), "target2", 1), QUrl());
    EXPECT_EQ(findFile(t.url(), "target2"), t.url("z/y/target2"));
    EXPECT_EQ(findFile(t.url(), "missing"), QUrl());
    EXPECT_EQ(findFile(t.url("no-such-folder"), "x"), QUrl());
}

TEST(FoundationExt, FindFileSurvivesALinkCycle)
{
    TempDir t;
    t.mkdir("loop");
    fs::create_directory_symlink(t.path, t.path / "loop" / "back");
    EXPECT_EQ(findFile(t.url(), "never-there"), QUrl());
}

TEST(FoundationExt, IsActuallyEqualComparesByValue)
{
    EXPECT_TRUE(isActuallyEqual(QUrl::fromLocalFile("/x/y/f"), QUrl::fromLocalFile("/x/y/../y/f")));
    EXPECT_FALSE(isActuallyEqual(QUrl::fromLocalFile("/x/y/f"), QUrl::fromLocalFile("/x/y/g")));
}

TEST(FoundationExt, DragSourceAllowsCopyInsideAndOutside)
{
    EXPECT_EQ(draggingSourceOperationMaskForContext(0), 1u);
    EXPECT_EQ(draggingSourceOperationMaskForContext(1), 1u);
    EXPECT_EQ(draggingSourceOperationMaskForContext(2), 0u);
}

TEST(FoundationExt, RemoveDeletesFoldersAndReportsAMissingItem)
{
    TempDir t;
    t.touch("pkg.rtfd/TXT.rtf");
    t.touch("._pkg.rtfd");
    EXPECT_EQ(remove(t.url("pkg.rtfd")), 0);
    EXPECT_FALSE(fs::exists(t.path / "pkg.rtfd"));
    EXPECT_FALSE(fs::exists(t.path / "._pkg.rtfd")); // the companion goes with it

    errorMessageText("previous");
    EXPECT_EQ(remove(t.url("gone%d.txt")), 266);
    // The stored text is empty, so the error's description is what an alert shows.
    EXPECT_TRUE(currentErrorText().contains("gone%d.txt"));
    EXPECT_NE(currentErrorText(), "previous");
}
