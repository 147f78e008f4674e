// The folder of classifier files: listing, paths for names, adding and removing marked files, and
// the working directory left alone.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier-db.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

std::string folderFile(const QTemporaryDir& dir, const char* name, const char* text)
{
    const std::string path = QDir(dir.path()).filePath(QString::fromLatin1(name)).toStdString();
    std::ofstream(path) << text;
    return path;
}

} // namespace

// Reading the folder changed into it and back, which other threads of the program would see.
TEST(ClassifierFolder, listsClassifierFilesWithoutChangingTheWorkingDirectory)
{
    ASSERT_EQ(ns_library_init(), 0u);
    QTemporaryDir dir;
    folderFile(dir, "a.nssc", "[name]\nvalue=First\n[classes]\nx=1\n[training]\nmethod=0\n");
    folderFile(dir, "b.txt", "[name]\nvalue=Other\n");
    folderFile(dir, "c.nssc", "[classes]\nx=1\n");
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    NsSpinesClassifierDb db;
    ns_spines_classifier_db_construct(&db);
    ASSERT_EQ(ns_spines_classifier_db_read_folder(&db, dir.path().toUtf8().constData()), 0u);
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(before, after);
    ASSERT_EQ(ns_spines_classifier_db_size(&db), 1u);
    EXPECT_EQ(ns_spines_classifier_db_at(&db, 0)->name, "First");
    EXPECT_EQ(ns_spines_classifier_db_at(&db, 0)->file_name, "a.nssc");
    EXPECT_EQ(ns_spines_classifier_db_at(&db, 1), db.entries.end());
    EXPECT_EQ(ns_spines_classifier_db_find(&db, "First"), db.entries.begin());
    EXPECT_EQ(std::string(ns_spines_classifier_db_path(&db, db.entries.begin())), dir.path().toStdString() + "/a.nssc");

    int32_t is_free = -1;
    ASSERT_EQ(ns_spines_classifier_db_name_is_free(&db, "a", &is_free), 0u);
    EXPECT_EQ(is_free, 0);
    ASSERT_EQ(ns_spines_classifier_db_name_is_free(&db, "New One", &is_free), 0u);
    EXPECT_EQ(is_free, 1);

    NsSpinesClassifier* sc = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc, "Alpha/Beta", "s, t"), 0u);
    ASSERT_EQ(ns_spines_classifier_db_add(&db, sc, 1, nullptr), 0u);
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("Alpha_Beta.nssc"))));
    ns_spines_classifier_delete(&sc);
    NsPrintCapture printed;
    ns_spines_classifier_db_remove_marked(&db);
    EXPECT_EQ(printed.text, "Removing classifier file \"Alpha_Beta.nssc\"\n");
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("Alpha_Beta.nssc"))));
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath(QStringLiteral("a.nssc"))));
    EXPECT_EQ(ns_spines_classifier_db_size(&db), 1u);
    ns_spines_classifier_db_destruct(&db);
}

// A classifier named only with digits (or like a number) reads its name back as a number: the
// folder passed it over, so it vanished from the classifier lists though its file was there.
TEST(ClassifierFolder, aClassifierNamedLikeANumberIsListed)
{
    ASSERT_EQ(ns_library_init(), 0u);
    QTemporaryDir dir;
    NsSpinesClassifierDb db;
    ns_spines_classifier_db_construct(&db);
    ASSERT_EQ(ns_spines_classifier_db_read_folder(&db, dir.path().toUtf8().constData()), 0u);
    for (const char* name : {"2024", "Batch 7"}) {
        NsSpinesClassifier* sc = nullptr;
        ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc, name, "stubby, thin"), 0u);
        ASSERT_EQ(ns_spines_classifier_db_add(&db, sc, 0, nullptr), 0u);
        ns_spines_classifier_delete(&sc);
    }
    NsSpinesClassifierDb again;
    ns_spines_classifier_db_construct(&again);
    ASSERT_EQ(ns_spines_classifier_db_read_folder(&again, dir.path().toUtf8().constData()), 0u);
    ASSERT_EQ(ns_spines_classifier_db_size(&again), 2u);
    for (const char* name : {"2024", "Batch 7"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(ns_spines_classifier_db_find(&again, name), again.entries.end());
        // The file read whole gives the same name.
        NsSpinesClassifier* read = nullptr;
        ASSERT_EQ(ns_spines_classifier_new_from_file(&read, ns_spines_classifier_db_path(&again, ns_spines_classifier_db_find(&again, name))), 0u);
        EXPECT_EQ(std::string(ns_spines_classifier_name(read)), name);
        read->file.clear();   // not written back on deletion
        ns_spines_classifier_delete(&read);
    }
    ns_spines_classifier_db_destruct(&again);
    ns_spines_classifier_db_destruct(&db);
}

// A classifier's name is the text its file holds: read as a value, one that begins like a number
// came back as that number, in the folder's list and in the classifier read from its file alike
// ("3 days" as 3, "007" as 7, "0.1" as 0.10000000000000001).
TEST(ClassifierFolder, aClassifierNameReadsBackAsItWasTyped)
{
    ASSERT_EQ(ns_library_init(), 0u);
    QTemporaryDir dir;
    NsSpinesClassifierDb db;
    ns_spines_classifier_db_construct(&db);
    ASSERT_EQ(ns_spines_classifier_db_read_folder(&db, dir.path().toUtf8().constData()), 0u);
    const char* const names[] = {"3 days", "007", "0.1", "1e5", "2024.10", "+5", "12abc", "Inf", "true", "2024"};
    for (const char* name : names) {
        NsSpinesClassifier* sc = nullptr;
        ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc, name, "stubby, thin"), 0u);
        ASSERT_EQ(ns_spines_classifier_db_add(&db, sc, 0, nullptr), 0u);
        ns_spines_classifier_delete(&sc);
    }
    NsSpinesClassifierDb again;
    ns_spines_classifier_db_construct(&again);
    ASSERT_EQ(ns_spines_classifier_db_read_folder(&again, dir.path().toUtf8().constData()), 0u);
    EXPECT_EQ(ns_spines_classifier_db_size(&again), std::size(names));
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const NsSpinesClassifierDbPos at = ns_spines_classifier_db_find(&again, name);
        ASSERT_NE(at, again.entries.end());
        NsSpinesClassifier* read = nullptr;
        ASSERT_EQ(ns_spines_classifier_new_from_file(&read, ns_spines_classifier_db_path(&again, at)), 0u);
        EXPECT_EQ(std::string(ns_spines_classifier_name(read)), name);
        read->file.clear();   // not written back on deletion
        ns_spines_classifier_delete(&read);
    }
    ns_spines_classifier_db_destruct(&again);
    ns_spines_classifier_db_destruct(&db);
}

// A classifier folder that cannot be entered gave the listing's failure word, whose text is
// "<unknown>": the classifier dialog's alert then named no reason. The reason is the folder's own,
// at the critical level, and the list and the folder are left empty.
TEST(ClassifierFolder, aFolderThatCannotBeEnteredGivesItsReason)
{
    ASSERT_EQ(ns_library_init(), 0u);
    QTemporaryDir dir;
    const std::string file = folderFile(dir, "classifiers", "not a folder\n");
    const struct {
        std::string folder;
        uint32_t code;
        const char* text;
    } cases[] = {
        {QDir(dir.path()).filePath(QStringLiteral("gone")).toStdString(), 45, "No such file or directory."},
        {file, 57, "Not a directory."},
        {"", 45, "No such file or directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        NsSpinesClassifierDb db;
        ns_spines_classifier_db_construct(&db);
        db.entries.push_back(NsSpinesClassifierDbEntry{"Old", "Old.nssc", 0});
        const NsError e = ns_spines_classifier_db_read_folder(&db, c.folder.c_str());
        EXPECT_EQ(ns_error_code(e), c.code);
        EXPECT_EQ(ns_error_level(e), 3u);
        EXPECT_STREQ(ns_error_code_to_string(e), c.text);
        EXPECT_EQ(ns_spines_classifier_db_size(&db), 0u);
        EXPECT_TRUE(db.folder.empty());
        ns_spines_classifier_db_destruct(&db);
    }
}
