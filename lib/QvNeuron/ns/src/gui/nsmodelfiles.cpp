#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"

#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsinteractor-host.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmodeledit.h"
#include "lib/QvNeuron/ns/src/gui/nsoptions.h"
#include "lib/QvNeuron/ns/src/gui/nssaves.h"
#include "lib/QvNeuron/ns/src/gui/nsspinefiles.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-io-hoc.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"

#include <QFile>

#include <cstring>

namespace {

NsFilePanels& panelsSlot()
{
    static NsFilePanels panels;
    return panels;
}

std::function<GuiWindow(tagMainWindow&)>& recordWindowSlot()
{
    static std::function<GuiWindow(tagMainWindow&)> windowOf;
    return windowOf;
}

// Header field indices in the writer's order.
enum {
    kOriginalSource = 0, kShrinkage = 10, kVersionNumber = 11, kVersionDate = 12, kScale = 13,
};

void setIfEmpty(NsSwcHeader* h, int field, const char* text)
{
    if (h->fields[field][0] == '\0')
        std::snprintf(h->fields[field], NS_SWC_HEADER_FIELD_SIZE, "%s", text);
}

} // namespace

void nsSetFilePanels(NsFilePanels panels) { panelsSlot() = std::move(panels); }
const NsFilePanels& nsFilePanels() { return panelsSlot(); }

void nsSetRecordWindow(std::function<GuiWindow(tagMainWindow& record)> windowOf)
{
    recordWindowSlot() = std::move(windowOf);
}

GuiWindow nsRecordWindow(tagMainWindow& record) { return recordWindowSlot() ? recordWindowSlot()(record) : nullptr; }

int nsRecordMessage(tagMainWindow& record, const QString& text, uint32_t type)
{
    if (record.host.messageBox)
        return record.host.messageBox(text, QStringLiteral("QvNeuron"), type);
    return guiMessageBox(nsRecordWindow(record), text.toUtf8().constData(), "QvNeuron", type);
}

void nsRefresh(tagMainWindow& record) { mainRedrawAll(record); }

bool nsRefuseLongPath(tagMainWindow& record, const QString& path)
{
    if (QFile::encodeName(path).size() <= 1024)
        return false;
    nsRecordMessage(record, QStringLiteral("The file name \"%1\" is too long.").arg(path), nsMb::Ok | nsMb::IconCritical);
    return true;
}

const std::array<SwcDialogField, 14> kSwcDialogFields = {{
    {1027, 0}, {1028, 1}, {1026, 2}, {1025, 3}, {1024, 4}, {1023, 5}, {1022, 6},
    {1021, 7}, {1017, 8}, {1016, 9}, {1018, 10}, {1019, 11}, {1020, 12}, {1029, 13},
}};

void swcDialogOpen(NsSwcHeader* header, const QDate& today)
{
    char source[64];
    std::snprintf(source, sizeof source, "QvNeuron %d.%d.%d", 0, 9, 92);
    setIfEmpty(header, kOriginalSource, source);
    setIfEmpty(header, kShrinkage, "1.0 1.0 1.0");
    setIfEmpty(header, kVersionNumber, "1.0");
    setIfEmpty(header, kScale, "1.0 1.0 1.0");
    std::snprintf(header->fields[kVersionDate], NS_SWC_HEADER_FIELD_SIZE, "%d-%02d-%02d", today.year(), today.month(),
                  today.day());
}

void swcDialogSetField(NsSwcHeader* header, int field, const QString& text)
{
    if (field < 0 || field >= NS_SWC_HEADER_NUM_FIELDS)
        return;
    QByteArray bytes = text.toUtf8();
    // A header line ends at the line break: one in a field would start a line of its own.
    bytes.replace('\n', ' ').replace('\r', ' ');
    qsizetype n = std::min<qsizetype>(bytes.size(), NS_SWC_HEADER_FIELD_SIZE - 1);
    while (n > 0 && n < bytes.size() && (uint8_t(bytes[n]) & 0xC0) == 0x80)
        --n;
    std::memcpy(header->fields[field], bytes.constData(), size_t(n));
    header->fields[field][n] = '\0';
}

NsError saveNeuriteFile(tagMainWindow& record, const QString& path, int32_t fileType, const NsSwcHeader* header,
                        bool sectioning)
{
    _WorkspaceResource* ws = record.workspace;
    NsModel* model = ws ? workspaceModel(ws) : nullptr;
    if (!model)
        return ns_error_inval();
    if (sectioning) {
        uint32_t type = model->sectioning_type;
        if (type == 0) {
            ns_println("No sections set. Defaulting to spine sectioning type.");
            type = 1;
        } else {
            ns_println("Running sectioning type %s.", ns_model_section_type_to_string(type));
        }
        ns_model_section(model, type, nullptr);
    }
    const QByteArray name = QFile::encodeName(path);
    NsError result = 0;
    if (fileType == kNeuriteFileHoc) {
        result = ns_model_write_hoc(model, workspaceVoxelInfo(ws), name.constData(), 2, "soma", "dend", "invalid",
                                    "unknown_tree", "soma_not_used!!!", "basal_tree", "apical_tree", "axon");
    } else if (fileType == kNeuriteFileSwc) {
        result = ns_model_write_swc(model, header, name.constData(), sectioning ? uint64_t(NS_SWC_EDGE_COLUMNS) : uint64_t(0));
    }
    if (ns_error_is_failure(result))
        nsRecordMessage(record, QString::fromUtf8(ns_error_code_to_string(result)), nsMb::Ok | nsMb::IconCritical);
    if (sectioning) {
        const NsRenderOptions* o = ns_render_options();
        const bool verticesBySection =
            o->vertex_shape != NS_RENDER_ID_VERTEX_OFF && o->vertex_color_scheme == NS_RENDER_ID_VERTEX_COLOR_SECTION;
        const bool edgesBySection =
            o->edge_shape != NS_RENDER_ID_EDGE_OFF && o->edge_color_scheme == NS_RENDER_ID_EDGE_COLOR_SECTION;
        if (verticesBySection || edgesBySection) {
            ns_println("Sectioning was updated. Redrawing...");
            mainRedrawAll(record);
        }
    }
    return result;
}

int saveNeuritesAs(tagMainWindow& record, QString* pathOut, int32_t* fileTypeOut, NsSwcHeader* header,
                   bool* sectioningOut)
{
    const NsFilePanels& p = nsFilePanels();
    if (!p.savePanel)
        return 0;
    const QString path = p.savePanel(nsRecordWindow(record), QStringLiteral("Save Neurites"),
                                     QStringLiteral("Use \".swc\" or \".hoc\" as an extension."),
                                     {QStringLiteral("swc"), QStringLiteral("hoc")});
    if (path.isEmpty() || nsRefuseLongPath(record, path))
        return 0;
    *pathOut = path;
    *sectioningOut = true;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? path.mid(dot) : QString();
    // Exactly these spellings, as the format's own tools write them.
    if (ext == QLatin1String(".swc") || ext == QLatin1String(".SWC")) {
        *fileTypeOut = kNeuriteFileSwc;
        bool flag = false;
        swcDialogOpen(header, QDate::currentDate());
        if (!p.swcDialog || !p.swcDialog(nsRecordWindow(record), header, &flag))
            return 0;
        *sectioningOut = flag;
        return ns_error_is_failure(saveNeuriteFile(record, path, kNeuriteFileSwc, header, flag)) ? 0 : 1;
    }
    if (ext == QLatin1String(".hoc") || ext == QLatin1String(".HOC")) {
        *fileTypeOut = kNeuriteFileHoc;
        return ns_error_is_failure(saveNeuriteFile(record, path, kNeuriteFileHoc, header, true)) ? 0 : 1;
    }
    // Writing nothing without a word would leave the user believing the neurites were saved.
    nsRecordMessage(record,
                    QStringLiteral("The neurites were not saved: use \".swc\" or \".hoc\" as the extension of \"%1\".")
                        .arg(path),
                    nsMb::Ok | nsMb::IconCritical);
    return 0;
}

NeuriteSaveState& neuriteSaveState()
{
    static NeuriteSaveState state;
    return state;
}

void cmdSaveNeurites(tagMainWindow& record, bool quick)
{
    _WorkspaceResource* ws = record.workspace;
    NsModel* model = ws ? workspaceModel(ws) : nullptr;
    if (!model)
        return;
    if (!ns_model_functions_known(model)) {
        const int answer = nsRecordMessage(
            record,
            QStringLiteral("One or more of the vertices and/or edges of the model still has a function\n"
                           "type of \"unknown\". The format of the saved file will be affected.\n\n"
                           "Are you sure you want to proceed?"),
            nsMb::YesNo | kNsMbIconInformation);
        if (answer != nsMb::IdYes)
            return;
    }
    MainTracerState& s = mainTracerState();
    NeuriteSaveState& saved = neuriteSaveState();
    if (quick && s.neuritesSaved) {
        const NsError e = saveNeuriteFile(record, s.neuriteFileBase, s.neuriteSaveType, &saved.header, saved.sectioning);
        if (!ns_error_is_failure(e) && record.host.statusBarSetField)
            record.host.statusBarSetField(0, QStringLiteral("Saved %1").arg(s.neuriteFileBase));
    } else {
        NsSwcHeader header;
        QString path;
        int32_t type = 0;
        bool sectioning = false;
        if (saveNeuritesAs(record, &path, &type, &header, &sectioning)) {
            s.neuriteFileBase = path;
            s.neuritesSaved = true;
            s.neuriteSaveType = type;
            saved.header = header;
            saved.sectioning = sectioning;
        }
    }
    if (!record.host.statusBarSetField)
        return;
    const qsizetype slash = s.neuriteFileBase.lastIndexOf(QLatin1Char('/'));
    if (s.neuritesSaved && slash >= 0) {
        ns_println("path = %s\n", s.neuriteFileBase.toUtf8().constData());
        record.host.statusBarSetField(1, s.neuriteFileBase.mid(slash + 1));
    } else {
        record.host.statusBarSetField(1, QString());
    }
}

// ---- the commands' registration ---------------------------------------------------------------

namespace {

constexpr const char* kOwner = "files";

// A handler on the record with control; nothing without one.
NsCommand onRecord(std::function<void(tagMainWindow& record, int32_t command)> run)
{
    NsCommand c;
    c.owner = kOwner;
    c.run = [run = std::move(run)](const NsCommandContext& context) {
        if (context.record)
            run(*context.record, context.command);
    };
    return c;
}

void add(int32_t command, std::function<void(tagMainWindow& record, int32_t command)> run)
{
    nsRegisterCommand(NsCommandScope::Display, command, onRecord(std::move(run)));
}

// A command with a value of its own (a type, a kind).
void addValued(std::initializer_list<std::pair<int32_t, uint32_t>> items, void (*run)(tagMainWindow&, uint32_t))
{
    for (const auto& [command, value] : items)
        add(command, [run, value = value](tagMainWindow& r, int32_t) { run(r, value); });
}

} // namespace

void installModelFileCommands()
{
    // Files.
    add(40032, [](tagMainWindow& r, int32_t) { cmdSaveNeurites(r, true); });
    add(40256, [](tagMainWindow& r, int32_t) { cmdSaveNeurites(r, false); });
    add(40099, [](tagMainWindow& r, int32_t) { cmdSaveSpines(r, QString(), 0.0f); });
    add(40297, [](tagMainWindow& r, int32_t) { cmdImportSpines(r, QString()); });
    add(40073, [](tagMainWindow& r, int32_t) { cmdSaveLabeling(r); });
    add(40135, [](tagMainWindow& r, int32_t) { cmdSaveMeasurements(r); });
    add(40358, [](tagMainWindow& r, int32_t) { cmdSaveSpineClassifier(r); });

    // Deleting and converting.
    add(40120, [](tagMainWindow& r, int32_t) { cmdDeleteNeurites(r); });
    add(40121, [](tagMainWindow& r, int32_t) { cmdDeleteSpines(r); });
    add(40198, [](tagMainWindow& r, int32_t) { cmdDeleteModel(r); });
    add(40127, [](tagMainWindow& r, int32_t) { cmdDeleteMeasurements(r); });
    add(40197, [](tagMainWindow& r, int32_t) { cmdDeleteEverything(r); });
    add(40239, [](tagMainWindow& r, int32_t) { cmdDeleteSelection(r); });
    add(40248, [](tagMainWindow& r, int32_t) { cmdSelectAllOrNone(r, true); });
    add(40247, [](tagMainWindow& r, int32_t) { cmdSelectAllOrNone(r, false); });
    add(40236, [](tagMainWindow& r, int32_t) { mainTracerPathToModel(r); });

    // Selecting, hiding and editing.
    addValued({{40303, 0}, {40305, 1}, {40306, 2}, {40304, 3}}, cmdSelectVerticesByType);
    addValued({{40315, 0}, {40311, 1}, {40312, 2}, {40313, 3}, {40314, 4}}, cmdSelectVerticesByFunction);
    addValued({{40299, 1}, {40300, 2}, {40301, 3}, {40302, 4}}, cmdSelectSpinesByType);
    addValued({{40291, 1}, {40292, 2}, {40293, 0}}, cmdLabelEdgeOrder);
    addValued({{40294, 1}, {40295, 2}, {40296, 0}}, cmdLabelSections);
    add(40278, [](tagMainWindow& r, int32_t) { cmdSelectSpineStems(r); });
    add(40343, [](tagMainWindow& r, int32_t) { cmdSelectInvalidSaSpines(r); });
    add(40281, [](tagMainWindow& r, int32_t) { cmdSelectConnected(r); });
    add(40310, [](tagMainWindow& r, int32_t) { cmdSelectSubTrees(r); });
    add(40337, [](tagMainWindow& r, int32_t) { cmdSelectPaths(r); });
    add(40284, [](tagMainWindow& r, int32_t) { cmdHideSelected(r); });
    add(40285, [](tagMainWindow& r, int32_t) { cmdUnhideAll(r); });
    add(40372, [](tagMainWindow& r, int32_t) { cmdTransposeChildren(r); });
    add(40257, [](tagMainWindow& r, int32_t) { cmdJoinOrUnjoin(r); });
    add(40262, [](tagMainWindow& r, int32_t) { cmdSetSelectedAsOrigin(r); });
    add(40342, [](tagMainWindow& r, int32_t) { cmdSetOrderDialog(r); });
    add(40359, [](tagMainWindow& r, int32_t) { cmdAddSpinesToClassifier(r); });
    add(40368, [](tagMainWindow& r, int32_t) { cmdStartShollAnalysis(r); });

    // Display and tracer options: the check marks follow the values.
    for (const NsOptionFlag& f : kNsOptionFlags) {
        NsCommand c = onRecord([](tagMainWindow& r, int32_t command) { cmdToggleOption(r, command); });
        c.checked = [](const NsCommandContext& context) { return nsOptionFlag(context.command) == 1; };
        nsRegisterCommand(NsCommandScope::Display, f.command, std::move(c));
    }
    for (int g = 0; g < kGroupCount; ++g)
        for (int32_t member : kNsOptionGroups[size_t(g)].members) {
            if (member == 0)
                continue;
            NsCommand c = onRecord([g](tagMainWindow& r, int32_t command) { cmdChooseOption(r, g, command); });
            c.checked = [g](const NsCommandContext& context) { return nsOptionGroupCommand(g) == context.command; };
            nsRegisterCommand(NsCommandScope::Display, member, std::move(c));
        }
    for (int32_t command : {40074, 40075, 40076, 40077, 40078, 40079, 40117, 40118, 40119, 40221, 40222, 40223, 40224,
                            40225, 40226, 40227}) {
        NsCommand c = onRecord([](tagMainWindow& r, int32_t cmd) { cmdSetLineSize(r, cmd); });
        c.checked = [](const NsCommandContext& context) { return nsLineSizeCommand() == context.command; };
        nsRegisterCommand(NsCommandScope::Display, command, std::move(c));
    }
    for (uint32_t kind = 0; kind < 3; ++kind) {
        NsCommand c = onRecord([kind](tagMainWindow& r, int32_t) { cmdSetProjectionKind(r, kind); });
        c.checked = [kind](const NsCommandContext&) { return nsProjectionKind() == kind; };
        nsRegisterCommand(NsCommandScope::Display, int32_t(40140 + kind), std::move(c));
    }
    add(40155, [](tagMainWindow& r, int32_t) { cmdRegenerateProjections(r); });
    add(40323, [](tagMainWindow& r, int32_t) {
        if (r.workspace)
            workspaceVisualizeRoi(r.workspace);
    });
    add(40370, [](tagMainWindow& r, int32_t) { cmdSetModelShape(r, 40189, 40190, 40110); });
    add(40371, [](tagMainWindow& r, int32_t) { cmdSetModelShape(r, 40059, 40055, 40298); });
    nsApplyOptions();
    // The 3-D view's measuring tools end by converting their samples, as "Convert Measurements".
    NsThreeDTracerHooks hooks = nsThreeDTracerHooks();
    hooks.tracerPathToModel = [] {
        if (tagMainWindow* r = mainWindowRecord())
            mainTracerPathToModel(*r);
    };
    nsSetThreeDTracerHooks(&hooks);
    // A neurite-tool drag traces its path as samples of the sampler; once the tracer has run, the
    // path becomes neurites of the model, as "Convert Measurements" makes them.
    WorkspaceHooks ws = workspaceHooks();
    ws.modelChanged = [](_WorkspaceResource* workspace) {
        if (tagMainWindow* r = mainWindowRecord(); r && r->workspace == workspace)
            mainTracerPathToModel(*r);
    };
    workspaceSetHooks(&ws);
}
