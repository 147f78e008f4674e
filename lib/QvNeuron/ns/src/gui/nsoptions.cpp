#include "lib/QvNeuron/ns/src/gui/nsoptions.h"

#include "lib/QvNeuron/ns/src/gui/nsdisplaywindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"
#include "lib/QvNeuron/ns/src/gui/nstracingcommands.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsrender-options.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include <QFile>

#include <map>

using R = NsOptionRefresh;

const std::array<NsOptionFlag, 22> kNsOptionFlags = {{
    {40228, 0, R::Full},    {40386, 0, R::Full},    {40101, 0, R::Full},    {40282, 0, R::Display},
    {40321, 0, R::Full},    {40322, 0, R::Full},    {40329, 1, R::Display}, {40351, 0, R::Display},
    {40374, 0, R::Display}, {40369, 0, R::Display}, {40263, 1, R::Mark},    {40154, 0, R::Display},
    {40255, 0, R::Display}, {40232, 0, R::Full},    {40233, 0, R::Full},    {40235, 0, R::Full},
    {40249, 1, R::Display}, {40267, 0, R::Full},    {40268, 1, R::Full},    {40271, 0, R::ThreeD},
    {40237, 0, R::Mark},    {40165, 0, R::Projections},
}};

const std::array<NsOptionGroup, kGroupCount> kNsOptionGroups = {{
    {"vertex shape", {40059, 40161, 40241, 40189}, {40059, 40161, 40241, 40189}, 40059},
    {"edge shape", {40055, 40060, 40180, 40190}, {40055, 40060, 40180, 40190}, 40055},
    {"number of CPU's", {40143, 40144, 40145, 40146}, {1, 2, 4, 8}, 40143},
    {"measuring kernel", {40191, 40192, 40193, 40213}, {4, 5, 6, 7}, 40193},
    {"spine kernel", {40214, 40215, 40216, 40217}, {6, 7, 4, 5}, 40214},
    {"measuring option", {40194, 40195, 0, 0}, {0, 1, 0, 0}, 40194},
    {"grafting option", {40205, 40206, 0, 0}, {0, 1, 0, 0}, 40205},
    {"spine option", {40207, 40208, 0, 0}, {0, 1, 0, 0}, 40207},
}};

namespace {

struct OptionValues {
    std::map<int32_t, int32_t> flags;
    std::array<int32_t, kGroupCount> groups{};
    int32_t lineSize = 40074;
    uint32_t projectionKind = 0;
};

OptionValues initialValues()
{
    OptionValues v;
    for (const NsOptionFlag& f : kNsOptionFlags)
        v.flags[f.command] = f.initial;
    for (int g = 0; g < kGroupCount; ++g)
        v.groups[size_t(g)] = kNsOptionGroups[size_t(g)].initial;
    return v;
}

OptionValues& values()
{
    static OptionValues v = initialValues();
    return v;
}

std::function<void()>& changedHook()
{
    static std::function<void()> hook;
    return hook;
}

int32_t groupValue(int group, int32_t command)
{
    const NsOptionGroup& g = kNsOptionGroups[size_t(group)];
    for (size_t i = 0; i < g.members.size(); ++i)
        if (g.members[i] == command && command != 0)
            return g.values[i];
    return -1;
}

void check(tagMainWindow& r, int32_t command, bool on)
{
    if (r.host.checkMenuItem)
        r.host.checkMenuItem(command, on);
}

void refresh(tagMainWindow& r, NsOptionRefresh kind)
{
    switch (kind) {
    case R::Full: mainRedrawAll(r); break;
    case R::Display: mainRedrawDisplay(r); break;
    case R::ThreeD: mainRedrawThreeD(r); break;
    case R::Projections:
        if (r.workspace)
            workspaceStartProjections(r.workspace);
        mainRedrawDisplay(r);
        break;
    case R::Mark: break;
    }
}

void applied()
{
    nsApplyOptions();
    if (changedHook())
        changedHook()();
}

// The line-size commands in the order of their sizes 1..16.
constexpr std::array<int32_t, 16> kLineSizeCommands = {40074, 40075, 40076, 40077, 40078, 40079, 40117, 40118,
                                                       40119, 40221, 40222, 40223, 40224, 40225, 40226, 40227};

} // namespace

int32_t nsOptionFlag(int32_t command)
{
    const auto it = values().flags.find(command);
    return it == values().flags.end() ? -1 : it->second;
}

namespace {

// The thread count may have been set by the start-up from the configuration file: the register
// follows it, so that its item is the checked one and choosing it again writes nothing.
void syncCpuRegister()
{
    const NsOptionGroup& g = kNsOptionGroups[kGroupCpuCount];
    for (size_t i = 0; i < g.members.size(); ++i)
        if (uint64_t(g.values[i]) == tracingCpuCount())
            values().groups[kGroupCpuCount] = g.members[i];
}

} // namespace

int32_t nsOptionGroupCommand(int group)
{
    if (group == kGroupCpuCount)
        syncCpuRegister();
    return values().groups[size_t(group)];
}
int32_t nsLineSizeCommand() { return values().lineSize; }

int32_t nsLineSizeOf(int32_t command)
{
    for (size_t i = 0; i < kLineSizeCommands.size(); ++i)
        if (kLineSizeCommands[i] == command)
            return int32_t(i + 1);
    return 0;
}

uint32_t nsProjectionKind() { return values().projectionKind; }

void nsResetOptions()
{
    values() = initialValues();
    NsRenderOptions* o = ns_render_options();
    o->spine_shape = NS_RENDER_ID_SPINE_SOLID_ELLIPSE;
    tracingSetCpuCount(tracingCpuCountForCommand(values().groups[kGroupCpuCount]));
    applied();
}

void nsSetCpuCountFromConfiguration(int32_t command)
{
    if (groupValue(kGroupCpuCount, command) < 0)
        return;
    values().groups[kGroupCpuCount] = command;
    tracingSetCpuCount(tracingCpuCountForCommand(command));
}

void nsSetOptionsChangedHook(std::function<void()> hook) { changedHook() = std::move(hook); }

void nsApplyOptions()
{
    const OptionValues& v = values();
    auto flag = [&](int32_t command) { return v.flags.at(command); };
    NsRenderOptions* o = ns_render_options();
    o->spine_axes = flag(40228);
    o->spine_attachments = flag(40386);
    o->flicker_free = flag(40263);
    o->sampler_labels = flag(40154);
    o->sampler_boxes = flag(40255);
    o->spine_voxel_table = flag(40232);
    o->spare_option = flag(40267);
    o->sampler_surfaces = flag(40268);
    o->vertex_arrays = flag(40271);
    o->shape_outlines = flag(40249);
    o->vertex_shape = uint32_t(v.groups[kGroupVertexShape]);
    o->edge_shape = uint32_t(v.groups[kGroupEdgeShape]);
    // The display centres and limits its image exactly while the item is checked.
    displayState().centerAndLimit = flag(40282);

    TracingOptions& t = tracingOptions();
    t.kernelType = uint32_t(groupValue(kGroupMeasuringKernel, v.groups[kGroupMeasuringKernel]));
    t.interpType = uint32_t(groupValue(kGroupMeasuringOption, v.groups[kGroupMeasuringOption]));
    t.spineKernelType = uint32_t(groupValue(kGroupSpineKernel, v.groups[kGroupSpineKernel]));
    t.spineInterpType = uint32_t(groupValue(kGroupSpineOption, v.groups[kGroupSpineOption]));
    workspaceOptions().projectionType = v.projectionKind;
}

void cmdToggleOption(tagMainWindow& r, int32_t command)
{
    auto it = values().flags.find(command);
    if (it == values().flags.end())
        return;
    it->second = it->second ? 0 : 1;
    if (command == 40282)
        displayState().centerAndLimit = it->second;
    applied();
    check(r, command, it->second != 0);
    for (const NsOptionFlag& f : kNsOptionFlags)
        if (f.command == command)
            refresh(r, f.refresh);
}

namespace {

// Moves a group's register to the command: false when it held it already.
bool choose(tagMainWindow& r, int group, int32_t command)
{
    if (group == kGroupCpuCount)
        syncCpuRegister();
    int32_t& reg = values().groups[size_t(group)];
    if (reg == command || groupValue(group, command) < 0)
        return false;
    check(r, reg, false);
    reg = command;
    check(r, command, true);
    return true;
}

// The configuration file's "cpu" "count" follows the chosen item when the file has the entry.
void writeCpuCount(tagMainWindow& r, int32_t command)
{
    const QString& path = mainTracerState().configPath;
    if (path.isEmpty())
        return;
    NsConfigDb db;
    if (ns_error_is_failure(ns_config_db_construct(&db)))
        return;
    const QByteArray name = QFile::encodeName(path);
    if (!ns_error_is_failure(ns_config_db_read(&db, name.constData(), nullptr)) &&
        ns_config_db_has_group(&db, "cpu") && ns_config_db_has_key(&db, "cpu", "count")) {
        const int32_t count = command == 40144 ? 2 : command == 40145 ? 4 : command == 40146 ? 8 : 1;
        ns_config_db_set_int(&db, "cpu", "count", count);
        if (ns_error_is_failure(ns_config_db_write(&db, name.constData()))) {
            // The user chose a count that the next start would not find: say so.
            nsRecordMessage(r, QStringLiteral("The configuration file \"%1\" could not be written.").arg(path),
                            nsMb::Ok | nsMb::IconCritical);
        } else {
            ns_println("WROTE CPU COUNT of %d to config file.", count);
        }
    }
    ns_config_db_destruct(&db);
}

} // namespace

void cmdChooseOption(tagMainWindow& r, int group, int32_t command)
{
    if (group < 0 || group >= kGroupCount || !choose(r, group, command))
        return;
    applied();
    if (group == kGroupVertexShape || group == kGroupEdgeShape) {
        mainRedrawAll(r);
    } else if (group == kGroupCpuCount) {
        tracingSetCpuCount(tracingCpuCountForCommand(command));
        writeCpuCount(r, command);
    }
}

void cmdSetCpuCount(tagMainWindow& r, int32_t command) { cmdChooseOption(r, kGroupCpuCount, command); }

void cmdSetLineSize(tagMainWindow& r, int32_t command)
{
    const int32_t size = nsLineSizeOf(command);
    if (size == 0)
        return;
    check(r, values().lineSize, false);
    values().lineSize = command;
    check(r, command, true);
    if (r.host.sendToDisplay)
        r.host.sendToDisplay(uint32_t(nsMsg::SetLineWidth), 0, size);
    mainRedrawThreeD(r);
}

void cmdSetProjectionKind(tagMainWindow& r, uint32_t kind)
{
    uint32_t& reg = values().projectionKind;
    if (kind == reg)
        return;
    if (reg < 3)
        check(r, int32_t(40140 + reg), false);
    reg = kind;
    check(r, int32_t(40140 + kind), true);
    applied();
    if (r.workspace)
        workspaceStartProjections(r.workspace);
    mainRedrawAll(r);
}

void cmdRegenerateProjections(tagMainWindow& r)
{
    if (r.workspace)
        workspaceStartProjections(r.workspace);
    mainRedrawAll(r);
}

void cmdSetModelShape(tagMainWindow& r, int32_t vertexCommand, int32_t edgeCommand, int32_t spineCommand)
{
    choose(r, kGroupVertexShape, vertexCommand);
    choose(r, kGroupEdgeShape, edgeCommand);
    NsRenderOptions* o = ns_render_options();
    if (o->spine_shape != uint32_t(spineCommand)) {
        check(r, int32_t(o->spine_shape), false);
        o->spine_shape = uint32_t(spineCommand);
        check(r, spineCommand, true);
    }
    applied();
    mainRedrawAll(r);
}

void nsRestoreOptionMarks(tagMainWindow& r)
{
    syncCpuRegister();
    const OptionValues& v = values();
    for (const auto& [command, on] : v.flags)
        check(r, command, on != 0);
    for (int g = 0; g < kGroupCount; ++g)
        check(r, v.groups[size_t(g)], true);
    check(r, v.lineSize, true);
    if (v.projectionKind < 3)
        check(r, int32_t(40140 + v.projectionKind), true);
}
