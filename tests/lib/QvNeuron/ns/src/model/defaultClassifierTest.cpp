// The shipped default spine classifier: the file is exactly what its builder writes (so anyone
// can make it again with scripts/make-default-classifier.sh), and the network the tracer trains
// from it with FANN classifies fresh synthetic spines as the ratio rule does.
#include "lib/QvNeuron/ns/src/model/nsspines-default-classifier.h"

#include "lib/QvNeuron/ns/src/image/nsimage.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <string>

namespace {

QString shippedDefaultClassifier()
{
    return QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources/QvNeuron/classifiers/Orientation_Classifier.nssc");
}

QByteArray defaultClassifierBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(DefaultSpineClassifier, theShippedFileIsWhatTheBuilderWrites)
{
    ASSERT_EQ(ns_library_init(), 0u);
    NsSpinesClassifier* sc = nullptr;
    ASSERT_EQ(ns_spines_default_classifier_build(&sc, kNsDefaultClassifierSeed, kNsDefaultClassifierSamples), 0u);
    ASSERT_EQ(ns_spines_classifier_num_classes(sc), 3u);
    ASSERT_EQ(ns_spines_classifier_num_samples(sc), kNsDefaultClassifierSamples);
    // The script asks for the file to be written where the program's resources are.
    if (const char* target = std::getenv("QV_WRITE_DEFAULT_CLASSIFIER")) {
        ASSERT_EQ(ns_spines_classifier_write(sc, target), 0u) << target;
    }
    QTemporaryDir dir;
    const std::string written = (dir.path() + QStringLiteral("/Orientation_Classifier.nssc")).toStdString();
    ASSERT_EQ(ns_spines_classifier_write(sc, written.c_str()), 0u);
    ns_spines_classifier_delete(&sc);
    const QByteArray made = defaultClassifierBytes(QString::fromStdString(written));
    ASSERT_FALSE(made.isEmpty());
    EXPECT_EQ(made, defaultClassifierBytes(shippedDefaultClassifier()))
        << "run scripts/make-default-classifier.sh to write the file again";
}

TEST(DefaultSpineClassifier, itClassifiesFreshSyntheticSpinesAsTheRatioRuleDoes)
{
    ASSERT_EQ(ns_library_init(), 0u);
    NsSpinesClassifier* sc = nullptr;
    const std::string path = shippedDefaultClassifier().toStdString();
    ASSERT_EQ(ns_spines_classifier_new_from_file(&sc, path.c_str()), 0u) << path;
    ASSERT_EQ(ns_spines_classifier_num_classes(sc), 3u);
    EXPECT_STREQ(ns_spines_classifier_name(sc), "Orientation_Classifier");
    ASSERT_EQ(ns_spines_classifier_train_cascade(sc, nullptr), 0u);
    uint64_t seed = 59;   // spines the classifier has not seen
    int agree = 0, counts[4] = {0, 0, 0, 0};
    const int n = 300;
    for (int i = 0; i < n; ++i) {
        const NsDefaultSpineSample s = ns_default_spine_sample(&seed);
        float out[3];
        int32_t valid = 0;
        ASSERT_EQ(ns_spines_classifier_run(sc, s.features, 7, out, 3, &valid, nullptr), 0u);
        ASSERT_EQ(valid, 1);
        ++counts[s.type];
        if (int32_t(ns_spines_classifier_best_class(out, 3)) == s.type)
            ++agree;
    }
    // Every class is drawn, and nine in ten spines or more get the rule's class.
    EXPECT_GT(counts[1], 30);
    EXPECT_GT(counts[2], 30);
    EXPECT_GT(counts[3], 30);
    EXPECT_GE(agree, n * 9 / 10) << agree << " of " << n;
    sc->file.clear();   // the shipped file is not written back
    ns_spines_classifier_delete(&sc);
}
