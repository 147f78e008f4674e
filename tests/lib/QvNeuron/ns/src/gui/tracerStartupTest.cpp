// The tracer's start-up: its data folder and files, the configuration values it keeps, the log's
// size limit, paths too long for the tracer's buffers, and a configuration that cannot be read.

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsspinefiles.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/model/nsrender-circles.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsvalue.h"
#include "tests/lib/QvNeuron/ns/src/gui/nsMessageBoxAnswer.h"
#include "tests/lib/QvNeuron/ns/src/gui/tracingPhantom.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct TracerStartupTest : ::testing::Test {
    QTemporaryDir root;
    QTemporaryDir resources;   // an empty resource folder: the program's own defaults are used
    MainTracerState savedState = mainTracerState();
    uint64_t savedCpus = tracingCpuCount();

    void SetUp() override
    {
        ns_library_init();
        nsResetTracerStartup();
        nsTracerConfig() = NsTracerConfig();
        nsSetTracerDataRoot(root.path());
        nsSetTracerResourceFolder(resources.path());
    }
    void TearDown() override
    {
        ns_log_close();
        ns_log_construct(false, false, 0);
        nsResetTracerStartup();
        nsSetTracerDataRoot(QString());
        nsSetTracerResourceFolder(QString());
        nsTracerConfig() = NsTracerConfig();
        mainTracerState() = savedState;
        tracingSetCpuCount(savedCpus);
        tracingOptions().labeling = false;
        tracingOptions().keepSpineVoxels = false;
        // A failed start-up may have shut the library down: the next test finds it up.
        if (!ns_value_db_is_init())
            ns_library_init();
        ns_gl_circle_reset();
    }
    QString folder() const { return root.path() + QStringLiteral("/QvNeuron"); }
    // A first run on an empty data folder with the program's own defaults, then with the ones
    // shipped in its resources; `check` looks at each.
    void forEachFirstRun(const std::function<void(const char* what)>& check)
    {
        const struct {
            const char* what;
            QString resources;
        } rows[] = {
            {"the program's own defaults", resources.path()},
            {"the shipped resources", QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources")},
        };
        for (const auto& row : rows) {
            QDir(folder()).removeRecursively();
            nsResetTracerStartup();
            nsSetTracerResourceFolder(row.resources);
            ASSERT_TRUE(startNeuronTracer()) << row.what;
            check(row.what);
        }
    }
    void writeConfig(const QByteArray& text)
    {
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile f(folder() + QStringLiteral("/config"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
};

} // namespace

TEST_F(TracerStartupTest, firstRunMakesTheFoldersAndTheDefaultFiles)
{
    TracingPrintCapture printed;
    NsMessageBoxAnswer boxes(nsMb::IdOk);
    ASSERT_TRUE(startNeuronTracer());
    EXPECT_TRUE(boxes.texts.empty());
    for (const char* name : {"/config", "/settings", "/log"})
        EXPECT_TRUE(QFileInfo(folder() + QString::fromLatin1(name)).isFile()) << name;
    EXPECT_TRUE(QFileInfo(folder() + QStringLiteral("/classifiers")).isDir());
    // The settings file was copied before it was checked.
    EXPECT_NE(printed.text.find("The .settings file already exists."), std::string::npos);
    EXPECT_EQ(nsTracerPaths().config, folder() + QStringLiteral("/config"));
    EXPECT_EQ(mainTracerState().settingsPath, folder() + QStringLiteral("/settings"));
    // The defaults: no spine voxels, the log on and flushed, one filter thread.
    EXPECT_FALSE(nsTracerConfig().spineVoxels);
    EXPECT_TRUE(nsTracerConfig().logEnabled);
    EXPECT_EQ(tracingCpuCount(), 1u);
    // Once started, it does not run again.
    QFile::remove(folder() + QStringLiteral("/log"));
    EXPECT_TRUE(startNeuronTracer());
    EXPECT_FALSE(QFileInfo::exists(folder() + QStringLiteral("/log")));
}

TEST_F(TracerStartupTest, aResourceFolderDefaultIsCopiedWhereTheFolderHasNone)
{
    ASSERT_TRUE(QDir().mkpath(resources.path() + QStringLiteral("/QvNeuron")));
    QFile f(resources.path() + QStringLiteral("/QvNeuron/config"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[render]\nspine_voxels=true\n");
    f.close();
    ASSERT_TRUE(startNeuronTracer());
    EXPECT_TRUE(nsTracerConfig().spineVoxels);
    EXPECT_TRUE(tracingOptions().keepSpineVoxels);
}

// The configuration's processor count chooses the "Number of CPU's" item: 2, 4 and 8 theirs,
// every other count (and none) "1".
TEST_F(TracerStartupTest, processorCountChoosesTheCpuItem)
{
    const struct {
        const char* config;
        int32_t command;
        uint64_t threads;
    } rows[] = {
        {"[render]\nspine_voxels=false\n", 40143, 1}, {"[cpu]\ncount=3\n", 40143, 1}, {"[cpu]\ncount=1\n", 40143, 1},
        {"[cpu]\ncount=2\n", 40144, 2},               {"[cpu]\ncount=4\n", 40145, 4}, {"[cpu]\ncount=8\n", 40146, 8},
        {"[cpu]\ncount=16\n", 40143, 1},
    };
    for (const auto& row : rows) {
        nsResetTracerStartup();
        writeConfig(row.config);
        ASSERT_TRUE(startNeuronTracer()) << row.config;
        EXPECT_EQ(nsCpuCommandForCount(nsTracerConfig().cpuCount), row.command) << row.config;
        EXPECT_EQ(tracingCpuCount(), row.threads) << row.config;
    }
}

TEST_F(TracerStartupTest, configurationValuesAreTakenOnlyWhenPresent)
{
    writeConfig("[render]\nspine_voxels=true\n[volume-labeling]\nallow=true\n");
    ASSERT_EQ(readAppConfiguration(), 0);   // paths not set before the start-up
    ASSERT_TRUE(startNeuronTracer());
    EXPECT_TRUE(nsTracerConfig().spineVoxels);
    EXPECT_TRUE(nsTracerConfig().volumeLabeling);
    EXPECT_TRUE(tracingOptions().labeling);
    // Without a "log" group the log is on and flushed.
    EXPECT_TRUE(nsTracerConfig().logEnabled);
    EXPECT_TRUE(nsTracerConfig().logFlush);
    writeConfig("[log]\nenable=false\nflush=false\n");
    ASSERT_EQ(readAppConfiguration(), 1);
    EXPECT_FALSE(nsTracerConfig().logEnabled);
    EXPECT_FALSE(nsTracerConfig().logFlush);
    // Values absent now keep what they were.
    EXPECT_TRUE(nsTracerConfig().spineVoxels);
}

// A log over the size limit starts afresh; one of exactly the limit is kept.
TEST_F(TracerStartupTest, logLargerThanTheLimitIsEmptiedAtStart)
{
    for (const qint64 size : {qint64(204800), qint64(204801)}) {
        nsResetTracerStartup();
        ns_log_close();
        ASSERT_TRUE(QDir().mkpath(folder()));
        QFile log(folder() + QStringLiteral("/log"));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Truncate));
        log.write(QByteArray(size, 'x'));
        log.close();
        ASSERT_TRUE(startNeuronTracer());
        ns_log_close();
        const qint64 after = QFileInfo(log.fileName()).size();
        if (size == 204800)
            EXPECT_GE(after, size);
        else
            EXPECT_LT(after, 4096) << "the log was not started afresh";
    }
}

// A data folder whose files' paths would not fit the tracer's 1,039-byte buffers is refused
// whole: nothing is made, and the user is told.
TEST_F(TracerStartupTest, pathsLongerThanTheBuffersAreRefusedNeverCut)
{
    NsTracerPaths paths;
    // "/QvNeuron/classifiers/Orientation_Classifier.nssc" is the longest of the files.
    const int tail = int(QByteArray("/QvNeuron/classifiers/Orientation_Classifier.nssc").size());
    const QString fits = QStringLiteral("/") + QString(kNsStartupPathLimit - tail - 1, QLatin1Char('a'));
    EXPECT_TRUE(nsTracerPathsFor(fits, &paths));
    EXPECT_EQ(QFile::encodeName(paths.defaultClassifier).size(), kNsStartupPathLimit);
    const QString tooLong = fits + QStringLiteral("b");
    NsTracerPaths untouched;
    EXPECT_FALSE(nsTracerPathsFor(tooLong, &untouched));
    EXPECT_TRUE(untouched.config.isEmpty());

    nsSetTracerDataRoot(root.path() + QStringLiteral("/") +
                        QString(kNsStartupPathLimit - tail - int(QFile::encodeName(root.path()).size()), QLatin1Char('c')));
    NsMessageBoxAnswer boxes(nsMb::IdOk);
    EXPECT_FALSE(startNeuronTracer());
    EXPECT_FALSE(nsTracerStarted());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_NE(boxes.texts[0].find("too long"), std::string::npos);
    EXPECT_TRUE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// A configuration file that cannot be read stops the start-up with its message; the next try,
// once the file is mended, starts.
TEST_F(TracerStartupTest, unreadableConfigurationStopsTheStartUpUntilMended)
{
    writeConfig("[cpu]\ncount=99999999999\n");   // out of the 32-bit range: the file is refused
    {
        NsMessageBoxAnswer boxes(nsMb::IdOk);
        EXPECT_FALSE(startNeuronTracer());
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], "Unable to find program initialization data. Please make sure that you\n"
                                  "are not running the executable from within the downloaded ZIP file, and\n"
                                  "that all files were successfully extracted from the original ZIP file.");
        EXPECT_EQ(boxes.types[0], nsMb::Ok | nsMb::IconCritical);
    }
    EXPECT_FALSE(nsTracerStarted());
    // Nothing held the library: it is shut down, and the next start-up starts it again.
    EXPECT_TRUE(nsTracerLibraryShutDown());
    EXPECT_FALSE(ns_value_db_is_init());
    writeConfig("[cpu]\ncount=2\n");
    EXPECT_TRUE(startNeuronTracer());
    EXPECT_EQ(tracingCpuCount(), 2u);
    EXPECT_TRUE(ns_value_db_is_init());
    EXPECT_FALSE(nsTracerLibraryShutDown());
}

// Ray-burst direction tables that cannot be made (no memory for them) are told in an
// informational box with the library's own text for the error.
TEST_F(TracerStartupTest, rayburstTablesFailureIsToldInAnInformationalBox)
{
    NsMessageBoxAnswer boxes(nsMb::IdOk);
    nsReportRayburstTablesFailure(ns_error_nomem());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Not enough space.");
    EXPECT_EQ(boxes.types[0], nsMb::Ok | nsMb::IconInformation);
}

// A failed start-up while a workspace still holds the library leaves the library up (shutting
// it down would take it from under the workspace's images and procedures).
TEST_F(TracerStartupTest, failedStartUpLeavesTheLibraryUpWhileAWorkspaceHoldsIt)
{
    _WorkspaceResource* held = workspaceCreate("held");
    ASSERT_NE(held, nullptr);
    EXPECT_GE(workspaceLiveCount(), 1);
    writeConfig("[cpu]\ncount=99999999999\n");
    {
        NsMessageBoxAnswer boxes(nsMb::IdOk);
        EXPECT_FALSE(startNeuronTracer());
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
    EXPECT_FALSE(nsTracerLibraryShutDown());
    EXPECT_TRUE(ns_value_db_is_init());
    const int before = workspaceLiveCount();
    workspaceFree(held);
    EXPECT_EQ(workspaceLiveCount(), before - 1);
}

// The start-up's last step: the hollow spheres' circle tables left by a drawing are emptied.
TEST_F(TracerStartupTest, startUpResetsTheCircleTables)
{
    ns_gl_circles_begin(4, 1);
    ns_gl_circles_end();
    ASSERT_EQ(ns_gl_circles_point_count(), 32);
    const double centre[3] = {0, 0, 0};
    ASSERT_FALSE(ns_gl_circle_points(centre, 1.0f).empty());
    ASSERT_TRUE(startNeuronTracer());
    EXPECT_EQ(ns_gl_circles_point_count(), 0);
    EXPECT_TRUE(ns_gl_circle_points(centre, 1.0f).empty());
}

// The program's own resources: a first run copies all four defaults, the default spine
// classifier among them, and that classifier is the current one's file to load.
TEST_F(TracerStartupTest, firstRunCopiesTheFourShippedDefaultsWithTheSpineClassifier)
{
    nsSetTracerResourceFolder(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources"));
    TracingPrintCapture printed;
    NsMessageBoxAnswer boxes(nsMb::IdOk);
    ASSERT_TRUE(startNeuronTracer());
    EXPECT_TRUE(boxes.texts.empty());
    for (const char* name : {"/config", "/settings", "/log", "/classifiers/Orientation_Classifier.nssc"})
        EXPECT_TRUE(QFileInfo(folder() + QString::fromLatin1(name)).isFile()) << name;
    QFile shipped(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources/QvNeuron/config"));
    QFile copied(folder() + QStringLiteral("/config"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly) && copied.open(QIODevice::ReadOnly));
    EXPECT_EQ(copied.readAll(), shipped.readAll());
    NsSpinesClassifier* sc = nullptr;
    const QByteArray path = QFile::encodeName(nsTracerPaths().defaultClassifier);
    ASSERT_EQ(ns_spines_classifier_new_from_file(&sc, path.constData()), 0u) << path.constData();
    EXPECT_EQ(ns_spines_classifier_num_classes(sc), 3u);
    EXPECT_GT(ns_spines_classifier_num_samples(sc), 100u);
    sc->file.clear();
    ns_spines_classifier_delete(&sc);
}

// The quit stops the library once the tracer's windows are gone, never from under a workspace;
// a later start-up (another session of the tests, say) starts it again.
TEST_F(TracerStartupTest, quitShutsTheLibraryDownOnceNothingHoldsIt)
{
    ASSERT_TRUE(startNeuronTracer());
    _WorkspaceResource* held = workspaceCreate("held");
    ASSERT_NE(held, nullptr);
    const bool printing = ns_platform_print_enabled();
    ns_platform_set_print(true);
    EXPECT_FALSE(nsShutDownTracerLibraryAtQuit());
    EXPECT_TRUE(ns_value_db_is_init());
    EXPECT_TRUE(nsTracerStarted());
    workspaceFree(held);
    ASSERT_EQ(workspaceLiveCount(), 0);
    EXPECT_TRUE(nsShutDownTracerLibraryAtQuit());
    EXPECT_FALSE(ns_value_db_is_init());
    EXPECT_FALSE(ns_platform_print_enabled());
    ns_platform_set_print(printing);
    EXPECT_TRUE(nsTracerLibraryShutDown());
    EXPECT_FALSE(nsTracerStarted());
    EXPECT_FALSE(nsShutDownTracerLibraryAtQuit());   // once only
    EXPECT_TRUE(startNeuronTracer());
    EXPECT_TRUE(ns_value_db_is_init());
}

// The configuration a first run starts with (the program's own, or the one shipped in its
// resources) chooses every column of the spine tables: without them "Save Spines..." and the
// spine exports wrote one empty line per spine.
TEST_F(TracerStartupTest, defaultConfigurationSelectsEverySpineColumn)
{
    forEachFirstRun([](const char* what) {
        uint32_t flags = 0;
        readSpineColumnFlags(nsTracerPaths().config, &flags);
        EXPECT_EQ(flags, 0xFFFFFFFFu) << what;
    });
}

// A first run's configuration holds the spine detection's constants: Build Spines runs every
// stage on a traced rod (without them it only printed that they must be given).
TEST_F(TracerStartupTest, defaultConfigurationBuildsSpines)
{
    forEachFirstRun([](const char* what) {
        _WorkspaceResource* ws = workspaceCreate(nullptr);
        ASSERT_NE(ws, nullptr);
        makeRodPhantom(ws);
        addRodBump(ws);
        workspaceSetThresholdLow(ws, 110);
        workspaceSetThresholdHigh(ws, 90);
        const QByteArray config = QFile::encodeName(nsTracerPaths().config);
        workspaceSetParameterFile(config.constData());
        ns_grafting_reset_params();
        workspaceSetSeed(ws, 30, 12, 12);
        EXPECT_EQ(workspaceRunGraft(nullptr, ws), 0u) << what;
        TracingPrintCapture log;
        EXPECT_EQ(workspaceRunSpineAnalysis(nullptr, ws), 0u) << what;
        EXPECT_EQ(log.text.find("MUST SPECIFY SPINE CONSTANTS"), std::string::npos) << what;
        // Every stage ran: the candidates around the rod were found, grown and measured.
        for (const char* stage : {"invalid_ratio             = 0.100000", "Finding spine voxels...", "Creating spine events...",
                                  "Calculating spine attachments...", "** spine analysis took"})
            EXPECT_NE(log.text.find(stage), std::string::npos) << what << ": " << stage;
        workspaceSetParameterFile(nullptr);
        ns_grafting_reset_params();
        workspaceFree(ws);
    });
}
