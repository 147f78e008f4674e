#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include "lib/QvNeuron/ns/src/gui/nsjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nsimage.h"
#include "lib/QvNeuron/ns/src/image/nsrayburst.h"
#include "lib/QvNeuron/ns/src/model/nsrender-circles.h"
#include "lib/QvNeuron/ns/src/model/nssettings.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include "lib/QvNeuron/ns/src/std/nsvalue.h"
#include "core/qvStatus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

struct StartupState {
    NsTracerPaths paths;
    QString dataRoot;
    QString resourceFolder;
    bool started = false;
    bool libraryShutDown = false;   // a failed start-up let go of the library
};

StartupState& startup()
{
    static StartupState s;
    return s;
}

constexpr uint64_t kLogSizeLimit = 204800;

bool fitsBuffer(const QString& path) { return QFile::encodeName(path).size() <= kNsStartupPathLimit; }

QString dataRoot()
{
    const QString& set = startup().dataRoot;
    return set.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : set;
}

QString resourceFolder()
{
    const QString& set = startup().resourceFolder;
    return (set.isEmpty() ? resourcesFolder() : set) + QStringLiteral("/QvNeuron");
}

// The defaults the program carries for a folder without its own files (an installation may put
// others in its resource folder).
constexpr char kDefaultConfig[] =
    "# The neuron tracer's configuration. Groups and keys that are missing keep their defaults.\n"
    "[render]\n"
    "spine_voxels=false\n"
    "\n"
    "[log]\n"
    "enable=true\n"
    "flush=true\n"
    "\n"
    "[cpu]\n"
    "count=1\n"
    "\n"
    "[volume-labeling]\n"
    "allow=false\n"
    "\n"
    "[shrinkage]\n"
    "x=0\n"
    "y=0\n"
    "z=0\n"
    "\n"
    "[translate]\n"
    "x=0\n"
    "y=0\n"
    "z=0\n"
    "\n"
    "[spines]\n"
    "# The constants of Build Spines (the automatic spine detection).\n"
    "invalid_ratio=0.1\n"
    "remove_base_layers=false\n"
    "enable_merging=false\n"
    "max_octree_recursion=6\n"
    "save_layers=false\n"
    "render_layer=-1\n"
    "cutoff_layer=0\n"
    "max_count_ratio=10.0\n"
    "max_spread_ratio=10.0\n"
    "clump_dts_merge=0.0\n"
    "merge_value=1.0\n"
    "merge_power=1.0\n"
    "thresh_is_2d=false\n"
    "thresh_aabbox_scalar=1.5\n"
    "thresh_min_window=5\n"
    "clump_intensity_merge=0.0\n"
    "max_declumping_spread=0.0\n"
    "axis_smoothing=0\n"
    "clump_merge_by_intensity=false\n"
    "clump_merge_by_dts=false\n"
    "min_clump_connectivity=0.0\n"
    "max_clump_pinch=0.5\n"
    "max_clump_dts_range=0.1\n"
    "max_clump_intensity_range=0.0\n"
    "\n"
    "[file-spines]\n"
    "# The columns of the spine tables that Save Spines and the spine exports write.\n"
    "id=true\n"
    "section_number=true\n"
    "section_length=true\n"
    "branch_order=true\n"
    "rayburst_volume=true\n"
    "voxel_volume=true\n"
    "layers_volume=true\n"
    "non_attach_sa=true\n"
    "attach_sa=true\n"
    "layers_sa=true\n"
    "x=true\n"
    "y=true\n"
    "z=true\n"
    "head_diameter=true\n"
    "neck_diameter=true\n"
    "min_dts=true\n"
    "max_dts=true\n"
    "type=true\n"
    "auto=true\n"
    "xyplane_angle=true\n"
    "swc_node_id=true\n"
    "swc_node_offset=true\n"
    "attach_x=true\n"
    "attach_y=true\n"
    "attach_z=true\n"
    "soma_distance=true\n"
    "head_center_x=true\n"
    "head_center_y=true\n"
    "head_center_z=true\n"
    "neck_center_x=true\n"
    "neck_center_y=true\n"
    "neck_center_z=true\n";

// A default file from the resources where the folder has none: the resource folder's copy, else
// the program's own text (`builtIn`, none for files without one). A copy that fails is ignored.
void copyDefault(const QString& path, const QString& name, const char* builtIn)
{
    if (QFileInfo::exists(path))
        return;
    if (QFile::copy(resourceFolder() + name, path)) {
        // Resource files may be read-only; the user's copies are to be written.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner);
        return;
    }
    if (!builtIn)
        return;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        f.write(builtIn);
}

void alert(const QString& text, uint32_t type)
{
    guiMessageBox(nullptr, text.toUtf8().constData(), "QvNeuron", type);
}

void checkSettingsFile(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    NsFile file;
    ns_file_construct(&file);
    const NsError e = ns_file_open(&file, name.constData(), NS_FILE_MODE_READ);
    if (!ns_error_is_failure(e)) {
        ns_println("The .settings file already exists.");
        ns_file_close(&file);
        return;
    }
    if (ns_error_code(e) != NS_ERROR_NOENT) {
        ns_println("An error occurred while reading .settings file!");
        return;
    }
    ns_println("Creating .settings file...");
    if (ns_error_is_failure(ns_file_open(&file, name.constData(), NS_FILE_MODE_WRITE))) {
        ns_println("An error occurred while creating .settings file!");
        return;
    }
    ns_file_close(&file);
    ns_println("Created .settings file.");
}

} // namespace

NsTracerConfig& nsTracerConfig()
{
    static NsTracerConfig config;
    return config;
}

const NsTracerPaths& nsTracerPaths() { return startup().paths; }

void nsSetTracerDataRoot(const QString& folder) { startup().dataRoot = folder; }

void nsSetTracerResourceFolder(const QString& folder) { startup().resourceFolder = folder; }

bool nsTracerPathsFor(const QString& root, NsTracerPaths* out)
{
    NsTracerPaths p;
    p.folder = root + QStringLiteral("/QvNeuron");
    p.classifiers = p.folder + QStringLiteral("/classifiers");
    p.config = p.folder + QStringLiteral("/config");
    p.settings = p.folder + QStringLiteral("/settings");
    p.log = p.folder + QStringLiteral("/log");
    p.defaultClassifier = p.classifiers + QStringLiteral("/Orientation_Classifier.nssc");
    // The longest of them decides: every one must fit whole.
    for (const QString* s : {&p.folder, &p.classifiers, &p.config, &p.settings, &p.log, &p.defaultClassifier})
        if (!fitsBuffer(*s))
            return false;
    *out = p;
    return true;
}

int32_t readAppConfiguration()
{
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return 0;
    const QByteArray path = QFile::encodeName(startup().paths.config);
    if (path.isEmpty() || ns_error_is_failure(ns_config_db_read(&db, path.constData(), nullptr))) {
        ns_config_db_destruct(&db);
        return 0;
    }
    NsTracerConfig& c = nsTracerConfig();
    const auto has = [&db](const char* group, const char* key) {
        return ns_config_db_has_group(&db, group) && ns_config_db_has_key(&db, group, key);
    };
    if (has("render", "spine_voxels"))
        c.spineVoxels = ns_config_db_get_boolean(&db, "render", "spine_voxels");
    if (has("console", "show"))
        ns_print_set_enabled(ns_config_db_get_boolean(&db, "console", "show"));
    c.logEnabled = true;
    c.logFlush = true;
    c.cpuCount = 1;
    if (has("log", "enable"))
        c.logEnabled = ns_config_db_get_boolean(&db, "log", "enable");
    if (has("log", "flush"))
        c.logFlush = ns_config_db_get_boolean(&db, "log", "flush");
    if (has("cpu", "count"))
        c.cpuCount = ns_config_db_get_int(&db, "cpu", "count");
    if (has("volume-labeling", "allow"))
        c.volumeLabeling = ns_config_db_get_boolean(&db, "volume-labeling", "allow");
    ns_settings_load_defaults(&db, "settings");
    ns_config_db_destruct(&db);
    return 1;
}

void nsReportRayburstTablesFailure(NsError e)
{
    alert(QString::fromUtf8(ns_error_code_to_string(e)), nsMb::Ok | nsMb::IconInformation);
}

bool nsTracerStarted() { return startup().started; }

void nsResetTracerStartup()
{
    startup().started = false;
    startup().paths = NsTracerPaths();
}

namespace {

// A failed start-up stops the library's printing and shuts the library down, but only while
// nothing holds it: no workspace, no job and no projection build. The program starts the library
// before any tracer window, and a workspace made outside the tracer's windows may still be in
// use; the next start-up starts the library again.
void shutDownAfterFailure(StartupState& s)
{
    ns_print_set_enabled(false);
    if (workspaceLiveCount() > 0 || guiProgressJobIsRunning() || workspaceProjectionsRunning() ||
        !ns_value_db_is_init())
        return;
    ns_library_exit();
    s.libraryShutDown = true;
}

} // namespace

bool nsTracerLibraryShutDown() { return startup().libraryShutDown; }

bool nsShutDownTracerLibraryAtQuit()
{
    StartupState& s = startup();
    // Something still holding the library (a workspace, a job, a projection build) would reach a
    // finalized registry: then the library is left as it is, to the process's end.
    if (workspaceLiveCount() > 0 || guiProgressJobIsRunning() || workspaceProjectionsRunning() || !ns_value_db_is_init())
        return false;
    ns_platform_set_print(false);
    ns_platform_exit();
    ns_library_exit();
    s.libraryShutDown = true;
    s.started = false;
    return true;
}

bool startNeuronTracer()
{
    StartupState& s = startup();
    if (s.started)
        return true;
    if (s.libraryShutDown) {
        // Its result is not examined: a library that does not start fails the steps below.
        if (!ns_value_db_is_init())
            ns_library_init();
        s.libraryShutDown = false;
    }
    const QString root = dataRoot();
    NsTracerPaths paths;
    if (!nsTracerPathsFor(root, &paths)) {
        alert(QStringLiteral("The folder \"%1\" has too long a path for the tracer's files (at most %2 bytes).")
                  .arg(root + QStringLiteral("/QvNeuron"))
                  .arg(kNsStartupPathLimit),
              nsMb::Ok | nsMb::IconCritical);
        return false;
    }
    // The application data folder is made when it is missing (a first run); the tracer's own
    // folders below it one by one.
    QDir().mkpath(root);
    QDir().mkdir(paths.folder);
    QDir().mkdir(paths.classifiers);
    copyDefault(paths.config, QStringLiteral("/config"), kDefaultConfig);
    copyDefault(paths.settings, QStringLiteral("/settings"), "");
    copyDefault(paths.log, QStringLiteral("/log"), "");
    copyDefault(paths.defaultClassifier, QStringLiteral("/classifiers/Orientation_Classifier.nssc"), nullptr);
    s.paths = paths;
    mainTracerState().configPath = paths.config;
    mainTracerState().settingsPath = paths.settings;

    if (!readAppConfiguration()) {
        alert(QStringLiteral("Unable to find program initialization data. Please make sure that you\n"
                             "are not running the executable from within the downloaded ZIP file, and\n"
                             "that all files were successfully extracted from the original ZIP file."),
              nsMb::Ok | nsMb::IconCritical);
        shutDownAfterFailure(s);
        return false;
    }
    if (const NsError e = ns_rayburst_init_tables(); ns_error_is_failure(e)) {
        nsReportRayburstTablesFailure(e);
        shutDownAfterFailure(s);
        return false;
    }
    const NsTracerConfig& c = nsTracerConfig();
    ns_log_construct(c.logEnabled, c.logFlush, kLogSizeLimit);
    ns_log_open(QFile::encodeName(paths.log).constData());
    checkSettingsFile(paths.settings);
    // The hollow spheres' circles start from no table, whatever a drawing before left.
    ns_gl_circle_reset();
    tracingSetCpuCount(tracingCpuCountForCommand(nsCpuCommandForCount(c.cpuCount)));
    // "Build Neurites" hands the volume labelling to the grafter only when the configuration allows it.
    tracingOptions().labeling = c.volumeLabeling;
    // Spine detection keeps each spine's voxels only when they can be shown ("Voxels").
    tracingOptions().keepSpineVoxels = c.spineVoxels;
    s.started = true;
    return true;
}

int32_t nsCpuCommandForCount(int32_t count)
{
    switch (count) {
    case 2: return 40144;
    case 4: return 40145;
    case 8: return 40146;
    default: return 40143;
    }
}
