// Time links between windows: a target keeps its first linker, and a record that goes away
// leaves no record pointing at it, however many linked to it.
#include <gtest/gtest.h>

#include "image/core/ImageLinkRecord.h"

#include <memory>

TEST(ImageLinkRecord, TargetKeepsItsFirstLinker)
{
    ImageLinkRecord a, b, t;
    linkRecords(&a, &t);
    linkRecords(&b, &t);
    EXPECT_EQ(a.linkedTo, &t);
    EXPECT_EQ(b.linkedTo, &t) << "the second record links as well";
    EXPECT_EQ(t.linkedFrom, &a) << "the target keeps its first linker";
    // The second linker leaving does not touch the first.
    EXPECT_EQ(unlinkRecords(&b, &t), 0);
    EXPECT_EQ(t.linkedFrom, &a);
    EXPECT_EQ(a.linkedTo, &t);
    EXPECT_EQ(unlinkRecords(&b, &t), 256) << "no such link any more";
    // Linking again to the same target changes nothing; moving a to b frees t.
    linkRecords(&a, &t);
    EXPECT_EQ(t.linkedFrom, &a);
    linkRecords(&a, &b);
    EXPECT_EQ(t.linkedFrom, nullptr);
    EXPECT_EQ(b.linkedFrom, &a);
    linkRecords(&a, &a);
    EXPECT_EQ(a.linkedTo, &b) << "no link to itself";
}

// Fault: detaching cleared only the target's one named linker; once a target kept its first
// linker, every later linker was left pointing at a record that had gone.
TEST(ImageLinkRecord, DetachingATargetClearsEveryLinkerNotOnlyTheFirst)
{
    struct Case {
        const char* what;
        bool firstUnlinksBefore;   // the named linker leaves before the target goes
        bool viaDestructor;        // the record's owner goes without calling detachRecord
    };
    for (const Case c : {Case{"three linkers, detached", false, false}, Case{"three linkers, destroyed", false, true},
                         Case{"the named linker left first", true, true}}) {
        SCOPED_TRACE(c.what);
        ImageLinkRecord a, b, d;
        auto t = std::make_unique<ImageLinkRecord>();
        ImageLinkRecord after;
        linkRecords(&a, t.get());
        linkRecords(&b, t.get());
        linkRecords(&d, t.get());
        linkRecords(t.get(), &after);
        if (c.firstUnlinksBefore) {
            ASSERT_EQ(unlinkRecords(&a, t.get()), 0);
        }
        ASSERT_EQ(t->linkedFrom, c.firstUnlinksBefore ? nullptr : &a);
        if (c.viaDestructor)
            t.reset();
        else
            detachRecord(t.get());
        EXPECT_EQ(a.linkedTo, nullptr);
        EXPECT_EQ(b.linkedTo, nullptr);
        EXPECT_EQ(d.linkedTo, nullptr);
        EXPECT_EQ(after.linkedFrom, nullptr) << "its own link goes on both sides";
        if (t) {
            EXPECT_EQ(t->linkedTo, nullptr);
            EXPECT_EQ(t->linkedFrom, nullptr);
        }
    }
}

TEST(ImageLinkRecord, ARecordThatWentIsNoLongerLive)
{
    auto r = std::make_unique<ImageLinkRecord>();
    const ImageLinkRecord* kept = r.get();
    EXPECT_TRUE(isLiveLinkRecord(kept));
    r.reset();
    EXPECT_FALSE(isLiveLinkRecord(kept));
    EXPECT_FALSE(isLiveLinkRecord(nullptr));
}
