#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"

#include "lib/QvNeuron/ns/src/model/nsmodel-spines-io.h"

#include "lib/QvNeuron/ns/src/gui/nsoptions.h"
#include "lib/QvNeuron/ns/src/gui/nsseriesnames.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"
#include "lib/QvNeuron/ns/src/image/nsimagedir.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/image/nsvoxel.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"
#include "lib/QvNeuron/ns/src/std/nsfile.h"
#include "platform/files/privateFolder.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <string>

#include <unistd.h>

const std::array<MainToolButtonSpec, 11> kMainToolButtons = {{
    {11000, "ZOOM_IN_TOOL_CURSOR", 40005},
    {11001, "DRAG_TOOL_CURSOR", 40006},
    {11002, "SEED_TOOL_CURSOR", 40093},
    {11003, "RAY_TOOL_CURSOR", 40124},
    {11004, "SPINE_TOOL_CURSOR", 40234},
    {11005, "NEURITE_TOOL_CURSOR", 40240},
    {11006, "ROI_TOOL_CURSOR", 40320},
    {11007, "MAGNET_TOOL_CURSOR", 40373},
    {11009, "CUR_FORWARD", 40039},
    {11010, "CUR_SIDE", 40040},
    {11011, "CUR_TOP", 40041},
}};

namespace {

constexpr int32_t kMainViewPlaneCommands[3] = {40039, 40040, 40041};
constexpr int kMainViewButtonBase = 8;

int32_t mainToolCommandOf(int32_t tool) { return tool >= 0 && tool <= 7 ? kMainToolButtons[size_t(tool)].command : 0; }

void mainCheck(tagMainWindow& r, int32_t command, bool on)
{
    if (command != 0 && r.host.checkMenuItem)
        r.host.checkMenuItem(command, on);
}

void mainSend(tagMainWindow& r, uint32_t message, intptr_t w, intptr_t l)
{
    if (r.host.sendToDisplay)
        r.host.sendToDisplay(message, w, l);
}

void mainStatusField(tagMainWindow& r, int field, const QString& text)
{
    if (r.host.statusBarSetField)
        r.host.statusBarSetField(field, text);
}

// Transfer files of the settings text: in this user's own folder under a name nobody else has.
QString mainSettingsTransferFile()
{
    const QString folder = QFile::decodeName(QByteArray::fromStdString(privateFolderIn(
        QFile::encodeName(QDir::tempPath()).toStdString(), "qorvane-qvneuron-" + std::to_string(::getuid()))));
    if (folder.isEmpty())
        return {};
    QByteArray name = QFile::encodeName(QDir(folder).filePath(QStringLiteral("qvrn-XXXXXX"))) + ".txt";
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return {};
    ::close(fd);
    return QFile::decodeName(name);
}

bool mainWriteWhole(const QString& path, const QByteArray& text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size() && f.flush();
}

bool mainValidVoxelSize(const NsVector3f& v)
{
    return mainValidVoxelLength(v.x) && mainValidVoxelLength(v.y) && mainValidVoxelLength(v.z);
}

} // namespace

MainTracerState& mainTracerState()
{
    static MainTracerState s;
    return s;
}

namespace {
tagMainWindow*& mainCurrentRecord()
{
    static tagMainWindow* r = nullptr;
    return r;
}
} // namespace

tagMainWindow* mainWindowRecord() { return mainCurrentRecord(); }
void setMainWindowRecord(tagMainWindow* record) { mainCurrentRecord() = record; }


MainInvalidArea mainInvalidArea(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return {std::min(left, right), std::min(top, bottom), std::abs(right - left), std::abs(bottom - top)};
}

void mainSetButtonState(tagMainWindow& r, int index, uint32_t state)
{
    if (index < 0 || index >= int(r.toolButtons.size()) || state > 2)
        return;
    r.toolButtons[size_t(index)].state = state;
    if (r.host.showButton && r.toolButtonViews[size_t(index)])
        r.host.showButton(r.toolButtons[size_t(index)].tag, state);
}

int32_t mainLoadToolButtons(tagMainWindow& r)
{
    for (size_t i = 0; i < kMainToolButtons.size(); ++i) {
        r.toolButtons[i] = {0, kMainToolButtons[i].tag, kMainToolButtons[i].cursorName};
        r.toolButtonViews[i] = false;
    }
    for (size_t i = 0; i < kMainToolButtons.size(); ++i) {
        if (!r.host.hasButtonView || !r.host.hasButtonView(kMainToolButtons[i].tag)) {
            guiSetGlobalError(8);
            return 8;
        }
        r.toolButtonViews[i] = true;
    }
    return 0;
}

void mainRedrawToolButtons(tagMainWindow& r)
{
    for (size_t i = 0; i < r.toolButtons.size(); ++i)
        if (r.host.showButton && r.toolButtonViews[i])
            r.host.showButton(r.toolButtons[i].tag, r.toolButtons[i].state);
}

void mainRedrawDisplay(tagMainWindow& r)
{
    mainTracerState().needsRedraw = true;
    if (r.host.repaintDisplay)
        r.host.repaintDisplay();
}

void mainRedrawThreeD(tagMainWindow& r)
{
    if (r.threeDOpen && r.host.repaintThreeD)
        r.host.repaintThreeD();
}

void mainRedrawAll(tagMainWindow& r)
{
    mainRedrawDisplay(r);
    mainRedrawThreeD(r);
}

void mainFitDisplay(tagMainWindow& r) { mainSend(r, kMainMsgFit, 0, 0); }

void mainSetTool(tagMainWindow& r, int32_t tool, bool pressButton, int32_t command)
{
    const int32_t left = r.tool;
    if (left != kToolNone) {
        mainCheck(r, mainToolCommandOf(left), false);
        mainSetButtonState(r, left, 0);
        if (r.threeDOpen && left >= 1 && left <= 6 && r.host.checkThreeDMenuItem)
            r.host.checkThreeDMenuItem(left + 40377, false);
    }
    if (tool != kToolNone && pressButton)
        mainSetButtonState(r, tool, 1);
    mainCheck(r, command, tool != kToolNone);
    // The 3-D window's Mode items live in that window's menus, not in the main window's.
    if (r.threeDOpen && tool >= 1 && tool <= 6 && r.host.checkThreeDMenuItem)
        r.host.checkThreeDMenuItem(tool + 40377, true);
    r.tool = tool;
    mainSend(r, kMainMsgSetMouseMode, 0, tool);
    if (r.threeDOpen && r.host.sendToThreeD)
        r.host.sendToThreeD(kMainMsgSetMouseMode, 0, tool);
    mainTracerState().currentTool = tool;
    // The seed and the region are drawn only in their own modes.
    auto drawnInMode = [](int32_t t) { return t == kToolSeed || t == kToolRoi; };
    if (drawnInMode(tool) || drawnInMode(left))
        mainRedrawAll(r);
}

void mainToolCommand(tagMainWindow& r, int how, int32_t command, int32_t tool, int32_t state)
{
    if (!r.workspace)
        return;
    if (tool >= 0 && tool <= 7 && r.host.displayMouseMode && r.host.displayMouseMode() == tool) {
        mainSetButtonState(r, tool, 1);
        return;
    }
    int32_t chosen;
    bool press;
    if (how == 0) {
        const bool checked = r.host.isMenuItemChecked && r.host.isMenuItemChecked(command);
        chosen = checked ? kToolNone : tool;
        press = true;
    } else if (how == 1) {
        chosen = state == 1 ? tool : kToolNone;
        press = false;
    } else {
        return;
    }
    mainSetTool(r, chosen, press, command);
}

void mainSetViewPlane(tagMainWindow& r, int32_t plane, bool pressButton, int32_t command)
{
    if (plane < 0 || plane > 2)
        return;
    if (plane == r.viewPlane) {
        mainSetButtonState(r, kMainViewButtonBase + plane, 1);
        return;
    }
    if (r.viewPlane >= 0 && r.viewPlane <= 2) {
        mainSetButtonState(r, kMainViewButtonBase + r.viewPlane, 0);
        mainCheck(r, kMainViewPlaneCommands[r.viewPlane], false);
    }
    if (pressButton)
        mainSetButtonState(r, kMainViewButtonBase + plane, 1);
    r.viewPlane = plane;
    mainCheck(r, command, true);
    mainSend(r, kMainMsgSetViewPlane, 0, plane);
}

void mainToggleDisplayFlag(tagMainWindow& r, uint32_t bits, int32_t command)
{
    if (!r.workspace)
        return;
    workspaceToggleDisplayFlag(r.workspace, bits);
    mainRedrawAll(r);
    mainCheck(r, command, workspaceDisplayFlag(r.workspace, bits) != 0);
}

void mainAddInfoLine(tagMainWindow& r, const char* label, const char* value)
{
    if (r.workspace)
        workspaceAddLabelledInfoLine(r.workspace, label, value);
}

void mainSetInfoRecord(tagMainWindow& r, const void* infoRecord)
{
    if (r.workspace && infoRecord)
        workspaceSetInfoRecord(r.workspace, infoRecord);
}

int32_t mainPaletteCommand(uint32_t type)
{
    static constexpr int32_t commands[10] = {40015, 40019, 40026, 40347, 40348, 40023, 40364, 40365, 40366, 40367};
    return type <= 9 ? commands[type] : 40015;
}

void mainSetPalette(tagMainWindow& r, uint32_t type, int32_t command, const std::function<void(uint32_t)>& apply)
{
    // The palette the views are drawn with is the workspace's: an image opened since the last
    // choice starts with its own ("Standard").
    const uint32_t current = r.workspace ? workspacePaletteType(r.workspace) : r.paletteType;
    if (type == current)
        return;
    mainCheck(r, mainPaletteCommand(current), false);
    mainCheck(r, command, true);
    mainTracerState().paletteCommand = command;
    r.paletteType = type;
    if (apply)
        apply(type);
    mainRedrawAll(r);
}

void mainSetOptionA(tagMainWindow& r, bool on)
{
    mainTracerState().optionA = on;
    mainCheck(r, 40158, on);
    mainCheck(r, 40159, !on);
}

void mainSetOptionB(tagMainWindow& r, bool on)
{
    mainTracerState().optionB = on;
    mainCheck(r, 40244, on);
    mainCheck(r, 40243, !on);
}

void mainClearMeasurement(tagMainWindow& r)
{
    for (int field = 5; field <= 8; ++field)
        mainStatusField(r, field, QString());
}

void mainShowMeasurement(tagMainWindow& r, const NsSampler* sampler)
{
    if (!sampler || ns_sampler_size(sampler) == 0) {
        mainClearMeasurement(r);
        return;
    }
    const nssamplertype last = ns_sampler_last(sampler);
    auto text = [](const char* format, double v) { return QString::asprintf(format, v).left(127); };
    mainStatusField(r, 5, text("L: %.3f", ns_sample_get_length(last)));
    mainStatusField(r, 6, text("W: %.3f", 2.0 * double(ns_sample_get_radius(last))));
    mainStatusField(r, 7, text("V: %.3f", ns_sample_get_volume(last)));
    mainStatusField(r, 8, text("SA: %.3f", ns_sample_get_surface_area(last)));
}

void mainReadJitter() { mainReadJitter(mainTracerState().configPath); }

void mainReadJitter(const QString& configPath)
{
    TracingOptions& o = tracingOptions();
    NsConfigDb db;
    if (!ns_error_is_failure(ns_config_db_construct(&db))) {
        const QByteArray path = QFile::encodeName(configPath);
        if (!path.isEmpty() && !ns_error_is_failure(ns_config_db_read(&db, path.constData(), nullptr)) &&
            ns_config_db_has_group(&db, "jitter") && ns_config_db_has_key(&db, "jitter", "x") &&
            ns_config_db_has_key(&db, "jitter", "y") && ns_config_db_has_key(&db, "jitter", "z")) {
            o.jitterX = ns_config_db_get_int(&db, "jitter", "x");
            o.jitterY = ns_config_db_get_int(&db, "jitter", "y");
            o.jitterZ = ns_config_db_get_int(&db, "jitter", "z");
        }
        ns_config_db_destruct(&db);
    }
    ns_println("JITTER=%d,%d,%d", o.jitterX.load(), o.jitterY.load(), o.jitterZ.load());
}

uint32_t mainRunNeuriteTracer(tagMainWindow& r, GuiWindow window, const NsPoint3f& pointA, const NsPoint3f& pointB,
                              std::atomic<bool>* pending)
{
    if (!r.workspace) {
        if (pending)
            *pending = false;
        return 256;
    }
    const uint32_t st = workspaceRunNeuriteTracer(window, r.workspace, &pointA, &pointB, pending);
    // A refused job never starts, so nothing else would clear the flag the tool waits on.
    if (st == GUI_JOB_BUSY && pending)
        *pending = false;
    return st;
}

// ---- opening and closing ----

QString mainSettingsGroupName(const QString& path, int numberPosition)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = path.left(slash + 1);
    const QString name = path.mid(slash + 1);
    const qsizetype at = std::clamp<qsizetype>(numberPosition, 0, name.size());
    qsizetype rest = at;
    while (rest < name.size() && name.at(rest).isDigit())
        ++rest;
    QString out = folder + name.left(at) + QLatin1Char('0') + name.mid(rest);
    // The settings file names its groups in brackets, one a line: a bracket would end the name
    // and a line break would split its line.
    for (QChar& c : out)
        if (c == QLatin1Char('[') || c == QLatin1Char(']') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char('_');
    ns_println("The SETTINGS FILE entry will be named %s", out.toUtf8().constData());
    return out;
}

int32_t mainAskSeries(tagMainWindow& r, const QString& folder, QStringList* files, int* numberPosition)
{
    const qsizetype slash = r.path.lastIndexOf(QLatin1Char('/'));
    const QString name = r.path.mid(slash + 1);
    NsImageDir dir;
    ns_image_dir_construct(&dir);
    bool ambiguous = false;
    const NsError e = ns_image_dir_read(&dir, QFile::encodeName(folder).constData(), QFile::encodeName(name).constData(),
                                        false, true, &ambiguous);
    if (ambiguous && r.host.messageBox)
        r.host.messageBox(QStringLiteral("Unable to determine the proper sequence of files.\nPlease consider moving or "
                                         "renaming the files."),
                          QStringLiteral("QvNeuron"), 0x30);
    QStringList names;
    if (!ns_error_is_failure(e))
        for (NsListNode* n = ns_image_dir_begin(&dir); n != ns_image_dir_end(&dir); n = ns_list_iter_next(n))
            names.push_back(QFile::decodeName(ns_image_dir_iter_file(n)));
    if (numberPosition)
        *numberPosition = int(ns_image_dir_number_offset(&dir));
    ns_image_dir_destruct(&dir);
    if (files)
        *files = names;
    if (names.size() < 2)
        return 7;
    if (!r.host.messageBox)
        return 6;
    const QString question = QStringLiteral("Series detected.\n\nWould you like to open ALL files %1 ... %2\ninstead of "
                                            "just file %3?")
                                 .arg(names.front(), names.back(), name)
                                 .left(511);
    // Yes, No and Cancel, informational (0x3 | 0x40).
    return r.host.messageBox(question, QStringLiteral("QvNeuron"), 0x43);
}

QString mainSourceTitle(const QString& imageName, int64_t frame, int64_t channel)
{
    return QStringLiteral("%1 fr%2 ch%3").arg(imageName).arg(frame + 1).arg(channel + 1);
}

QString mainWindowTitle(const QString& text) { return (text + QStringLiteral(" - QvNeuron")).left(1151); }

bool mainValidVoxelLength(double v) { return std::isfinite(v) && v > 0; }

NsVector3f mainImageVoxelSize(double pixelSize, int binningX, int binningY, double zInterval, int64_t zCount)
{
    const double size = mainValidVoxelLength(pixelSize) ? pixelSize : 1.0;
    NsVector3f v;
    v.x = float(std::max(1, binningX) * size);
    v.y = float(std::max(1, binningY) * size);
    v.z = zCount >= 2 && mainValidVoxelLength(zInterval) ? float(zInterval) : 1.0f;
    // A product that does not fit a float is no size either.
    if (!mainValidVoxelLength(v.x) || !mainValidVoxelLength(v.y))
        v.x = v.y = 1.0f;
    if (!mainValidVoxelLength(v.z))
        v.z = 1.0f;
    return v;
}

bool mainApplyInfoVoxelSize(NsSettings* settings, const double info[16])
{
    if (!settings || !info)
        return false;
    NsVector3f v;
    v.x = float(info[5]);
    v.y = float(info[6]);
    v.z = float(info[7]);
    if (!mainValidVoxelSize(v))
        return false;
    return !ns_error_is_failure(ns_voxel_info_construct(&settings->voxel_info, &v));
}

void mainLoadFileSettings(tagMainWindow& r, NsSettings* settings, uint32_t pixelType)
{
    if (!settings)
        return;
    const NsVector3f before = settings->voxel_info.size;
    NsSettings read = *settings;
    int32_t found = 0;
    const QByteArray group = r.settingsGroup.toUtf8();
    QByteArray text;
    if (r.hasSourceImage) {
        if (r.host.sourceSettingsText && r.host.sourceSettingsText(&text)) {
            const QString file = mainSettingsTransferFile();
            if (!file.isEmpty() && mainWriteWhole(file, text))
                ns_settings_read(QFile::encodeName(file).constData(), group.constData(), &read, &found);
            if (!file.isEmpty())
                QFile::remove(file);
        }
    } else if (!mainTracerState().settingsPath.isEmpty()) {
        ns_settings_read(QFile::encodeName(mainTracerState().settingsPath).constData(), group.constData(), &read,
                         &found);
    }
    if (!found) {
        ns_settings_get_defaults(&read);
        read.threshold.fixed_value = ns_pixel_convert_intensity(NS_PIXEL_LUM_U8, pixelType, read.threshold.fixed_value);
    }
    // Sizes of 0 or NaN would give infinite reciprocals everywhere the volume is measured.
    if (!mainValidVoxelSize(read.voxel_info.size))
        ns_voxel_info_construct(&read.voxel_info, mainValidVoxelSize(before) ? &before : &settings->voxel_info.size);
    if (!mainValidVoxelSize(read.voxel_info.size)) {
        NsVector3f one;
        one.x = one.y = one.z = 1.0f;
        ns_voxel_info_construct(&read.voxel_info, &one);
    }
    *settings = read;
    mainRedrawAll(r);
}

NsError mainSaveFileSettings(tagMainWindow& r, const NsSettings* settings)
{
    const QByteArray group = r.settingsGroup.toUtf8();
    if (r.hasSourceImage && r.host.sourceSettingsText && r.host.setSourceSettingsText) {
        QByteArray text;
        bool done = false;
        if (r.host.sourceSettingsText(&text)) {
            const QString file = mainSettingsTransferFile();
            if (!file.isEmpty() && mainWriteWhole(file, text) &&
                !ns_error_is_failure(ns_settings_write(QFile::encodeName(file).constData(), group.constData(), settings))) {
                QFile back(file);
                if (back.open(QIODevice::ReadOnly))
                    done = r.host.setSourceSettingsText(back.readAll());
            }
            if (!file.isEmpty())
                QFile::remove(file);
        }
        if (done)
            return NsError(0);
    }
    const QByteArray path = QFile::encodeName(mainTracerState().settingsPath);
    return ns_settings_write(path.constData(), group.constData(), settings);
}

void mainResetFileNames(tagMainWindow& r, bool fromPath)
{
    MainTracerState& s = mainTracerState();
    if (fromPath) {
        QString base = r.path;
        const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            const QString ext = base.mid(dot).toLower();
            if (ext == QLatin1String(".tif") || ext == QLatin1String(".tiff") || ext == QLatin1String(".raw"))
                base.truncate(dot);
        }
        s.neuriteFileBase = s.spineTableBase = base.left(1024);
    } else {
        s.neuriteFileBase.clear();
        s.spineTableBase.clear();
    }
    s.neuritesSaved = false;
    s.neuriteSaveType = 0;
    mainStatusField(r, 1, QString());
}

void mainShowReadFailure(tagMainWindow& r, uint32_t code)
{
    // A read the runner refused (another job ran) tells the error that job left; when it left
    // none, nothing was read and nothing failed, and a critical box saying "No errors" would be
    // all there was to show.
    const uint32_t shown = code == GUI_JOB_BUSY ? guiGlobalError() : code;
    if (r.host.messageBox && shown != 0)
        r.host.messageBox(QString::fromUtf8(guiErrorText(shown)), QStringLiteral("QvNeuron"), 0x10);
    guiSetGlobalError(0);
}

uint32_t mainOpenFiles(tagMainWindow& r, GuiWindow window, NsSettings* settings)
{
    const QString path = r.host.openPanel ? r.host.openPanel() : QString();
    if (path.isEmpty())
        return 0;
    r.path = path.left(1023);
    mainReadJitter();
    const qsizetype slash = r.path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash >= 0 ? r.path.left(slash + 1) : QStringLiteral("./");
    QStringList names;
    int numberPosition = 0;
    const int32_t answer = mainAskSeries(r, folder, &names, &numberPosition);
    if (answer == 2)
        return 2;
    const bool series = answer == 6;
    NsImageDir dir;
    ns_image_dir_construct(&dir);
    bool ambiguous = false;
    if (series)
        ns_image_dir_read(&dir, QFile::encodeName(folder).constData(), QFile::encodeName(r.path.mid(slash + 1)).constData(),
                          false, true, &ambiguous);
    GuiReadJobArgs args;
    args.path = QFile::encodeName(r.path).toStdString();
    args.window = window;
    args.folder = QFile::encodeName(folder).toStdString();
    args.files = series ? &dir : nullptr;
    args.oneFile = series ? 0 : 1;
    ns_log_entry(NS_LOG_ENTRY_FUNCTION,
                 "lib/QvNeuron/ns/src/gui/app_main::__FUNCTION__( path=\"%s\", file_type=%d, is_sequence=%d )",
                 args.path.c_str(), guiFileTypeFromExtension(args.path.c_str()), series ? 1 : 0);
    _WorkspaceResource* ws = workspaceCreate(nullptr);
    uint32_t st = ws ? 0 : uint32_t(GUI_ERROR_NOMEM);
    if (ws) {
        args.workspace = ws;
        uint32_t status = 0;
        st = guiRunProgressJob(window, 0, workspaceReadJob, &args, nullptr, &status);
        if (st == 0 && status != 0)
            st = 257;   // cancelled: nothing is kept
    }
    ns_image_dir_destruct(&dir);
    if (st != 0) {
        if (ws) {
            workspaceStopProjections();
            workspaceFree(ws);
        }
        if (st != 257)
            mainShowReadFailure(r, st);
        mainRedrawToolButtons(r);
        return st == 257 ? 0 : st;
    }
    if (r.workspace) {
        workspaceStopProjections();
        workspaceFree(r.workspace);
    }
    r.workspace = ws;
    r.hasSourceImage = false;
    if (r.host.setTitle)
        r.host.setTitle(mainWindowTitle(r.path));
    // A file of a series opened alone shares the series' group too: the settings saved for it
    // are found again whichever way the files are opened.
    r.settingsGroup = mainSettingsGroupName(r.path, numberPosition);
    if (settings) {
        mainLoadFileSettings(r, settings, workspaceVolumePixelType(ws));
        if (workspaceInfoValid(ws)) {
            double info[16];
            std::memcpy(info, workspaceInfoRecord(ws), sizeof info);
            mainApplyInfoVoxelSize(settings, info);
        }
        if (NsSettings* own = workspaceSettings(ws))
            *own = *settings;
        const NsVector3f& v = settings->voxel_info.size;
        workspaceSetVoxelSize(ws, v.x, v.y, v.z);
    }
    mainImageOpened(r);
    return 0;
}

namespace {

// The XY slice viewer's switch off with its check mark and read-out; the workspace's slice
// picture goes with the workspace.
void mainSliceViewerOff(tagMainWindow& r)
{
    workspaceOptions().sliceViewer = false;
    mainCheck(r, 40251, false);
    mainStatusField(r, 2, QString());
}

} // namespace

void mainImageOpened(tagMainWindow& r)
{
    mainSend(r, kMainMsgSetWorkspace, 0, intptr_t(r.workspace));
    mainResetFileNames(r, true);
    r.tool = kToolTrack;
    r.viewPlane = kViewXY;
    // Each view is fitted with the image centred and limited, whatever the option says.
    const bool centred = r.host.isMenuItemChecked && r.host.isMenuItemChecked(40282);
    mainCheck(r, 40282, true);
    for (const int32_t plane : {kViewZY, kViewXZ, kViewXY}) {
        mainSend(r, kMainMsgSetViewPlane, 1, plane);
        mainSend(r, kMainMsgFit, 0, 0);
    }
    mainCheck(r, 40282, centred);
    mainSetButtonState(r, kMainViewButtonBase + kViewXY, 1);
    // Every image opens on its projection: a slice of the last image may lie past this one's depth.
    mainSliceViewerOff(r);
    workspaceOptions().currentSlice = 0;
    // The line width is chosen for the whole tracer, but a window's display starts at 1 pixel:
    // it takes the chosen width here, so that it draws what the checked item says.
    const int32_t lineWidth = nsLineSizeOf(nsLineSizeCommand());
    mainSend(r, uint32_t(nsMsg::SetLineWidth), 0, lineWidth > 0 ? lineWidth : 1);
    if (r.workspace) {
        if (r.host.displayMouseMode && r.host.displayMouseMode() == kToolTrack) {
            mainSetButtonState(r, kToolTrack, 1);
        } else {
            const bool checked = r.host.isMenuItemChecked && r.host.isMenuItemChecked(40006);
            // The record says Track already; the display is told again.
            r.tool = kToolNone;
            mainSetTool(r, checked ? kToolNone : kToolTrack, true, 40006);
        }
    }
    mainRedrawToolButtons(r);
    // The saving dialogs offer the folder and name of the image just opened, not of the last one
    // saved from.
    imageSavingForgetImage();
}

void mainCloseImage(tagMainWindow& r, const std::function<void()>& stopProjections)
{
    ns_log_entry(NS_LOG_ENTRY_FUNCTION, "lib/QvNeuron/ns/src/gui/app_main::__FUNCTION__()");
    if (r.workspace && stopProjections)
        stopProjections();
    mainSliceViewerOff(r);
    r.workspace = nullptr;
    if (r.viewPlane >= 0 && r.viewPlane <= 2)
        mainSetButtonState(r, kMainViewButtonBase + r.viewPlane, 0);
    if (r.tool != kToolNone)
        mainSetButtonState(r, r.tool, 0);
    mainSetTool(r, kToolNone, false, 0);
    mainSend(r, kMainMsgSetWorkspace, 0, 0);
    if (r.threeDAttached) {
        r.threeDAttached = false;
        if (r.host.sendToThreeD)
            r.host.sendToThreeD(kMainMsgSetWorkspace, 0, 0);
    }
    if (r.host.uncheckAllMenuItems)
        r.host.uncheckAllMenuItems();
    if (r.host.enableAllMenuItems)
        r.host.enableAllMenuItems(false);
    if (r.host.enableMenuItem)
        for (const int32_t command : {40001, 40138, 40035, 40034})
            r.host.enableMenuItem(command, true);
    if (r.host.setTitle)
        r.host.setTitle(QStringLiteral("QvNeuron"));
    mainClearMeasurement(r);
    mainTracerState().neuriteFileBase.clear();
    mainTracerState().spineTableBase.clear();
    mainTracerState().neuritesSaved = false;
    mainTracerState().neuriteSaveType = 0;
    for (const int field : {1, 2, 0})
        mainStatusField(r, field, QString());
    mainRedrawToolButtons(r);
}

void mainInstallSpineIntensity()
{
    NsSpineIntensityHooks& hooks = ns_spine_intensity_hooks();
    hooks.channels = [](void* user) -> int32_t {
        const auto* record = static_cast<const tagMainWindow*>(user);
        return record && record->host.imageChannels && record->host.imageIntensityAround ? record->host.imageChannels() : 0;
    };
    hooks.intensity = [](void* user, const NsVector3f& position, float radius, int32_t channel) -> double {
        const auto* record = static_cast<const tagMainWindow*>(user);
        return record && record->host.imageIntensityAround ? record->host.imageIntensityAround(position, radius, channel) : 0.0;
    };
}
