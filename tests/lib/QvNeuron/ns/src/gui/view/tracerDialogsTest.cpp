// The tracer's dialogs as the user meets them: chosen from the display window's menu of a tracer
// window opened on an image, then typed into and clicked. "Image Info...", "Settings..." and
// "Spine Classifier..." with its new-classifier dialog and its sample editor.

#include "sequence/core/SeqImageOffline.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/nsviewer3d.h"
#include "lib/QvNeuron/ns/src/gui/nsexports.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronClassifierDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDialogCommands.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronInfoDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSampleEditor.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSettingsDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ViewNS.h"
#include "platform/gui/WindowNS.h"
#include "core/pref.h"
#include "scripting/spreadsheet.h"
#include "tests/lib/QvNeuron/ns/src/gui/nsMessageBoxAnswer.h"
#include "tests/lib/QvNeuron/ns/src/gui/view/tracerDataFolder.h"
#include "tests/support/pythonPeer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/lib/QvNeuron/ns/src/gui/view/tracerRampImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<SeqImageOffline> makeDialogImage() { return makeTracerRampImage(QStringLiteral("dialogs")); }

// Runs `act` on the next modal dialog once it shows.
void whenModal(std::function<void(QDialog*)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(d);
    });
}

template <class W>
W* child(QWidget* d, const QString& name)
{
    W* w = d->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
}

void click(QWidget* d, const char* name)
{
    if (auto* b = child<QAbstractButton>(d, QString::fromLatin1(name)))
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(4, 4));
}

void type(QWidget* d, const char* name, const QString& text)
{
    if (auto* f = child<QLineEdit>(d, QString::fromLatin1(name))) {
        f->selectAll();
        f->del();
        QTest::keyClicks(f, text);
    }
}

struct TracerDialogsTest : ::testing::Test {
    QTemporaryDir dir;
    std::unique_ptr<SeqImageOffline> img;
    QvNeuronTracerWindow* w = nullptr;
    std::unique_ptr<NsCommandRegistryGuard> registry;
    std::unique_ptr<TracerDataFolder> dataFolder;

    static void SetUpTestSuite() { ASSERT_FALSE(ns_error_is_failure(ns_library_init())); }
    void SetUp() override
    {
        ApplicationNS::shared();
        registry = std::make_unique<NsCommandRegistryGuard>();
        QvNeuronDisplayWindow::setConfigPath(dir.filePath(QStringLiteral("config")));
        ns_platform_set_print_handler([](const char*) {});
        installQvNeuronTracerWindows();
        installTracerDialogCommands();
        dataFolder = std::make_unique<TracerDataFolder>(dir.path());
        ASSERT_TRUE(dataFolder->started);
        img = makeDialogImage();
        w = openNeuronTracingWindow(img.get());
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->workspace(), nullptr);
    }
    void TearDown() override
    {
        ns_spines_classifier_delete_current();
        if (img)
            closeNeuronTracingWindowsOf(img.get());
        img.reset();
        dataFolder.reset();
        ns_platform_set_print_handler({});
        qvDrainMainQueue();
        registry.reset();
    }
    // The item of the display window's menus, chosen as the user chooses it.
    void menu(int64_t tag)
    {
        QAction* item = w->displayController()->getMenuItem(tag);
        ASSERT_NE(item, nullptr) << tag;
        EXPECT_TRUE(item->isEnabled()) << tag;
        item->trigger();
    }
    std::string classifierFolder() const { return nsTracerPaths().classifiers.toStdString(); }
    QStringList classifierFiles() const { return QDir(nsTracerPaths().classifiers).entryList(QDir::Files, QDir::Name); }
    // Three spines: mushroom, thin and stubby by the default ratios.
    void addSpines()
    {
        NsModel* m = workspaceModel(w->workspace());
        const double shapes[3][2] = {{0.5, 0.2}, {0.3, 0.2}, {0.3, 0.3}};
        for (const auto& s : shapes) {
            NsSpinePos p;
            ASSERT_EQ(ns_model_add_spine(m, &p), 0u);
            (*p)->head_diameter = s[0];
            (*p)->neck_diameter = s[1];
            (*p)->length_ratio = 1.0;
            (*p)->is_auto = 1;
        }
        NsSettings* settings = workspaceSettings(w->workspace());
        settings->spines.neck_ratio = 1.1;
        settings->spines.thin_ratio = 2.5;
        settings->spines.mushroom_size = 0.35;
        ns_model_spines_classify_by_thresholds(m, settings);
    }
    std::vector<uint32_t> spineTypes()
    {
        std::vector<uint32_t> t;
        NsModel* m = workspaceModel(w->workspace());
        for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s)
            t.push_back((*s)->type);
        return t;
    }
    // A current classifier "Shape" with three samples, written to the folder.
    NsSpinesClassifier* makeCurrentClassifier()
    {
        NsSpinesClassifier* c = nullptr;
        EXPECT_EQ(ns_spines_classifier_new_from_classes(&c, "Shape", "stubby, thin, mushroom"), 0u);
        const float samples[3][7] = {{0.4f, 0.4f, -1, 0.5f, 1, 0.5f, 10},
                                     {0.3f, 0.1f, 1, 1.2f, 2, 0.3f, 45},
                                     {0.8f, 0.2f, 1, 1.5f, 2, 0.4f, -30}};
        for (int i = 0; i < 3; ++i) {
            float out[3] = {0, 0, 0};
            out[i] = 1;
            EXPECT_EQ(ns_spines_classifier_add_sample(c, samples[i], 7, out, 3), 0u);
        }
        const std::string path = classifierFolder() + "/Shape.nssc";
        EXPECT_EQ(ns_spines_classifier_write(c, path.c_str()), 0u);
        EXPECT_EQ(ns_spines_classifier_set_file(c, path.c_str()), 0u);
        ns_spines_classifier_set_current(c);
        return c;
    }
};

} // namespace

TEST_F(TracerDialogsTest, TheClassifierDialogFromTheMenuMakesClassifiersAndCancelTakesThemBack)
{
    addSpines();
    bool shown = false;
    whenModal([&](QDialog* d) {
        shown = true;
        EXPECT_EQ(d->objectName(), QStringLiteral("SPINE_CLASSIFIER"));
        auto* use = child<QCheckBox>(d, QStringLiteral("1117"));
        EXPECT_FALSE(use->isChecked());
        EXPECT_TRUE(child<QWidget>(d, QStringLiteral("1030"))->isEnabled());
        EXPECT_FALSE(child<QWidget>(d, QStringLiteral("1139"))->isEnabled());
        EXPECT_EQ(child<QLineEdit>(d, QStringLiteral("1030"))->text(), QStringLiteral("1.100"));
        click(d, "1117");
        EXPECT_FALSE(child<QWidget>(d, QStringLiteral("1030"))->isEnabled());
        EXPECT_TRUE(child<QWidget>(d, QStringLiteral("1084"))->isEnabled());
        for (const char* name : {"Two words", "Second"}) {
            const QString n = QString::fromLatin1(name);
            whenModal([n](QDialog* nd) {
                EXPECT_EQ(nd->objectName(), QStringLiteral("NEW_SPINE_CLASSIFIER"));
                type(nd, "1128", n);
                type(nd, "1127", QStringLiteral("stubby, thin"));
                click(nd, "1");
            });
            click(d, "1084");
            EXPECT_EQ(child<QLineEdit>(d, QStringLiteral("1129"))->text(), n);
        }
        EXPECT_EQ(classifierFiles(), (QStringList{QStringLiteral("Second.nssc"), QStringLiteral("Two_words.nssc")}));
        EXPECT_EQ(child<QComboBox>(d, QStringLiteral("1139"))->count(), 2);
        EXPECT_EQ(child<QLineEdit>(d, QStringLiteral("1130"))->text(), QStringLiteral("stubby, thin"));
        click(d, "2");
    });
    menu(kCmdSpineClassifier);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(classifierFiles().isEmpty());
    EXPECT_EQ(ns_spines_classifier_current(), nullptr);
    EXPECT_EQ(spineTypes(), (std::vector<uint32_t>{3, 2, 1}));
}

// The list of classifiers shows none chosen whenever the dialog holds none: after the shown
// classifier is deleted, choosing any name still listed loads that classifier.
TEST_F(TracerDialogsTest, AfterADeleteEachListedClassifierCanBeChosen)
{
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
        NsSpinesClassifier* c = nullptr;
        ASSERT_EQ(ns_spines_classifier_new_from_classes(&c, name, "stubby, thin"), 0u);
        ASSERT_EQ(ns_spines_classifier_write(c, (classifierFolder() + "/" + name + ".nssc").c_str()), 0u);
        ns_spines_classifier_delete(&c);
    }
    NsMessageBoxAnswer yes(nsMb::IdYes);
    bool shown = false;
    whenModal([&](QDialog* d) {
        shown = true;
        auto* names = child<QComboBox>(d, QStringLiteral("1139"));
        auto* nameField = child<QLineEdit>(d, QStringLiteral("1129"));
        ASSERT_EQ(names->count(), 3);
        click(d, "1117");
        const QString deleted = nameField->text();
        ASSERT_FALSE(deleted.isEmpty());
        EXPECT_EQ(names->currentText(), deleted);
        click(d, "1086");
        ASSERT_EQ(names->count(), 2);
        EXPECT_EQ(names->findText(deleted), -1);
        EXPECT_EQ(nameField->text(), QString());
        EXPECT_EQ(names->currentIndex(), -1);
        for (int i = 0; i < names->count(); ++i) {
            names->setCurrentIndex(i);
            EXPECT_EQ(nameField->text(), names->itemText(i)) << i;
            EXPECT_EQ(child<QLineEdit>(d, QStringLiteral("1130"))->text(), QStringLiteral("stubby, thin")) << i;
        }
        click(d, "2");
    });
    menu(kCmdSpineClassifier);
    EXPECT_TRUE(shown);
    EXPECT_EQ(classifierFiles().size(), 2);
    ASSERT_EQ(yes.texts.size(), 1u);
    EXPECT_EQ(yes.texts[0].rfind("Are you sure you want to delete classifier \"", 0), 0u);
}

TEST_F(TracerDialogsTest, ApplyRetypesTheSpinesAndOkKeepsTheRatios)
{
    addSpines();
    whenModal([&](QDialog* d) {
        type(d, "1030", QStringLiteral("2"));
        click(d, "3");
        EXPECT_EQ(spineTypes(), (std::vector<uint32_t>{3, 1, 1}));
        click(d, "1");
    });
    menu(kCmdSpineClassifier);
    EXPECT_DOUBLE_EQ(workspaceSettings(w->workspace())->spines.neck_ratio, 2.0);
    EXPECT_EQ(spineTypes(), (std::vector<uint32_t>{3, 1, 1}));
}

TEST_F(TracerDialogsTest, TheSampleEditorStepsThroughTheSamplesAndRelabelsThem)
{
    NsSpinesClassifier* c = makeCurrentClassifier();
    whenModal([&](QDialog* d) {
        EXPECT_TRUE(child<QCheckBox>(d, QStringLiteral("1117"))->isChecked());
        EXPECT_EQ(child<QLineEdit>(d, QStringLiteral("1135"))->text(), QStringLiteral("3"));
        whenModal([&](QDialog* e) {
            auto* editor = qobject_cast<QvNeuronSampleEditor*>(e);
            ASSERT_NE(editor, nullptr);
            auto text = [&](int tag) { return editor->label(tag)->text(); };
            EXPECT_EQ(text(1144), QStringLiteral("1 of 3"));
            EXPECT_EQ(text(1143), QStringLiteral("0.400000 \u00b5m"));
            EXPECT_EQ(text(1069), QStringLiteral("10.000000 \u00b0"));
            EXPECT_EQ(text(1147), QStringLiteral("View: 3.0 \u00b5m x 3.0 \u00b5m"));
            EXPECT_EQ(editor->classList()->currentText(), QStringLiteral("stubby"));
            click(e, "1085");   // last
            EXPECT_EQ(text(1144), QStringLiteral("3 of 3"));
            click(e, "1087");   // next at the last: nothing
            EXPECT_EQ(text(1144), QStringLiteral("3 of 3"));
            EXPECT_EQ(editor->classList()->currentText(), QStringLiteral("mushroom"));
            // The third sample becomes thin; going away and back shows thin again.
            editor->classList()->setCurrentIndex(1);
            click(e, "1084");
            EXPECT_EQ(editor->classList()->currentText(), QStringLiteral("stubby"));
            click(e, "1085");
            EXPECT_EQ(editor->classList()->currentText(), QStringLiteral("thin"));
            for (int i = 0; i < 5; ++i)
                click(e, "1089");
            EXPECT_EQ(text(1147), QStringLiteral("View: 6.0 \u00b5m x 6.0 \u00b5m"));
            for (int i = 0; i < 7; ++i)
                click(e, "1088");
            EXPECT_EQ(text(1147), QStringLiteral("View: 1.0 \u00b5m x 1.0 \u00b5m"));
            // Deleting the last of three while it is shown moves to the new last.
            click(e, "1142");
            EXPECT_EQ(text(1144), QStringLiteral("2 of 2"));
            EXPECT_EQ(text(1143), QStringLiteral("0.300000 \u00b5m"));
            e->reject();
        });
        click(d, "1085");
        EXPECT_EQ(child<QLineEdit>(d, QStringLiteral("1135"))->text(), QStringLiteral("2"));
        click(d, "2");
    });
    menu(kCmdSpineClassifier);
    ASSERT_EQ(ns_spines_classifier_current(), c);
    EXPECT_EQ(ns_spines_classifier_num_samples(c), 2u);
    float in[7], out[3];
    ASSERT_EQ(ns_spines_classifier_get_sample(c, 1, in, 7, out), 0u);
    EXPECT_FLOAT_EQ(in[0], 0.3f);
}

TEST_F(TracerDialogsTest, DeletingTheOnlySampleClosesTheEditor)
{
    NsSpinesClassifier* c = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&c, "One", "a, b"), 0u);
    const float in[7] = {0.5f, 0.2f, 1, 1, 1, 0.4f, 0}, out[2] = {0, 1};
    ASSERT_EQ(ns_spines_classifier_add_sample(c, in, 7, out, 2), 0u);
    bool closed = false;
    whenModal([&](QDialog* e) {
        click(e, "1142");
        closed = !e->isVisible();
    });
    runSampleEditor(nullptr, c);
    EXPECT_TRUE(closed);
    EXPECT_EQ(ns_spines_classifier_num_samples(c), 0u);
    ns_spines_classifier_delete(&c);
}

TEST_F(TracerDialogsTest, ImageInfoFromTheMenuDescribesTheVolume)
{
    bool shown = false;
    whenModal([&](QDialog* d) {
        shown = true;
        auto* info = qobject_cast<QvNeuronInfoDialog*>(d);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->fieldText("boxDimension", 1064), QStringLiteral("64"));
        EXPECT_EQ(info->fieldText("boxDimension", 1066), QStringLiteral("1"));
        EXPECT_EQ(info->fieldText("boxPixels", 1067), QStringLiteral("3072"));
        EXPECT_EQ(info->fieldText("boxSizes", 1071), QStringLiteral("16"));
        EXPECT_EQ(info->fieldText("boxSizes", 1072), QStringLiteral("128"));
        EXPECT_EQ(info->fieldText("boxSizes", 1073), QStringLiteral("6144"));
        EXPECT_EQ(info->fieldText("boxSizes", 1074), QStringLiteral("6.0 KB"));
        EXPECT_EQ(info->fieldText("boxROI", 1079), QStringLiteral("100.00"));
        EXPECT_EQ(info->fieldText("", 1075), QStringLiteral("None\n"));
        click(d, "1");
    });
    menu(kCmdImageInfo);
    EXPECT_TRUE(shown);
}

TEST(TracerImageInfo, RowAndSliceSizesFollowTheRowAlignment)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    struct Case {
        uint64_t width, align, row, slice;
    };
    for (const Case& c : {Case{512, 1, 1024, 524288}, Case{512, 2, 1024, 524288}, Case{512, 4, 1024, 524288},
                          Case{511, 4, 1024, 524288}, Case{511, 1, 1022, 523264}}) {
        _WorkspaceResource* ws = workspaceCreate(nullptr);
        ASSERT_EQ(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U16, c.width, 512, 20, c.align), 0u);
        *workspaceRoi(ws) = {{0, 0, 0, 0}, {int16_t(c.width - 1), 511, 19, 0}};
        const ImageInfoFields f = imageInfoFields(ws);
        EXPECT_EQ(f.at({"boxSizes", 1071}), "16");
        EXPECT_EQ(f.at({"boxSizes", 1072}), std::to_string(c.row)) << c.width << " " << c.align;
        EXPECT_EQ(f.at({"boxSizes", 1073}), std::to_string(c.slice));
        EXPECT_EQ(f.at({"boxPixels", 1070}), "16-bit luminance NS_PIXEL_LUM_U16");
        for (int tag : {1068, 1072, 1076, 1079})
            EXPECT_EQ(f.at({"boxROI", tag}), "100.00") << tag;
        workspaceFree(ws);
    }
}

TEST(TracerImageInfo, TheHistoryNumbersTheFiltersFromTheFirstWithTheirValues)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    ASSERT_EQ(ns_image_allocate(workspaceVolume(ws), NS_PIXEL_LUM_U8, 8, 8, 2, 1), 0u);
    std::memset(ns_image_pixels(workspaceVolume(ws)), 100, ns_image_pixels_size(workspaceVolume(ws)));
    *workspaceRoi(ws) = {{0, 0, 0, 0}, {7, 7, 1, 0}};
    *workspaceProjectedRoi(ws) = *workspaceRoi(ws);
    ASSERT_EQ(workspaceSetVoxelSize(ws, 1, 1, 1), 0u);
    ASSERT_EQ(workspaceAllocateProjections(ws), 0u);
    WorkspaceFilterDialogs dialogs;
    dialogs.brightnessContrast = [](GuiWindow, double* b, double* c) {
        *b = 20;
        *c = 10;
        return true;
    };
    workspaceSetFilterDialogs(&dialogs);
    EXPECT_EQ(workspaceRunBlur(nullptr, ws), 0u);
    EXPECT_EQ(workspaceRunBrightnessContrast(nullptr, ws), 0u);
    workspaceStopProjections();
    workspaceSetFilterDialogs(nullptr);
    EXPECT_EQ(imageInfoFilterText(ws), " \r\n1) Blur\r\n \r\n2) Brightness/Contrast\r\n   brightness = 20.00\r\n"
                                       "   contrast = 10.00\r\n");
    // The additional lines: split at line ends, a carriage return before them dropped, empty pieces left out.
    EXPECT_EQ(imageInfoAdditionalText(ws), "None\r\n");
    ASSERT_EQ(workspaceAddInfoLine(ws, "Objective: 40x\r\nZoom: 2\n\n"), 0u);
    ASSERT_EQ(workspaceAddInfoLine(ws, "Channel 1"), 0u);
    EXPECT_EQ(imageInfoAdditionalText(ws), "Objective: 40x\r\nZoom: 2\r\nChannel 1\r\n");
    workspaceFree(ws);
}

// Each Noise of the history lists the signal-to-noise ratio it found, 10 log10 of the signal's
// squares about the average intensity over the squares of what it added, taken here from the
// voxels before and after; it listed 0.00, and a second Noise must not change the first's line.
TEST(TracerImageInfo, RegressionEachNoiseListsItsOwnSignalToNoiseRatio)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    NsImage* v = workspaceVolume(ws);
    const uint64_t w = 32, h = 24, l = 4;
    ASSERT_EQ(ns_image_allocate(v, NS_PIXEL_LUM_U16, w, h, l, 1), 0u);
    auto at = [v](uint64_t x, uint64_t y, uint64_t z) -> uint16_t& {
        return *reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(ns_image_pixels(v)) + z * v->slice_bytes +
                                            y * v->row_bytes + x * 2);
    };
    for (uint64_t z = 0; z < l; ++z)
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x)
                at(x, y, z) = uint16_t(20000 + 40 * ((x * 7 + y * 13 + z * 29) % 200));
    *workspaceRoi(ws) = {{0, 0, 0, 0}, {int16_t(w - 1), int16_t(h - 1), int16_t(l - 1), 0}};
    *workspaceProjectedRoi(ws) = *workspaceRoi(ws);
    ASSERT_EQ(workspaceSetVoxelSize(ws, 1, 1, 1), 0u);
    ASSERT_EQ(workspaceAllocateProjections(ws), 0u);
    workspaceStartProjections(ws);   // the average intensity the first Noise takes
    workspaceWaitProjections();
    std::vector<double> expected;
    for (const char* level : {"300", "900"}) {
        const std::string path = (dir.path() + QStringLiteral("/config")).toStdString();
        std::ofstream(path) << "[noise]\nlevel=" << level << "\niterations=12\n";
        workspaceSetParameterFile(path.c_str());
        const double average = workspaceAverageIntensity(ws);
        std::vector<uint16_t> before;
        for (uint64_t z = 0; z < l; ++z)
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t x = 0; x < w; ++x)
                    before.push_back(at(x, y, z));
        ASSERT_EQ(workspaceRunNoise(nullptr, ws), 0u);
        workspaceWaitProjections();
        double signal = 0, noise = 0;
        size_t k = 0;
        for (uint64_t z = 0; z < l; ++z)
            for (uint64_t y = 0; y < h; ++y)
                for (uint64_t x = 0; x < w; ++x, ++k) {
                    signal += (before[k] - average) * (before[k] - average);
                    noise += (double(at(x, y, z)) - before[k]) * (double(at(x, y, z)) - before[k]);
                }
        ASSERT_GT(noise, 0) << level;
        expected.push_back(10 * std::log10(signal / noise));
    }
    workspaceStopProjections();
    workspaceSetParameterFile(nullptr);
    const QString text = QString::fromStdString(imageInfoFilterText(ws));
    const QRegularExpression line(QStringLiteral("\r\n   signal_to_noise_ratio = (-?[0-9]+\\.[0-9]{2})\r\n"));
    std::vector<double> listed;
    for (auto it = line.globalMatch(text); it.hasNext();)
        listed.push_back(it.next().captured(1).toDouble());
    ASSERT_EQ(listed.size(), 2u) << text.toStdString();
    EXPECT_GT(expected[0] - expected[1], 5);   // three times the noise: about 9.5 dB less
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(listed[i], expected[i], 0.02) << i << "\n" << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral(" \r\n1) Noise\r\n   level = 300.00\r\n   iterations = 12\r\n")))
        << text.toStdString();
    workspaceFree(ws);
}

TEST_F(TracerDialogsTest, SettingsFromTheMenuRebuildTheNeuritesAndStoreThemWhenRealignIsToggled)
{
    const std::string settingsFile = dir.filePath(QStringLiteral("settings")).toStdString();
    std::ofstream(settingsFile) << "[image]\nnml=1.0\n";
    workspaceSetSettingsFile(settingsFile.c_str(), "image");
    workspaceSettings(w->workspace())->neurite.realign_junctions = 0;
    viewer3dRun().gridStep = 2.5f;
    bool shown = false;
    whenModal([&](QDialog* d) {
        shown = true;
        auto* s = qobject_cast<QvNeuronSettingsDialog*>(d);
        ASSERT_NE(s, nullptr);
        s->tabs()->setCurrentIndex(int(SettingsPage::Neurites));
        click(d, "neurites/1118");
        click(d, "1");
    });
    menu(kCmdSettings);
    workspaceSetSettingsFile("", "");
    EXPECT_TRUE(shown);
    EXPECT_EQ(workspaceSettings(w->workspace())->neurite.realign_junctions, 1);
    EXPECT_FLOAT_EQ(viewer3dRun().gridStep, -1.0f);
    NsSettings read{};
    ns_settings_get_defaults(&read);
    int32_t found = 0;
    ASSERT_EQ(ns_settings_read(settingsFile.c_str(), "image", &read, &found), 0u);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(read.neurite.realign_junctions, 1);
}

// Clicking the threshold that is already chosen keeps it chosen: OK then stores that threshold,
// fixed or automatic, as the page shows it.
TEST_F(TracerDialogsTest, ClickingTheChosenThresholdAgainKeepsItChosen)
{
    struct Case {
        int32_t useFixed;
        const char* chosen;
        const char* other;
    };
    for (const Case& c : {Case{1, "threshold/1101", "threshold/1098"}, Case{0, "threshold/1098", "threshold/1101"}}) {
        SCOPED_TRACE(c.chosen);
        workspaceSettings(w->workspace())->threshold.use_fixed = c.useFixed;
        bool chosenOn = false, otherOn = true;
        whenModal([&](QDialog* d) {
            auto* s = qobject_cast<QvNeuronSettingsDialog*>(d);
            ASSERT_NE(s, nullptr);
            s->tabs()->setCurrentIndex(int(SettingsPage::Threshold));
            click(d, c.chosen);
            chosenOn = child<QAbstractButton>(d, QString::fromLatin1(c.chosen))->isChecked();
            otherOn = child<QAbstractButton>(d, QString::fromLatin1(c.other))->isChecked();
            click(d, "1");
        });
        menu(kCmdSettings);
        EXPECT_TRUE(chosenOn);
        EXPECT_FALSE(otherOn);
        EXPECT_EQ(workspaceSettings(w->workspace())->threshold.use_fixed, c.useFixed);
    }
}

TEST_F(TracerDialogsTest, ExportsFromTheMenuCopyTheNeuritesAndExchangeThemWithNeuronJ)
{
    const QString swc = QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/neurom_simple.swc");
    w->displayController()->importSwc(swc);
    const uint64_t imported = ns_model_num_vertices(w->displayController()->model());
    ASSERT_GT(imported, 0u);
    w->mainRecord().path = dir.filePath(QStringLiteral("cell.tif"));

    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    menu(kCmdExportNeuritesClipboard);
    const QString text = QGuiApplication::clipboard()->text();
    ASSERT_TRUE(text.startsWith(QStringLiteral("cell.tif  neurite\n"))) << text.left(80).toStdString();
    // The SWC body: one line per vertex after the header.
    EXPECT_GE(uint64_t(text.count(QLatin1Char('\n'))), imported + 1);

    // ImageJ is not found here (an empty PATH): the image is written all the same.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", dir.path().toUtf8());
    menu(kCmdExportNeuronJ);
    qputenv("PATH", path);
    const QString tiff = dir.filePath(QStringLiteral("cell.NeuronJ/cell.tif"));
    EXPECT_GT(QFileInfo(tiff).size(), 64 * 48 * 2);
    // The TIFF as ImageJ reads it: the frame's 64 x 48 ramp (12-bit data, written as 16-bit samples
    // on the 16-bit scale; it used to be tagged as packed 12-bit samples, which readers misread).
    QV_REQUIRE_PYTHON_MODULES("tifffile");
    const QString read = pypeer::run(QStringLiteral("import sys, tifffile\n"
                                                    "a = tifffile.imread(sys.argv[1]).squeeze()\n"
                                                    "print(a.shape, a.dtype, a[0, 0], a[0, 63])"),
                                     {tiff})
                             .trimmed();
    EXPECT_EQ(read, QStringLiteral("(48, 64) uint16 1600 11680")) << read.toStdString();

    // A tracing saved by NeuronJ beside it comes back into the model.
    QFile ndf(dir.filePath(QStringLiteral("cell.NeuronJ/cell.ndf")));
    ASSERT_TRUE(ndf.open(QIODevice::WriteOnly));
    ndf.write("// NeuronJ Data File - DO NOT CHANGE\n1.4.3\n// Parameters\n1\n2.0\n0.7\n5\n4\n5\n"
              "// Type names and colors\nDefault\n4\nAxon\n8\nDendrite\n1\nPrimary\n7\nSecondary\n3\n"
              "Tertiary\n5\nCell body\n2\n// Cluster names\nDefault\n"
              "// Tracing N1\n1\n6\n0\nDefault\n// Segment 1 of Tracing N1\n8\n8\n12\n8\n12\n12\n8\n12\n"
              "// Tracing N2\n2\n2\n0\nDefault\n// Segment 1 of Tracing N2\n14\n10\n20\n10\n30\n10\n"
              "// End of NeuronJ Data File\n");
    ndf.close();
    menu(kCmdImportNeuronJ);
    EXPECT_GT(ns_model_num_vertices(w->displayController()->model()), imported);
}

// Rows of the tracer's command table for the dialogs and exports: each menu item of the display
// window reaches the handler this part registered for its number.
TEST_F(TracerDialogsTest, EachDialogAndExportItemReachesItsHandler)
{
    struct Row {
        int32_t command;
        const char* title;
        const char* owner;
    };
    const Row rows[] = {
        {kCmdImageInfo, "Image Info...", "dialogs"},
        {kCmdSettings, "Settings...", "dialogs"},
        {kCmdSpineClassifier, "Spine Classifier...", "dialogs"},
        {kCmdExportNeuritesClipboard, "to clipboard", "exports"},
        {kCmdExportNeuritesExcel, "to Excel", "exports"},
        {kCmdExportSpinesClipboard, "to clipboard", "exports"},
        {kCmdExportSpinesExcel, "to Excel", "exports"},
        {kCmdExportSpinesIntensity, "to Excel w/ spine intensity", "exports"},
        {kCmdShollBonfire, "Sholl Analysis (Bonfire)", "exports"},
        {kCmdExportNeuronJ, "Export to NeuronJ", "exports"},
        {kCmdImportNeuronJ, "Import a .ndf file from NeuronJ", "exports"},
    };
    std::vector<int32_t> reached;
    for (const Row& r : rows) {
        const NsCommand* entry = nsFindCommand(NsCommandScope::Display, r.command);
        ASSERT_NE(entry, nullptr) << r.command;
        EXPECT_STREQ(entry->owner, r.owner) << r.command;
        QAction* item = w->displayController()->getMenuItem(r.command);
        ASSERT_NE(item, nullptr) << r.command;
        EXPECT_EQ(item->text(), QString::fromUtf8(r.title)) << r.command;
        // The handler is kept; a recorder in its place shows the item's number arriving there
        // (the dialogs and the exports themselves are run by the tests above).
        NsCommand recorder = *entry;
        recorder.run = [&reached](const NsCommandContext& c) { reached.push_back(c.command); };
        nsRegisterCommand(NsCommandScope::Display, r.command, recorder);
        item->trigger();
    }
    std::vector<int32_t> expected;
    for (const Row& r : rows)
        expected.push_back(r.command);
    EXPECT_EQ(reached, expected);
}

TEST_F(TracerDialogsTest, TheBonfireShollAnalysisFromTheMenuReportsEveryShellToTheLog)
{
    w->displayController()->importSwc(QString::fromUtf8(QV_SAMPLES_DIR) + QStringLiteral("/swc/neurom_simple.swc"));
    ASSERT_GT(ns_model_num_vertices(w->displayController()->model()), 0u);
    workspaceWaitProjections();
    static std::string log;
    log.clear();
    ns_platform_set_print_handler([](const char* text) { log += text; });
    menu(kCmdShollBonfire);
    ns_platform_set_print_handler([](const char*) {});
    const size_t at = log.find("Sholl analysis (Bonfire): radius\tintersections");
    ASSERT_NE(at, std::string::npos) << log;
    // 89 shells 13.5 apart, from the soma out.
    const std::string shells = log.substr(at);
    EXPECT_NE(shells.find("\n0.00\t"), std::string::npos);
    EXPECT_NE(shells.find("\n13.50\t"), std::string::npos);
    EXPECT_NE(shells.find("\n1188.00\t"), std::string::npos);
    EXPECT_EQ(shells.find("\n1201.50\t"), std::string::npos);
}

TEST_F(TracerDialogsTest, SpinesToTheClipboardAreTheConfiguredTableWithTabs)
{
    // The columns the configuration chooses.
    ASSERT_TRUE(TracerDataFolder::setConfigGroup("[file-spines]\nid=true\nx=true\ny=true\nz=true\ntype=true\n"));
    addSpines();
    NsModel* m = workspaceModel(w->workspace());
    float x = 1.5f;
    for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s, x += 2)
        ns_spine_set_position(s, x, 2.25f, 0.5f);
    mainTracerState().spineTableBase = QStringLiteral("/data/cell-spines");
    menu(kCmdExportSpinesClipboard);
    const QString text = QGuiApplication::clipboard()->text();
    const qsizetype headerEnd = text.indexOf(QLatin1Char('\n'));
    ASSERT_GT(headerEnd, 0) << text.toStdString();
    EXPECT_TRUE(text.left(headerEnd).endsWith(QStringLiteral(" spine"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QLatin1Char(',')));
    // Read by Python's csv module as a tab-separated table.
    std::string out;
    ASSERT_TRUE(runPythonScript("import sys, csv\n"
                                "lines = sys.stdin.read().splitlines()[1:]\n"
                                "r = list(csv.reader(lines, delimiter='\\t'))\n"
                                "print([c.strip() for c in r[0]])\n"
                                "print(len(r) - 1, [float(row[1]) for row in r[1:]], [row[4].strip() for row in r[1:]])\n",
                                text.toStdString(), "", &out));
    EXPECT_EQ(out, "['ID', 'X', 'Y', 'Z', 'TYPE']\n3 [1.5, 3.5, 5.5] ['mushroom', 'thin', 'stubby']\n");
    // The hand-over file leaves "Save Spines..." its own name.
    EXPECT_EQ(mainTracerState().spineTableBase, QStringLiteral("/data/cell-spines"));
}

TEST(TracerExportWorkbook, TheExportTextBecomesOneSheetReadBackByOpenpyxl)
{
    QV_REQUIRE_PYTHON_MODULES("openpyxl");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("export.xlsx"));
    const QString text = QStringLiteral("cell.tif  frame:3 chan:2 spine\nID\tX\tTYPE\n1\t2.500000\tthin\n2\t-0.125\tN/A\n");
    ASSERT_EQ(qvNeuronExportWorkbook(text).write(path), 0);
    const QString cells = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                     "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                                     "ws = wb.worksheets[0]\n"
                                                     "print(len(wb.worksheets))\n"
                                                     "for row in ws.iter_rows(values_only=True): print(row)"),
                                      {path});
    EXPECT_EQ(cells, QStringLiteral("1\n('cell.tif  frame:3 chan:2 spine', None, None)\n('ID', 'X', 'TYPE')\n"
                                    "(1, 2.5, 'thin')\n(2, -0.125, 'N/A')\n"))
        << cells.toStdString();
}

TEST_F(TracerDialogsTest, OkWithATrainedClassifierMakesItCurrentAndTypesTheSpinesWithIt)
{
    addSpines();
    NsModel* m = workspaceModel(w->workspace());
    for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s)
        (*s)->type = 0;
    // A classifier file in the folder (not current): trained on spines like the three.
    NsSpinesClassifier* c = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&c, "Shapes", "stubby, thin, mushroom"), 0u);
    for (auto s = ns_model_begin_spines(m); s != ns_model_end_spines(m); ++s) {
        float in[7];
        ns_spine_features(**s, in);
        for (int copy = 0; copy < 4; ++copy) {
            float out[3] = {0, 0, 0};
            out[(*s)->head_diameter > 0.4 ? 2 : (*s)->neck_diameter < 0.25 ? 1 : 0] = 1;
            ASSERT_EQ(ns_spines_classifier_add_sample(c, in, 7, out, 3), 0u);
        }
    }
    ASSERT_EQ(ns_spines_classifier_write(c, (classifierFolder() + "/Shapes.nssc").c_str()), 0u);
    ns_spines_classifier_delete(&c);
    whenModal([&](QDialog* d) {
        EXPECT_EQ(child<QLineEdit>(d, QStringLiteral("1129"))->text(), QStringLiteral("Shapes"));
        EXPECT_EQ(child<QLineEdit>(d, QStringLiteral("1135"))->text(), QStringLiteral("12"));
        click(d, "1117");
        click(d, "1");
    });
    menu(kCmdSpineClassifier);
    qvDrainMainQueue();
    ASSERT_NE(ns_spines_classifier_current(), nullptr);
    EXPECT_STREQ(ns_spines_classifier_name(ns_spines_classifier_current()), "Shapes");
    for (uint32_t t : spineTypes()) {
        EXPECT_GE(t, 1u);
        EXPECT_LE(t, 3u);
    }
}

TEST(TracerImageJ, WithoutImageJTheOpenAnswers266WithItsReason)
{
    QTemporaryDir empty;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", empty.path().toUtf8());
    const statusT st = qvNeuronOpenInImageJ(empty.filePath(QStringLiteral("x.tif")));
    qputenv("PATH", path);
    EXPECT_EQ(st, 266);
    EXPECT_EQ(errorMessageStore(), QStringLiteral("ImageJ is not installed on this computer."));
}

// Answering No to the question about spines whose surface area is smaller than their attachment
// area writes no table: the export then stops, and the clipboard keeps what it held rather than
// taking a header over no table.
TEST_F(TracerDialogsTest, SpinesDeclinedAtTheSurfaceAreaQuestionLeaveTheClipboardAlone)
{
    ASSERT_TRUE(TracerDataFolder::setConfigGroup("[file-spines]\nid=true\nnon_attach_sa=true\nattach_sa=true\n"));
    addSpines();
    NsModel* m = workspaceModel(w->workspace());
    auto first = ns_model_begin_spines(m);
    (*first)->non_attach_sa = 0.25;
    (*first)->attach_sa = 0.5;
    const char* question = "One or more spines has a surface area that\nis less than its attachment area.\n\nWould you "
                           "like to save this file?";
    {
        NsMessageBoxAnswer no(nsMb::IdNo);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        menu(kCmdExportSpinesClipboard);
        ASSERT_EQ(no.texts.size(), 1u);
        EXPECT_EQ(no.texts[0], question);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    }
    {
        NsMessageBoxAnswer yes(nsMb::IdYes);
        menu(kCmdExportSpinesClipboard);
        ASSERT_EQ(yes.texts.size(), 1u);
        const QStringList lines = QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 5) << QGuiApplication::clipboard()->text().toStdString();
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" spine")));
        EXPECT_EQ(lines[1].split(QLatin1Char('\t')).size(), 3) << lines[1].toStdString();
    }
}

TEST_F(TracerDialogsTest, SpinesToExcelWithIntensityAskTheRadiusAndOpenTheWorkbook)
{
    QV_REQUIRE_PYTHON_MODULES("openpyxl");
    ASSERT_TRUE(TracerDataFolder::setConfigGroup("[file-spines]\nid=true\ntype=true\n"));
    addSpines();
    // The desktop's side of the spreadsheet bridge, as the program's start-up installs it: the
    // workbook folder asked for once, the spreadsheet program.
    const QString folder = dir.filePath(QStringLiteral("workbooks"));
    ASSERT_TRUE(QDir().mkpath(folder));
    setExcelFolderAsker([folder](const QString&) { return folder; });
    QStringList opened;
    setSpreadsheetOpener([&opened](const QString& path) {
        opened << path;
        return true;
    });
    Pref radiusPref(QString::fromLatin1(kSpineIntensityRadiusPref));
    radiusPref.setValue(0.5);
    bool asked = false;
    QTimer::singleShot(0, [&] {
        for (WindowNS* win : NSApp()->windows()) {
            auto* prompt = qobject_cast<QLabel*>(viewWithTagNS(win->contentView(), 4));
            if (!prompt || prompt->text() != QStringLiteral("radius [\u00b5m]?"))
                continue;
            auto* field = qobject_cast<QLineEdit*>(viewWithTagNS(win->contentView(), 5));
            ASSERT_NE(field, nullptr);
            asked = field->text() == QStringLiteral("0.50");
            field->setText(QStringLiteral("0.75"));
            auto* ok = qobject_cast<QAbstractButton*>(viewWithTagNS(win->contentView(), 1));
            ASSERT_NE(ok, nullptr);
            QTest::mouseClick(ok, Qt::LeftButton);
            return;
        }
        ADD_FAILURE() << "no radius question";
    });
    menu(kCmdExportSpinesIntensity);
    setExcelFolderAsker({});
    setSpreadsheetOpener({});
    EXPECT_TRUE(asked);
    EXPECT_FLOAT_EQ(radiusPref.floatValue(0), 0.75f);
    ASSERT_EQ(opened.size(), 1);
    const QString cells = pypeer::run(QStringLiteral("import sys, openpyxl\n"
                                                     "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                                                     "rows = list(ws.iter_rows(values_only=True))\n"
                                                     "print(rows[0][0].endswith(' spine'), [str(c).strip() for c in rows[1] if c is not None])\n"
                                                     "print(len(rows) - 2, [str(r[1]).strip() for r in rows[2:]])"),
                                      {opened[0]});
    // The chosen radius measures one intensity column per channel of the tracer's image.
    EXPECT_TRUE(cells.startsWith(QStringLiteral("True ['ID', 'TYPE', 'intensity(r[0.75um] ch[1]']"))) << cells.toStdString();
    EXPECT_TRUE(cells.contains(QStringLiteral("\n3 ['mushroom', 'thin', 'stubby']"))) << cells.toStdString();
    radiusPref.setValue(0.0);
}
