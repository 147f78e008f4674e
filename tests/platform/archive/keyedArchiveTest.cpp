#include "platform/archive/keyedArchive.h"
#include "tests/support/damagedInputs.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <QDateTime>
#include <QStringList>
#include <QUrl>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// The XML text of a binary property list, to look at the object graph as a Mac reader would.
std::string xmlOf(const QByteArray& bin)
{
    plist_t p = nullptr;
    plist_from_bin(bin.constData(), uint32_t(bin.size()), &p);
    if (!p)
        return {};
    char* x = nullptr;
    uint32_t n = 0;
    plist_to_xml(p, &x, &n);
    std::string out(x ? x : "", n);
    std::free(x);
    plist_free(p);
    return out;
}

// The XML reader of the plist library leaves {"CF$UID": n} as a dictionary; the binary
// form has a reference type for it, which is what a Mac writes.
plist_t uidsRestored(plist_t node)
{
    if (plist_get_node_type(node) == PLIST_DICT) {
        if (plist_dict_get_size(node) == 1) {
            if (plist_t u = plist_dict_get_item(node, "CF$UID")) {
                uint64_t v = 0;
                plist_get_uint_val(u, &v);
                return plist_new_uid(v);
            }
        }
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        std::vector<std::pair<std::string, plist_t>> repl;
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            if (!key)
                break;
            plist_t r = uidsRestored(val);
            if (r != val)
                repl.emplace_back(key, r);
            std::free(key);
        }
        std::free(it);
        for (auto& [k, v] : repl)
            plist_dict_set_item(node, k.c_str(), v);
    } else if (plist_get_node_type(node) == PLIST_ARRAY) {
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            plist_t val = plist_array_get_item(node, i);
            plist_t r = uidsRestored(val);
            if (r != val)
                plist_array_set_item(node, r, i);
        }
    }
    return node;
}

QByteArray binOfXml(const char* xml)
{
    plist_t p = nullptr;
    plist_from_xml(xml, uint32_t(strlen(xml)), &p);
    p = uidsRestored(p);
    char* b = nullptr;
    uint32_t n = 0;
    plist_to_bin(p, &b, &n);
    QByteArray out(b, qsizetype(n));
    std::free(b);
    plist_free(p);
    return out;
}

} // namespace

TEST(KeyedArchive, roundTripOfThePreferenceValueKinds)
{
    QVariantMap inner{{"x", 1.5}, {"list", QVariantList{1, "two", QVariantList{}, QVariantMap{}}}};
    QVariantMap prefs{
        {"SpeechRecognition", true},
        {"tiffNumberedFileAsStack", 0},
        {"negative", -123456789012LL},
        {"big", 4000000000LL},
        {"tiffMultiframeTimeIntervalSec", 0.25},
        {"ResultWindow_windowShape", "{{100, 100}, {200, 300}}"},
        {"empty", ""},
        {"unicode", QString::fromUtf8("µm \xF0\x9F\x94\x93")},
        {"AdOnlinePath", QUrl::fromLocalFile("/home/lab/data/run 1.dta")},
        {"qvrnPref_71765072_2110", QByteArray("\x00\x01\x02\xff", 4)},
        {"when", QDateTime::fromMSecsSinceEpoch(1725494400500LL, Qt::UTC)},
        {"nested", inner},
    };
    const QByteArray bin = keyedArchive(prefs);
    ASSERT_FALSE(bin.isEmpty());
    EXPECT_TRUE(bin.startsWith("bplist00"));
    QVariant back;
    ASSERT_TRUE(keyedUnarchive(bin, &back));
    const QVariantMap m = back.toMap();
    ASSERT_EQ(m.size(), prefs.size());
    EXPECT_EQ(m["SpeechRecognition"].toBool(), true);
    EXPECT_EQ(m["SpeechRecognition"].typeId(), QMetaType::Bool);
    EXPECT_EQ(m["tiffNumberedFileAsStack"].toLongLong(), 0);
    EXPECT_EQ(m["negative"].toLongLong(), -123456789012LL);
    EXPECT_EQ(m["big"].toLongLong(), 4000000000LL);
    EXPECT_DOUBLE_EQ(m["tiffMultiframeTimeIntervalSec"].toDouble(), 0.25);
    EXPECT_EQ(m["ResultWindow_windowShape"].toString(), "{{100, 100}, {200, 300}}");
    EXPECT_EQ(m["empty"].toString(), "");
    EXPECT_EQ(m["unicode"].toString(), prefs["unicode"].toString());
    EXPECT_EQ(m["AdOnlinePath"].toUrl(), QUrl::fromLocalFile("/home/lab/data/run 1.dta"));
    EXPECT_EQ(m["qvrnPref_71765072_2110"].toByteArray(), QByteArray("\x00\x01\x02\xff", 4));
    EXPECT_EQ(m["when"].toDateTime().toMSecsSinceEpoch(), 1725494400500LL);
    const QVariantMap n = m["nested"].toMap();
    EXPECT_DOUBLE_EQ(n["x"].toDouble(), 1.5);
    const QVariantList l = n["list"].toList();
    ASSERT_EQ(l.size(), 4);
    EXPECT_EQ(l[1].toString(), "two");
}

TEST(KeyedArchive, writesTheCocoaObjectGraph)
{
    const std::string xml = xmlOf(keyedArchive(QVariantMap{{"k", 7}}));
    EXPECT_NE(xml.find("<key>$archiver</key>\n\t<string>NSKeyedArchiver</string>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<integer>100000</integer>"), std::string::npos);
    EXPECT_NE(xml.find("<key>root</key>"), std::string::npos);
    EXPECT_NE(xml.find("<string>$null</string>"), std::string::npos);
    EXPECT_NE(xml.find("<string>NSMutableDictionary</string>"), std::string::npos);
    EXPECT_NE(xml.find("<key>NS.keys</key>"), std::string::npos);
    EXPECT_NE(xml.find("<key>NS.objects</key>"), std::string::npos);
}

TEST(KeyedArchive, readsAnArchiveAsACocoaProgramWritesIt)
{
    // The shape the Cocoa archiver gives a dictionary {"name": NSMutableString "abc",
    // "data": NSMutableData, "url": NSURL with a base, "n": 3} (written out by hand).
    const char* xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>$archiver</key><string>NSKeyedArchiver</string>
<key>$version</key><integer>100000</integer>
<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
<key>$objects</key><array>
  <string>$null</string>
  <dict>
    <key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict><dict><key>CF$UID</key><integer>3</integer></dict><dict><key>CF$UID</key><integer>4</integer></dict><dict><key>CF$UID</key><integer>5</integer></dict></array>
    <key>NS.objects</key><array><dict><key>CF$UID</key><integer>6</integer></dict><dict><key>CF$UID</key><integer>8</integer></dict><dict><key>CF$UID</key><integer>10</integer></dict><dict><key>CF$UID</key><integer>14</integer></dict></array>
    <key>$class</key><dict><key>CF$UID</key><integer>15</integer></dict>
  </dict>
  <string>name</string><string>data</string><string>url</string><string>n</string>
  <dict><key>NS.string</key><string>abc</string><key>$class</key><dict><key>CF$UID</key><integer>7</integer></dict></dict>
  <dict><key>$classname</key><string>NSMutableString</string><key>$classes</key><array><string>NSMutableString</string><string>NSString</string><string>NSObject</string></array></dict>
  <dict><key>NS.data</key><data>AAEC</data><key>$class</key><dict><key>CF$UID</key><integer>9</integer></dict></dict>
  <dict><key>$classname</key><string>NSMutableData</string><key>$classes</key><array><string>NSMutableData</string><string>NSData</string><string>NSObject</string></array></dict>
  <dict><key>NS.base</key><dict><key>CF$UID</key><integer>11</integer></dict><key>NS.relative</key><dict><key>CF$UID</key><integer>13</integer></dict><key>$class</key><dict><key>CF$UID</key><integer>12</integer></dict></dict>
  <dict><key>NS.base</key><dict><key>CF$UID</key><integer>0</integer></dict><key>NS.relative</key><dict><key>CF$UID</key><integer>16</integer></dict><key>$class</key><dict><key>CF$UID</key><integer>12</integer></dict></dict>
  <dict><key>$classname</key><string>NSURL</string><key>$classes</key><array><string>NSURL</string><string>NSObject</string></array></dict>
  <string>run.dta</string>
  <integer>3</integer>
  <dict><key>$classname</key><string>NSMutableDictionary</string><key>$classes</key><array><string>NSMutableDictionary</string><string>NSDictionary</string><string>NSObject</string></array></dict>
  <string>file:///Users/lab/data/</string>
</array></dict></plist>)";
    QVariant v;
    ASSERT_TRUE(keyedUnarchive(binOfXml(xml), &v));
    const QVariantMap m = v.toMap();
    EXPECT_EQ(m["name"].toString(), "abc");
    EXPECT_EQ(m["data"].toByteArray(), QByteArray("\x00\x01\x02", 3));
    EXPECT_EQ(m["url"].toUrl().toString(), "file:///Users/lab/data/run.dta");
    EXPECT_EQ(m["n"].toLongLong(), 3);
}

TEST(KeyedArchive, unknownClassesPassThrough)
{
    QVariantMap color{{"$classname", "NSColor"}, {"$classes", QStringList{"NSColor", "NSObject"}},
                      {"NSColorSpace", 1}, {"NSRGB", QByteArray("0 0 1")}};
    const QByteArray bin = keyedArchive(QVariantMap{{"MyColor", color}});
    QVariant v;
    ASSERT_TRUE(keyedUnarchive(bin, &v));
    const QVariantMap c = v.toMap()["MyColor"].toMap();
    EXPECT_EQ(c["$classname"].toString(), "NSColor");
    EXPECT_EQ(c["$classes"].toStringList(), (QStringList{"NSColor", "NSObject"}));
    EXPECT_EQ(c["NSRGB"].toByteArray(), QByteArray("0 0 1"));
    EXPECT_EQ(c["NSColorSpace"].toInt(), 1);
    // and written again it is the same object
    QVariant again;
    ASSERT_TRUE(keyedUnarchive(keyedArchive(v), &again));
    EXPECT_EQ(again, v);
}

TEST(KeyedArchive, refusesWhatIsNoKeyedArchive)
{
    QVariant v;
    EXPECT_FALSE(keyedUnarchive(QByteArray(), &v));
    EXPECT_FALSE(keyedUnarchive("not a plist at all", &v));
    EXPECT_FALSE(v.isValid());
    // a plain property list that is no archive
    EXPECT_FALSE(keyedUnarchive(binOfXml("<plist><dict><key>a</key><integer>1</integer></dict></plist>"), &v));
    // a root reference out of range
    EXPECT_FALSE(keyedUnarchive(binOfXml(R"(<plist><dict><key>$archiver</key><string>NSKeyedArchiver</string>
        <key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>9</integer></dict></dict>
        <key>$objects</key><array><string>$null</string></array></dict></plist>)"), &v));
    // an array that contains itself
    EXPECT_FALSE(keyedUnarchive(binOfXml(R"(<plist><dict><key>$archiver</key><string>NSKeyedArchiver</string>
        <key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
        <key>$objects</key><array><string>$null</string>
          <dict><key>NS.objects</key><array><dict><key>CF$UID</key><integer>1</integer></dict></array>
                <key>$class</key><dict><key>CF$UID</key><integer>2</integer></dict></dict>
          <dict><key>$classname</key><string>NSArray</string></dict>
        </array></dict></plist>)"), &v));
    // a dictionary whose key and value lists differ in length
    EXPECT_FALSE(keyedUnarchive(binOfXml(R"(<plist><dict><key>$archiver</key><string>NSKeyedArchiver</string>
        <key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
        <key>$objects</key><array><string>$null</string>
          <dict><key>NS.keys</key><array><dict><key>CF$UID</key><integer>3</integer></dict></array>
                <key>NS.objects</key><array/>
                <key>$class</key><dict><key>CF$UID</key><integer>2</integer></dict></dict>
          <dict><key>$classname</key><string>NSDictionary</string></dict>
          <string>k</string>
        </array></dict></plist>)"), &v));
}

TEST(KeyedArchive, damagedArchivesNeverCrash)
{
    QVariantMap prefs{{"a", 1}, {"b", "text"}, {"c", QVariantList{1, 2, QVariantMap{{"d", QByteArray(50, 'x')}}}},
                      {"u", QUrl("file:///tmp/x")}};
    const QByteArray good = keyedArchive(prefs);
    std::mt19937 rng(4242);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes = good;
        if (round % 3 == 0) {
            bytes.truncate(qsizetype(rng() % uint32_t(good.size())));
        } else {
            for (int k = 0; k < 1 + int(rng() % 3); ++k)
                bytes[qsizetype(rng() % uint32_t(bytes.size()))] = char(rng());
        }
        QVariant v;
        keyedUnarchive(bytes, &v);   // either answer is fine; it must come back
    }
}

TEST(KeyedArchive, stringsHoldingNulAreRefused)
{
    // A UTF-16 string value, then a dictionary key, holding U+0000: refused, not read.
    for (const char* name : {"keyedarchive-1.bin", "keyedarchive-2.bin"}) {
        const std::vector<uint8_t> b = damaged::bytes(name);
        ASSERT_FALSE(b.empty()) << name;
        const QByteArray bytes(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
        QVariant v;
        EXPECT_FALSE(keyedUnarchive(bytes, &v)) << name;
        EXPECT_FALSE(v.isValid()) << name;
        QVariantMap top;
        EXPECT_FALSE(keyedUnarchiveTop(bytes, &top)) << name;
    }
    // The same shape with a character other than U+0000 reads.
    const std::vector<uint8_t> b = damaged::bytes("keyedarchive-1.bin");
    QByteArray bytes(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    const qsizetype at = bytes.indexOf(QByteArray("\x63\x00\xe9\x00\x00\x00\x78", 7));
    ASSERT_GE(at, 0);
    bytes[at + 4] = 'y';
    QVariant v;
    ASSERT_TRUE(keyedUnarchive(bytes, &v));
    EXPECT_EQ(v.toString(), QString::fromUtf8("\xc3\xa9yx"));
}

TEST(KeyedArchive, namedTopLevelObjects)
{
    QVariantMap storage{{"$classname", "NSTextStorage"},
                        {"$classes", QStringList{"NSTextStorage", "NSMutableAttributedString", "NSAttributedString", "NSObject"}},
                        {"NSString", "09/05/2024 10:00:00 Qorvane start\n"}};
    const QByteArray bin = keyedArchiveTop({{"textStorage", storage}});
    QVariantMap top;
    ASSERT_TRUE(keyedUnarchiveTop(bin, &top));
    EXPECT_EQ(top.keys(), QStringList{"textStorage"});
    EXPECT_EQ(top["textStorage"].toMap()["NSString"].toString(), "09/05/2024 10:00:00 Qorvane start\n");
    QVariant root;
    ASSERT_TRUE(keyedUnarchive(bin, &root));   // without "root" the first object stands in
    EXPECT_EQ(root.toMap()["$classname"].toString(), "NSTextStorage");
}
