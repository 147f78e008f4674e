#include "lib/QvNeuron/ns/src/gui/nsspinefiles.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-io.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include <QFile>
#include <QStringList>

const std::array<SpineColumnKey, 32> kSpineColumnKeys = {{
    {"id", 0},              {"section_number", 1},   {"section_length", 2},   {"branch_order", 3},
    {"rayburst_volume", 4}, {"voxel_volume", 5},     {"layers_volume", 6},    {"non_attach_sa", 7},
    {"attach_sa", 8},       {"layers_sa", 9},        {"x", 10},               {"y", 11},
    {"z", 12},              {"head_diameter", 17},   {"neck_diameter", 18},   {"min_dts", 13},
    {"max_dts", 14},        {"type", 15},            {"auto", 16},            {"xyplane_angle", 19},
    {"swc_node_id", 20},    {"swc_node_offset", 21}, {"attach_x", 22},        {"attach_y", 23},
    {"attach_z", 24},       {"soma_distance", 25},   {"head_center_x", 26},   {"head_center_y", 27},
    {"head_center_z", 28},  {"neck_center_x", 29},   {"neck_center_y", 30},   {"neck_center_z", 31},
}};

void readSpineColumnFlags(const QString& configPath, uint32_t* flags)
{
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return;
    const QByteArray path = QFile::encodeName(configPath);
    if (!configPath.isEmpty() && !ns_error_is_failure(ns_config_db_read(&db, path.constData(), nullptr)) &&
        ns_config_db_has_group(&db, "file-spines")) {
        for (const SpineColumnKey& c : kSpineColumnKeys)
            if (ns_config_db_has_key(&db, "file-spines", c.key) && ns_config_db_get_boolean(&db, "file-spines", c.key))
                *flags |= uint32_t(1) << c.bit;
    }
    ns_config_db_destruct(&db);
}

int askSaveSpinesQuestion(const char* text, void* user)
{
    auto* record = static_cast<tagMainWindow*>(user);
    const QString message = QString::fromUtf8(text ? text : "");
    const uint32_t type = nsMb::YesNo | nsMb::IconWarning;
    const int answer = record ? nsRecordMessage(*record, message, type)
                              : guiMessageBox(nullptr, message.toUtf8().constData(), "QvNeuron", type);
    return answer == nsMb::IdYes ? 1 : 0;
}

namespace {

constexpr uint32_t kSwcNodeBits = (1u << 20) | (1u << 21) | (1u << 25);
constexpr uint32_t kSomaDistanceBit = 1u << 25;

// The given path, or the one the user picks in the save (or open) panel; empty when cancelled or
// refused as too long.
QString spineTablePath(tagMainWindow& record, const QString& given, bool save, const char* title,
                       const QStringList& types)
{
    QString path = given;
    if (path.isEmpty()) {
        const NsFilePanels& p = nsFilePanels();
        const QString t = QString::fromUtf8(title);
        if (save && p.savePanel)
            path = p.savePanel(nsRecordWindow(record), t, QString(), types);
        else if (!save && p.openPanel)
            path = p.openPanel(nsRecordWindow(record), t, types);
    }
    if (path.isEmpty() || nsRefuseLongPath(record, path))
        return {};
    return path;
}

} // namespace

void cmdSaveSpines(tagMainWindow& record, const QString& givenPath, float intensityRadius)
{
    _WorkspaceResource* ws = record.workspace;
    NsModel* model = ws ? workspaceModel(ws) : nullptr;
    if (!model)
        return;
    const QString path =
        spineTablePath(record, givenPath, true, "Save Spines", {QStringLiteral("txt"), QStringLiteral("csv")});
    if (path.isEmpty())
        return;
    mainTracerState().spineTableBase = path;

    uint32_t flags = 0;
    readSpineColumnFlags(mainTracerState().configPath, &flags);
    if (flags & kSwcNodeBits) {
        const bool soma = (flags & kSomaDistanceBit) != 0;
        if (soma)
            ns_model_set_soma_distances(model);
        workspaceRunSpineSwcPositions(nsRecordWindow(record), ws, soma);
    }

    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? path.mid(dot).toLower() : QString();
    const QByteArray name = QFile::encodeName(path);
    NsError e = 0;
    if (ext == QLatin1String(".txt")) {
        e = ns_model_write_spines_text(model, name.constData(), flags, askSaveSpinesQuestion, &record);
    } else if (ext == QLatin1String(".csv")) {
        e = ns_model_write_spines_csv(model, name.constData(), flags, askSaveSpinesQuestion, &record, intensityRadius);
    } else {
        // Writing nothing without a word would leave the user believing the table was saved.
        nsRecordMessage(record,
                        QStringLiteral("The spines were not saved: use \".txt\" or \".csv\" as the extension of \"%1\".")
                            .arg(path),
                        nsMb::Ok | nsMb::IconCritical);
        return;
    }
    if (ns_error_is_failure(e))
        nsRecordMessage(record, QStringLiteral("There was an error saving the spines to file. Try again."),
                        nsMb::Ok | nsMb::IconCritical);
}

NsError nsReadSpineTable(tagMainWindow& record, NsModel* model, const NsSettings* settings, const QString& path)
{
    int64_t line = 0;
    NsError e = ns_model_read_spines(model, QFile::encodeName(path).constData(), &line);
    if (!ns_error_is_failure(e) && settings && ns_model_spines_any_bad_angle(model))
        e = ns_model_spines_repair_angles(model, settings, nullptr);
    if (ns_error_is_failure(e))
        nsRecordMessage(record, QString::asprintf("An error was found on line %lld.", static_cast<long long>(line)),
                        nsMb::Ok | nsMb::IconCritical);
    const char* unknown = ns_model_spines_unknown_types();
    if (unknown && *unknown) {
        QString text = QStringLiteral("Unknown spine types: %1\n\nThe above types were not defined in the current "
                                      "classification scheme.\n\nSpines of these types were set to invalid. You may "
                                      "re-classify by selecting\nthe appropriate classifier from the Spine Classifier "
                                      "dialog box.")
                           .arg(QString::fromUtf8(unknown));
        nsRecordMessage(record, text.left(1024), nsMb::Ok | nsMb::IconWarning);
    }
    return e;
}

void cmdImportSpines(tagMainWindow& record, const QString& givenPath)
{
    _WorkspaceResource* ws = record.workspace;
    NsModel* model = ws ? workspaceModel(ws) : nullptr;
    if (!model)
        return;
    const QString path = spineTablePath(record, givenPath, false, "Import Spines", {QStringLiteral("txt")});
    if (path.isEmpty())
        return;
    nsReadSpineTable(record, model, workspaceSettings(ws), path);
    nsRefresh(record);
}
