// The spine classifier: classes, samples, training and running its FANN network, and its ".nssc"
// file as configparser reads it.

#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include "tests/lib/QvNeuron/ns/src/std/nsTestPrint.h"
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fann.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

class Classifier : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ns_library_init(), 0u);
        ASSERT_EQ(ns_spines_classifier_new_from_classes(&sc_, "My Spines", "Stubby, Long Neck"), 0u);
    }
    void TearDown() override { ns_spines_classifier_delete(&sc_); }
    std::string path(const char* name) const { return QDir(dir_.path()).filePath(QString::fromLatin1(name)).toStdString(); }
    std::string file(const char* name, const std::string& text) const
    {
        std::ofstream(path(name)) << text;
        return path(name);
    }
    // Class 1 near 0 in every feature, class 2 near 1.
    void addSeparableSamples(int n)
    {
        for (int i = 0; i < n; ++i) {
            const int cls = i % 2;
            float in[7], out[2] = {cls == 0 ? 1.0f : 0.0f, cls == 0 ? 0.0f : 1.0f};
            for (int k = 0; k < 7; ++k)
                in[k] = float(cls) + 0.05f * float((i * 7 + k) % 5) - 0.1f;
            ASSERT_EQ(ns_spines_classifier_add_sample(sc_, in, 7, out, 2), 0u);
        }
    }
    NsSpinesClassifier* sc_ = nullptr;
    QTemporaryDir dir_;
};

std::string classifierWarnings;
void keepClassifierWarning(const char* format, va_list args)
{
    char text[512];
    std::vsnprintf(text, sizeof text, format, args);
    classifierWarnings += text;
}

// What FANN's own parameter listing prints for a network, taken from the standard output it
// writes to.
std::string fannOwnListing(struct fann* ann)
{
    std::fflush(stdout);
    FILE* sink = std::tmpfile();
    if (!sink)
        return {};
    const int saved = dup(fileno(stdout));
    dup2(fileno(sink), fileno(stdout));
    fann_print_parameters(ann);
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::string text;
    std::rewind(sink);
    for (int c; (c = std::fgetc(sink)) != EOF;)
        text += char(c);
    std::fclose(sink);
    return text;
}

} // namespace

TEST_F(Classifier, namesClassesAndTheirText)
{
    EXPECT_STREQ(ns_spines_classifier_name(sc_), "My Spines");
    std::string text;
    ASSERT_EQ(ns_spines_classifier_classes_text(sc_, &text), 0u);
    EXPECT_EQ(text, "Stubby, Long-Neck");
    ASSERT_EQ(ns_spines_classifier_set_name(sc_, "   Spaced"), 0u);
    EXPECT_STREQ(ns_spines_classifier_name(sc_), "Spaced");
    ASSERT_EQ(ns_spines_classifier_set_name(sc_, "  "), 0u);
    unsigned n = 99999;
    ASSERT_EQ(std::sscanf(ns_spines_classifier_name(sc_), "Spine Classifier %u", &n), 1);
    EXPECT_LE(n, 32767u);
    EXPECT_EQ(ns_spines_classifier_longest_class_name(sc_), 9u);
    EXPECT_EQ(ns_spines_classifier_find_class_by_value(sc_, 2)->name, "Long-Neck");

    ASSERT_EQ(ns_spines_classifier_parse_classes(sc_, "a, ,b"), 0u);
    ASSERT_EQ(ns_spines_classifier_num_classes(sc_), 2u);
    EXPECT_EQ(ns_spines_classifier_find_class_by_name(sc_, "b")->value, 3);
    ASSERT_EQ(ns_spines_classifier_parse_classes(sc_, "a,,b"), 0u);
    EXPECT_EQ(ns_spines_classifier_find_class_by_value(sc_, 2)->name, ",b");
    EXPECT_EQ(ns_spines_classifier_check_classes_text("x, y"), 0);
    EXPECT_EQ(ns_spines_classifier_check_classes_text(" , "), 1);
    EXPECT_EQ(ns_spines_classifier_check_classes_text("x, x"), 2);

    ASSERT_EQ(ns_spines_classifier_parse_classes(sc_, "one"), 0u);
    ASSERT_EQ(ns_spines_classifier_add_class(sc_, "three", 3), 0u);
    ASSERT_EQ(ns_spines_classifier_create_lookup(sc_), 0u);
    EXPECT_STREQ(ns_spines_classifier_lookup_class_name(sc_, 1), "one");
    EXPECT_STREQ(ns_spines_classifier_lookup_class_name(sc_, 2), "N/A");
    EXPECT_STREQ(ns_spines_classifier_lookup_class_name(sc_, 3), "N/A");
    ns_spines_classifier_destroy_lookup(sc_);

    const float outputs[3] = {0.2f, 0.7f, 0.7f};
    EXPECT_EQ(ns_spines_classifier_best_class(outputs, 3), 2u);
    EXPECT_EQ(ns_spines_classifier_best_class(outputs, 1), 1u);
}

// A class name keeps at most 126 characters, counted after the blanks around it are gone; a
// longer one is cut (a 127th character slipped through), and blanks inside become dashes after.
TEST_F(Classifier, aLongClassNameIsCutTo126Characters)
{
    const std::string a126(126, 'a');
    const struct {
        std::string text, name;
    } cases[] = {
        {std::string(127, 'a'), a126},
        {std::string(200, 'a') + ", b", a126},
        {"   " + a126 + "   ", a126},
        {std::string(124, 'a') + " b c", std::string(124, 'a') + "-b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ns_spines_classifier_parse_classes(sc_, c.text.c_str()), 0u);
        ASSERT_GE(ns_spines_classifier_num_classes(sc_), 1u);
        EXPECT_EQ(ns_spines_classifier_find_class_by_value(sc_, 1)->name, c.name);
    }
}

// A class name is a key of the classifier's file: an "=" in it ended the key there (the file was
// refused when read back), a leading "#" made the class's line a comment (the class was lost) and
// a leading "[" a group (every class after it was lost). Python's configparser reads the file as
// the classifier's own reader must.
TEST_F(Classifier, aClassNameIsWrittenAsAKeyItsFileReadsBack)
{
    const struct {
        const char* text;
        const char* classes;
    } cases[] = {
        {"stubby, a=b", "stubby, a-b"},
        {"#wide, thin", "-wide, thin"},
        {"[thin], stubby", "-thin], stubby"},
        {"c = d, e#f, g[h]", "c---d, e#f, g[h]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(ns_spines_classifier_parse_classes(sc_, c.text), 0u);
        ASSERT_EQ(ns_spines_classifier_set_name(sc_, "Keys"), 0u);
        std::string text;
        ASSERT_EQ(ns_spines_classifier_classes_text(sc_, &text), 0u);
        EXPECT_EQ(text, c.classes);
        ASSERT_EQ(ns_spines_classifier_write(sc_, path("k.nssc").c_str()), 0u);
        std::string out;
        ASSERT_TRUE(runPython("-c 'import configparser, sys\n"
                              "c = configparser.ConfigParser(interpolation=None); c.optionxform = str; c.read(sys.argv[1])\n"
                              "print(\", \".join(k for k, v in sorted(c[\"classes\"].items(), key=lambda kv: int(kv[1]))))' '" +
                                  path("k.nssc") + "'",
                              "", &out));
        EXPECT_EQ(out, std::string(c.classes) + "\n");
        NsSpinesClassifier* back = nullptr;
        ASSERT_EQ(ns_spines_classifier_new_from_file(&back, path("k.nssc").c_str()), 0u);
        ASSERT_EQ(ns_spines_classifier_classes_text(back, &text), 0u);
        EXPECT_EQ(text, c.classes);
        ns_spines_classifier_set_file(back, "");
        ns_spines_classifier_delete(&back);
    }
}

TEST_F(Classifier, trainsOnSeparableSamplesAndRetrainsAfterANewOne)
{
    for (uint32_t method : {uint32_t(NS_SPINES_CLASSIFIER_BULK), uint32_t(NS_SPINES_CLASSIFIER_CASCADE)}) {
        SCOPED_TRACE(method);
        sc_->method = method;
        float out[2] = {-7, -7};
        int32_t valid = -1;
        const float probe[7] = {0.95f, 1.0f, 1.05f, 0.9f, 1.0f, 1.0f, 1.1f};
        if (ns_spines_classifier_num_samples(sc_) == 0) {
            ASSERT_EQ(ns_spines_classifier_run(sc_, probe, 7, out, 2, &valid, nullptr), 0u);
            EXPECT_EQ(valid, 0);
            EXPECT_EQ(out[0], -7.0f);
        }
        addSeparableSamples(20);
        NsPrintCapture log;
        ASSERT_EQ(ns_spines_classifier_run(sc_, probe, 7, out, 2, &valid, nullptr), 0u);
        EXPECT_EQ(valid, 1);
        EXPECT_EQ(ns_spines_classifier_best_class(out, 2), 2u);
        const float low[7] = {0, 0.05f, -0.05f, 0, 0.1f, 0, 0};
        ASSERT_EQ(ns_spines_classifier_run(sc_, low, 7, out, 2, &valid, nullptr), 0u);
        EXPECT_EQ(ns_spines_classifier_best_class(out, 2), 1u);
        EXPECT_NE(log.text.find(method == NS_SPINES_CLASSIFIER_BULK ? "Bulk Training." : "Cascade Training."), std::string::npos);
        EXPECT_NE(sc_->network, nullptr);
    }
    EXPECT_EQ(ns_spines_classifier_num_samples(sc_), 40u);
    ASSERT_EQ(ns_spines_classifier_remove_sample(sc_, 0), 0u);
    EXPECT_EQ(sc_->network, nullptr);
    EXPECT_EQ(ns_spines_classifier_num_samples(sc_), 39u);
}

// A run whose output count differs from the data's wrote past the caller's buffer.
TEST_F(Classifier, aRunWithOtherVectorLengthsIsRefused)
{
    addSeparableSamples(4);
    float in[7] = {}, out[3] = {};
    int32_t valid = -1;
    EXPECT_EQ(ns_spines_classifier_run(sc_, in, 7, out, 3, &valid, nullptr), ns_error_inval());
    EXPECT_EQ(ns_spines_classifier_run(sc_, in, 6, out, 2, &valid, nullptr), ns_error_inval());
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(sc_->network, nullptr);
}

TEST_F(Classifier, theFileAsConfigparserReadsItAndReadBack)
{
    addSeparableSamples(3);
    ASSERT_EQ(ns_spines_classifier_write(sc_, path("c.nssc").c_str()), 0u);
    std::string out;
    ASSERT_TRUE(runPython("-c 'import configparser, sys\n"
                          "c = configparser.ConfigParser(); c.optionxform = str; c.read(sys.argv[1])\n"
                          "print(c[\"name\"][\"value\"], dict(c[\"classes\"]), c[\"training\"][\"method\"], "
                          "len(c[\"data0\"]), float(c[\"data1\"][\"o1\"]), sorted(s for s in c.sections() if s.startswith(\"data\")))' '" +
                              path("c.nssc") + "'",
                          "", &out));
    EXPECT_EQ(out, "My Spines {'Stubby': '1', 'Long-Neck': '2'} 0 9 1.0 ['data0', 'data1', 'data2']\n");
    NsSpinesClassifier* back = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_file(&back, path("c.nssc").c_str()), 0u);
    EXPECT_EQ(ns_spines_classifier_num_samples(back), 3u);
    float a[7], b[7], ao[2], bo[2];
    for (uint64_t i = 0; i < 3; ++i) {
        ASSERT_EQ(ns_spines_classifier_get_sample(sc_, i, a, 7, ao), 0u);
        ASSERT_EQ(ns_spines_classifier_get_sample(back, i, b, 7, bo), 0u);
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(a[k], b[k]);
        EXPECT_EQ(ao[1], bo[1]);
    }
    ns_spines_classifier_set_file(back, "");
    ns_spines_classifier_delete(&back);
}

TEST_F(Classifier, malformedFilesAreInvalidArguments)
{
    const std::string head = "[name]\nvalue=x\n[classes]\nB=2\nA=1\n";
    struct Case {
        const char* name;
        std::string text;
        NsError error;
    } cases[] = {
        {"method", head + "[training]\nmethod=2\n", ns_error_inval()},
        {"gap", head + "[training]\nmethod=0\n[data0]\ni0=1.5\no0=1.5\n[data2]\ni0=1.5\no0=1.5\n", ns_error_inval()},
        {"lengths", head + "[training]\nmethod=0\n[data0]\ni0=1.5\no0=1.5\n[data1]\ni0=1.5\ni1=2.5\no0=1.5\n", ns_error_inval()},
        {"classes", "[name]\nvalue=x\n[classes]\nA=1\nB=1\n[training]\nmethod=0\n", ns_error_inval()},
        // Blanks become dashes: these two keys are one class name twice.
        {"dashedTwins", "[name]\nvalue=x\n[classes]\nLong Neck=1\nLong-Neck=2\n[training]\nmethod=0\n", ns_error_inval()},
        // A class value a 32-bit class number cannot hold was converted regardless (undefined).
        {"valueAboveInt", "[name]\nvalue=x\n[classes]\nA=1\nB=3000000000\n[training]\nmethod=0\n", ns_error_inval()},
        {"valueBelowInt", "[name]\nvalue=x\n[classes]\nA=1\nB=-2147483649\n[training]\nmethod=0\n", ns_error_inval()},
        {"valueHuge", "[name]\nvalue=x\n[classes]\nA=1\nB=1e300\n[training]\nmethod=0\n", ns_error_inval()},
        {"fine", head + "[training]\nmethod=1\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NsSpinesClassifier* read = nullptr;
        EXPECT_EQ(ns_spines_classifier_new_from_file(&read, file("f.nssc", c.text).c_str()), c.error);
        if (c.error == 0) {
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->classes.front().name, "A");   // sorted by value
            EXPECT_EQ(read->method, 1u);
            EXPECT_EQ(ns_spines_classifier_num_samples(read), 0u);
            ns_spines_classifier_set_file(read, "");
            ns_spines_classifier_delete(&read);
        } else {
            EXPECT_EQ(read, nullptr);
        }
    }
}

// Deleting a classifier wrote it back to its file without looking at the result.
TEST_F(Classifier, aFailedWriteOnDeleteIsReported)
{
    ns_spines_classifier_set_file(sc_, path("no/such/folder/c.nssc").c_str());
    classifierWarnings.clear();
    ns_set_warning_func(keepClassifierWarning);
    EXPECT_NE(ns_error_code(ns_spines_classifier_delete(&sc_)), 0u);
    ns_set_warning_func(nullptr);
    EXPECT_EQ(sc_, nullptr);
    EXPECT_NE(classifierWarnings.find("could not be written"), std::string::npos);
}

// FANN drew its first weights from the clock: the same samples trained different networks.
TEST_F(Classifier, theSameSamplesTrainTheSameNetwork)
{
    addSeparableSamples(10);
    NsSpinesClassifier* twin = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&twin, "twin", "Stubby, Long Neck"), 0u);
    float in[7], out[2];
    for (uint64_t i = 0; i < 10; ++i) {
        ASSERT_EQ(ns_spines_classifier_get_sample(sc_, i, in, 7, out), 0u);
        ASSERT_EQ(ns_spines_classifier_add_sample(twin, in, 7, out, 2), 0u);
    }
    const float probe[7] = {0.5f, 0.4f, 0.6f, 0.5f, 0.5f, 0.45f, 0.55f};
    float first[2], second[2];
    int32_t valid = 0;
    NsPrintCapture log;
    ASSERT_EQ(ns_spines_classifier_run(sc_, probe, 7, first, 2, &valid, nullptr), 0u);
    ASSERT_EQ(ns_spines_classifier_run(twin, probe, 7, second, 2, &valid, nullptr), 0u);
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(first[1], second[1]);
    ns_spines_classifier_delete(&twin);
}

// The training's parameter listing printed five of FANN's lines (no hidden layers, no training
// or cascade settings); it is FANN's listing whole, for both methods' networks.
TEST_F(Classifier, theTrainingListsTheNetworkAsFannDoes)
{
    for (uint32_t method : {uint32_t(NS_SPINES_CLASSIFIER_BULK), uint32_t(NS_SPINES_CLASSIFIER_CASCADE)}) {
        SCOPED_TRACE(method);
        sc_->method = method;
        addSeparableSamples(10);
        const float probe[7] = {};
        float out[2];
        int32_t valid = 0;
        NsPrintCapture log;
        ASSERT_EQ(ns_spines_classifier_run(sc_, probe, 7, out, 2, &valid, nullptr), 0u);
        ASSERT_NE(sc_->network, nullptr);
        const std::string own = fannOwnListing(sc_->network);
        ASSERT_NE(own.find("Cascade no. of candidates"), std::string::npos);
        const size_t at = log.text.find("Input layer");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(log.text.substr(at, own.size()), own);
        if (method == NS_SPINES_CLASSIFIER_BULK) {
            EXPECT_NE(own.find("  Hidden layer                       :  14 neurons, 1 bias\n"), std::string::npos);
        }
    }
}

// A sample whose lengths differ from those of the samples held was merged through buffers of its
// own lengths, so a file's longer samples were copied past their end; such a sample is refused
// and the samples held stay as they were.
TEST_F(Classifier, aSampleOfOtherLengthsThanTheHeldOnesIsRefused)
{
    const std::string text = "[name]\nvalue=x\n[classes]\nA=1\nB=2\n[training]\nmethod=0\n"
                             "[data0]\ni0=1\ni1=2\ni2=3\ni3=4\ni4=5\ni5=6\ni6=7\ni7=8\no0=0\no1=1\no2=0\n";
    NsSpinesClassifier* read = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_file(&read, file("long.nssc", text).c_str()), 0u);
    ns_spines_classifier_set_file(read, "");
    const float in[7] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, two[2] = {1, 0}, three[3] = {1, 0, 0};
    const struct {
        const char* name;
        uint64_t n_in, n_out;
        const float* output;
    } cases[] = {{"fewer of both", 7, 2, two}, {"fewer inputs", 7, 3, three}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ns_spines_classifier_add_sample(read, in, c.n_in, c.output, c.n_out), ns_error_inval());
        EXPECT_EQ(ns_spines_classifier_num_samples(read), 1u);
        float held[8] = {}, wanted[3] = {};
        ASSERT_EQ(ns_spines_classifier_get_sample(read, 0, held, 8, wanted), 0u);
        EXPECT_EQ(held[7], 8.0f);
        EXPECT_EQ(wanted[1], 1.0f);
    }
    // Among pending samples the first one's lengths hold as well.
    ASSERT_EQ(ns_spines_classifier_add_sample(sc_, in, 7, two, 2), 0u);
    EXPECT_EQ(ns_spines_classifier_add_sample(sc_, in, 7, three, 3), ns_error_inval());
    EXPECT_EQ(ns_spines_classifier_num_samples(sc_), 1u);
    ns_spines_classifier_delete(&read);
}
