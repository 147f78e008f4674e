// The spine classifier dialog with its sample editor open over it, on the screen of an X server:
// chosen from a tracer window's menu, the edit button pressed, both windows grabbed from the
// screen into one picture (saved in the build folder) and the sample's drawing checked in it.

#include "sequence/core/SeqImageOffline.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsstartup.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronClassifierDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDialogCommands.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSampleEditor.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "tests/lib/QvNeuron/ns/src/gui/view/tracerDataFolder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

void onNextModal(std::function<void(QDialog*)> act)
{
    QTimer::singleShot(50, [act = std::move(act)] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        act(d);
    });
}

} // namespace

TEST(ClassifierDialogShot, TheDialogAndItsSampleEditorOnScreen)
{
    ASSERT_FALSE(ns_error_is_failure(ns_library_init()));
    ApplicationNS::shared();
    NsCommandRegistryGuard registry;
    QTemporaryDir dir;
    QvNeuronDisplayWindow::setConfigPath(dir.filePath(QStringLiteral("config")));
    ns_platform_set_print_handler([](const char*) {});
    installQvNeuronTracerWindows();
    installTracerDialogCommands();
    TracerDataFolder dataFolder(dir.path());
    ASSERT_TRUE(dataFolder.started);
    const std::string folder = nsTracerPaths().classifiers.toStdString();

    // A trained classifier of three classes with five spines measured on a dendrite (head and
    // neck diameters, neck flag, height, length, base width in micrometres, angle in degrees).
    NsSpinesClassifier* c = nullptr;
    ASSERT_EQ(ns_spines_classifier_new_from_classes(&c, "Hippocampal CA1", "stubby, thin, mushroom"), 0u);
    const float samples[5][7] = {{0.62f, 0.21f, 1, 1.35f, 1.4f, 0.55f, 35},
                                 {0.38f, 0.15f, 1, 1.6f, 1.7f, 0.40f, -20},
                                 {0.45f, 0.50f, -1, 0.55f, 0.6f, 0.70f, 80},
                                 {0.70f, 0.25f, 1, 1.10f, 1.2f, 0.60f, 10},
                                 {0.30f, 0.12f, 1, 1.90f, 2.0f, 0.35f, -60}};
    const int classes[5] = {3, 2, 1, 3, 2};
    for (int i = 0; i < 5; ++i) {
        float out[3] = {0, 0, 0};
        out[classes[i] - 1] = 1;
        ASSERT_EQ(ns_spines_classifier_add_sample(c, samples[i], 7, out, 3), 0u);
    }
    const std::string path = folder + "/Hippocampal_CA1.nssc";
    ASSERT_EQ(ns_spines_classifier_write(c, path.c_str()), 0u);
    ASSERT_EQ(ns_spines_classifier_set_file(c, path.c_str()), 0u);
    ns_spines_classifier_set_current(c);

    auto img = std::make_unique<SeqImageOffline>(1);
    ASSERT_EQ(img->setupNewImage(vec2<int>(1, 1), 1, 64, 48, 1, 1, 1,
                                 [](SeqImageOnDisk* im) -> statusT {
                                     auto* p = static_cast<uint8_t*>(im->rawDataPtr(0, 0, 0));
                                     for (int i = 0; i < 64 * 48; ++i)
                                         p[i] = uint8_t(i % 64 * 4);
                                     return 0;
                                 },
                                 nullptr, 0),
              0);
    img->windowTitle = QStringLiteral("spines");
    QvNeuronTracerWindow* w = openNeuronTracingWindow(img.get());
    ASSERT_NE(w, nullptr);

    QImage shot;
    QRect sampleArea;
    onNextModal([&](QDialog* d) {
        d->move(40, 40);
        onNextModal([&](QDialog* e) {
            auto* editor = qobject_cast<QvNeuronSampleEditor*>(e);
            ASSERT_NE(editor, nullptr);
            e->move(d->frameGeometry().right() + 20, 60);
            QTest::mouseClick(e->findChild<QPushButton*>(QStringLiteral("1087")), Qt::LeftButton);   // the second sample
            ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
            QTest::qWait(200);
            QScreen* screen = QGuiApplication::primaryScreen();
            ASSERT_NE(screen, nullptr);
            shot = screen->grabWindow(0).toImage();
            QWidget* view = editor->view();
            sampleArea = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
            e->reject();
        });
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("1085")), Qt::LeftButton);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("2")), Qt::LeftButton);
    });
    QAction* item = w->displayController()->getMenuItem(kCmdSpineClassifier);
    ASSERT_NE(item, nullptr);
    item->trigger();

    ASSERT_FALSE(shot.isNull());
    ASSERT_FALSE(sampleArea.isEmpty());
    shot.save(QString::fromUtf8(QV_BINARY_DIR) + QStringLiteral("/tracer-spine-classifier-editor.png"));
    // In the sample's drawing: the dark grey above the dendrite at a corner, the dendrite band
    // at the bottom and the head (window colour) on the centre line above the band.
    const QImage view = shot.copy(sampleArea);
    const QColor grey = view.pixelColor(view.width() - 6, 6);
    EXPECT_EQ(grey, QColor(64, 64, 64));
    const QColor band = view.pixelColor(view.width() / 2 + 30, int(0.95 * view.height()) - 3);
    EXPECT_GT(band.lightness(), 150);
    // The second sample: a thin spine 1.6 um high, its head 0.38 um across, drawn 3 um wide.
    const double s = 3.0 / view.width();
    const int headY = int(0.9 * view.height() - 1.6 / s + 0.19 / s);
    EXPECT_GT(view.pixelColor(view.width() / 2, headY).lightness(), 150);
    EXPECT_EQ(view.pixelColor(view.width() / 2 + int(0.6 / s), headY), QColor(64, 64, 64));

    ns_spines_classifier_delete_current();
    closeNeuronTracingWindowsOf(img.get());
    ns_platform_set_print_handler({});
    qvDrainMainQueue();
}
