#include "lib/QvNeuron/ns/src/gui/nsmodeledit.h"

#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsmessages.h"
#include "lib/QvNeuron/ns/src/gui/nsmodelfiles.h"
#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/image/nssampler.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-filter.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-origins.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-passes.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-select.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-edit.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines.h"
#include "lib/QvNeuron/ns/src/model/nssampler-model.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nslist.h"

#include <QFile>

#include <climits>
#include <cstdlib>

namespace {

NsModel* currentModel(tagMainWindow& r) { return r.workspace ? workspaceModel(r.workspace) : nullptr; }

// Questions of the delete commands: true only for Yes.
bool askYes(tagMainWindow& r, const char* text)
{
    return nsRecordMessage(r, QString::fromUtf8(text), nsMb::YesNo | kNsMbIconInformation) == nsMb::IdYes;
}

// An edit of the filtered model that lists the automatic iterations it touched; those components
// leave the raw model afterwards.
template <typename Edit>
void editFiltered(tagMainWindow& r, Edit edit)
{
    NsList iterations;
    ns_list_construct(&iterations, nullptr);
    edit(workspaceFilteredModel(r.workspace), &iterations);
    ns_model_remove_auto_iterations(workspaceRawModel(r.workspace), &iterations);
    ns_list_destruct(&iterations);
}

void clearSpines(tagMainWindow& r) { ns_model_clear_spines(currentModel(r), nullptr, nullptr); }

void clearSamples(tagMainWindow& r)
{
    ns_sampler_clear(workspaceSampler(r.workspace));
    mainShowMeasurement(r, workspaceSampler(r.workspace));
}

SetOrderDialog& setOrderDialogSlot()
{
    static SetOrderDialog dialog;
    return dialog;
}

// The radius the keys never go below: a hundredth of the smallest voxel size.
float minimumRadius(tagMainWindow& r) { return workspaceVoxelInfo(r.workspace)->one_hundredth_min_size; }

uint64_t originCount(NsModel* model) { return model->origins.size(); }

} // namespace

int32_t nsMouseMode(tagMainWindow& r)
{
    if (r.host.displayMouseMode) {
        const int32_t mode = r.host.displayMouseMode();
        if (mode >= 0)
            return mode;
    }
    return r.tool;
}

// ---- deleting and converting -----------------------------------------------------------------

void cmdDeleteNeurites(tagMainWindow& r)
{
    if (!r.workspace || !askYes(r, "Are you sure you want to delete the neurites?"))
        return;
    workspaceClearModels(r.workspace);
    nsRefresh(r);
}

void cmdDeleteSpines(tagMainWindow& r)
{
    if (!r.workspace || !askYes(r, "Are you sure you want to delete the spines?"))
        return;
    clearSpines(r);
    nsRefresh(r);
}

void cmdDeleteModel(tagMainWindow& r)
{
    if (!r.workspace || !askYes(r, "Are you sure you want to delete the model?"))
        return;
    workspaceClearModels(r.workspace);
    clearSpines(r);
    nsRefresh(r);
}

void cmdDeleteMeasurements(tagMainWindow& r)
{
    if (!r.workspace)
        return;
    clearSamples(r);
    nsRefresh(r);
}

void cmdDeleteEverything(tagMainWindow& r)
{
    if (!r.workspace || !askYes(r, "Are you sure you want to delete everything?"))
        return;
    workspaceClearModels(r.workspace);
    clearSpines(r);
    clearSamples(r);
    nsRefresh(r);
}

void cmdDeleteSelection(tagMainWindow& r)
{
    if (!r.workspace)
        return;
    switch (nsMouseMode(r)) {
    case kToolNeurite:
        editFiltered(r, [](NsModel* m, NsList* it) { ns_model_delete_selected(m, it); });
        nsRefresh(r);
        break;
    case kToolSpine:
        ns_model_remove_selected_spines(currentModel(r));
        nsRefresh(r);
        break;
    case kToolMeasure:
        ns_sampler_remove_selected(workspaceSampler(r.workspace));
        nsRefresh(r);
        mainShowMeasurement(r, workspaceSampler(r.workspace));
        break;
    default: break;
    }
}

void cmdSelectAllOrNone(tagMainWindow& r, bool select)
{
    if (!r.workspace)
        return;
    NsModel* model = currentModel(r);
    if (select) {
        switch (nsMouseMode(r)) {
        case kToolNeurite: ns_model_select_all(model, true); break;
        case kToolSpine: ns_model_select_all_spines(model, 1); break;
        case kToolMeasure: ns_sampler_select_all(workspaceSampler(r.workspace), true); break;
        default: return;
        }
    } else {
        ns_sampler_select_all(workspaceSampler(r.workspace), false);
        ns_model_select_all_spines(model, 0);
        ns_model_select_all(model, false);
    }
    nsRefresh(r);
}

void mainTracerPathToModel(tagMainWindow& r)
{
    if (!r.workspace)
        return;
    NsSampler* sampler = workspaceSampler(r.workspace);
    if (ns_sampler_size(sampler) == 0)
        return;
    NsModel* filtered = workspaceFilteredModel(r.workspace);
    NsModel path;
    if (ns_error_is_failure(ns_sampler_to_model(sampler, &path)))
        return;
    ns_model_set_edited_all(&path, false);
    ns_model_filter_discretize(&path, workspaceSettings(r.workspace), nullptr);
    ns_model_set_edited_all(&path, true);
    ns_model_select_all(&path, true);

    NsModelVertex* selected = nullptr;
    const bool oneSelected = ns_model_get_selected(filtered, &selected, 1);
    ns_model_select_all(filtered, false);
    bool hasOrigin = false;
    float originAt[3] = {0, 0, 0};
    if (!path.origins.empty()) {
        hasOrigin = true;
        for (int i = 0; i < 3; ++i)
            originAt[i] = path.origins.front()->position[i];
    }

    NsList iterations;
    ns_list_construct(&iterations, nullptr);
    ns_model_join(filtered, &path, &iterations);
    if (oneSelected && selected && ns_list_size(&iterations) == 0 && hasOrigin) {
        ns_model_label_conn_comps(filtered);
        NsModelVertex* start = ns_model_find_vertex_by_position(filtered, originAt);
        if (start && start->conn_comp != selected->conn_comp && !ns_model_vertex_find_edge(start, selected) &&
            !ns_error_is_failure(ns_model_vertex_add_edge(start, selected, nullptr, nullptr)))
            ns_model_merge_origins(filtered, start, selected);
    }
    ns_model_number_components(filtered);
    ns_model_remove_auto_iterations(workspaceRawModel(r.workspace), &iterations);
    ns_list_destruct(&iterations);
    clearSamples(r);
    nsRefresh(r);
}

// ---- selecting, hiding and editing -------------------------------------------------------------

namespace {

// A command on the current model, then the redraw.
template <typename Op>
void onCurrent(tagMainWindow& r, Op op)
{
    if (NsModel* m = currentModel(r)) {
        op(m);
        nsRefresh(r);
    }
}

} // namespace

void cmdSelectVerticesByType(tagMainWindow& r, uint32_t type)
{
    onCurrent(r, [type](NsModel* m) { ns_model_select_by_type(m, type); });
}

void cmdSelectVerticesByFunction(tagMainWindow& r, uint32_t function)
{
    onCurrent(r, [function](NsModel* m) { ns_model_select_by_function(m, function); });
}

void cmdSelectSpinesByType(tagMainWindow& r, uint32_t type)
{
    onCurrent(r, [type](NsModel* m) { ns_model_select_spines_by_type(m, type); });
}

void cmdSelectSpineStems(tagMainWindow& r)
{
    const QByteArray config = QFile::encodeName(mainTracerState().configPath);
    onCurrent(r, [&](NsModel* m) { ns_model_spines_merge(m, config.constData()); });
}

void cmdSelectInvalidSaSpines(tagMainWindow& r)
{
    onCurrent(r, [](NsModel* m) { ns_model_select_bad_surface_spines(m); });
}

void cmdSelectConnected(tagMainWindow& r)
{
    onCurrent(r, [](NsModel* m) { ns_model_select_components(m); });
}

void cmdSelectSubTrees(tagMainWindow& r)
{
    onCurrent(r, [](NsModel* m) { ns_model_select_branches(m); });
}

void cmdSelectPaths(tagMainWindow& r)
{
    onCurrent(r, [](NsModel* m) { ns_model_select_paths(m); });
}

void cmdHideSelected(tagMainWindow& r)
{
    const int32_t mode = nsMouseMode(r);
    onCurrent(r, [mode](NsModel* m) {
        if (mode == kToolNeurite)
            ns_model_hide_selected(m, true);
        else if (mode == kToolSpine)
            ns_model_hide_selected_spines(m, 1);
    });
}

void cmdUnhideAll(tagMainWindow& r)
{
    const int32_t mode = nsMouseMode(r);
    onCurrent(r, [mode](NsModel* m) {
        if (mode == kToolNeurite)
            ns_model_set_hidden_all(m, false);
        else if (mode == kToolSpine)
            ns_model_hide_all_spines(m, 0);
    });
}

void cmdTransposeChildren(tagMainWindow& r)
{
    onCurrent(r, [](NsModel* m) { ns_model_reverse_selected_children(m); });
}

void cmdLabelEdgeOrder(tagMainWindow& r, uint32_t kind)
{
    onCurrent(r, [kind](NsModel* m) { ns_model_label_edges(m, kind); });
}

void cmdLabelSections(tagMainWindow& r, uint32_t kind)
{
    onCurrent(r, [kind](NsModel* m) { ns_model_section(m, kind, nullptr); });
}

void cmdJoinOrUnjoin(tagMainWindow& r)
{
    const int32_t mode = nsMouseMode(r);
    if (!r.workspace || (mode != kToolNeurite && mode != kToolMagnet))
        return;
    editFiltered(r, [](NsModel* m, NsList* it) { ns_model_toggle_selected_edge(m, it); });
    nsRefresh(r);
}

void cmdSetSelectedAsOrigin(tagMainWindow& r)
{
    if (!r.workspace)
        return;
    editFiltered(r, [](NsModel* m, NsList* it) { ns_model_selected_to_origin(m, it); });
    nsRefresh(r);
}

SetOrderState& setOrderState()
{
    static SetOrderState state;
    return state;
}

void nsSetOrderDialog(SetOrderDialog dialog) { setOrderDialogSlot() = std::move(dialog); }

uint16_t setOrderValueOf(const QString& text)
{
    // atoi's reading (leading blanks, a sign, digits up to the first other character), held to
    // the int range where atoi itself would overflow.
    const QByteArray bytes = text.left(63).toLatin1();
    const long long parsed = std::strtoll(bytes.constData(), nullptr, 10);
    const int value = int(std::clamp<long long>(parsed, INT_MIN, INT_MAX));
    const uint64_t widened = uint64_t(int64_t(value));
    return widened >= 65536 ? uint16_t(65535) : uint16_t(widened);
}

void cmdSetOrderDialog(tagMainWindow& r)
{
    if (!r.workspace || !setOrderDialogSlot())
        return;
    NsModel* filtered = workspaceFilteredModel(r.workspace);
    SetOrderState& s = setOrderState();
    uint16_t highest = 0;
    ns_model_selected_max_order(filtered, &highest);
    s.order = highest;
    s.checkBox = true;
    QString text = QString::number(qulonglong(s.order));
    bool box = s.checkBox;
    if (!setOrderDialogSlot()(nsRecordWindow(r), &box, &text))
        return;
    s.checkBox = box;
    const uint16_t order = setOrderValueOf(text);
    s.order = order;
    ns_model_set_selected_order(filtered, order);
    nsRefresh(r);
}

void cmdAddSpinesToClassifier(tagMainWindow& r)
{
    NsSpinesClassifier* classifier = ns_spines_classifier_current();
    NsModel* model = currentModel(r);
    if (!classifier || !model)
        return;
    if (ns_model_any_selected_auto_invalid(model)) {
        nsRecordMessage(r,
                        QStringLiteral("You must set the class for all selected spines before\nadding them as "
                                       "examples in the current classifier."),
                        nsMb::Ok | nsMb::IconWarning);
        return;
    }
    // A classifier whose held samples are of other lengths (one read from a file whose samples
    // name more classes than its list) takes none: the user is told, as for a failed model write.
    const NsError e = ns_model_spines_add_training_samples(model, classifier);
    if (ns_error_is_failure(e))
        nsRecordMessage(r, QString::fromUtf8(ns_error_code_to_string(e)), nsMb::Ok | nsMb::IconCritical);
}

void cmdStartShollAnalysis(tagMainWindow& r)
{
    NsModel* model = currentModel(r);
    if (!model)
        return;
    const uint64_t origins = originCount(model);
    if (origins == 1) {
        workspaceRunSholl(nsRecordWindow(r), r.workspace);
    } else if (origins == 0) {
        nsRecordMessage(r, QStringLiteral("No model origin detected. You must create a\nmodel before running Sholl Analysis."),
                        nsMb::Ok | nsMb::IconCritical);
    } else {
        nsRecordMessage(r,
                        QStringLiteral("Multiple origins detected. There must be only\none model origin to run a Sholl "
                                       "Analysis."),
                        nsMb::Ok | nsMb::IconCritical);
    }
}

void cmdScaleSelectedRadii(tagMainWindow& r, bool up)
{
    if (!r.workspace)
        return;
    const float minimum = minimumRadius(r);
    editFiltered(r, [&](NsModel* m, NsList* it) { ns_model_scale_selected_radii(m, it, up ? 105.0f : 95.0f, minimum); });
    nsRefresh(r);
}

void cmdScaleSelectedSpineHeads(tagMainWindow& r, bool up)
{
    if (!r.workspace)
        return;
    const float minimum = minimumRadius(r);
    onCurrent(r, [&](NsModel* m) { ns_model_scale_selected_head_diameters(m, up ? 105.0f : 95.0f, minimum); });
}

bool cmdArrowKey(tagMainWindow& r, bool up)
{
    switch (nsMouseMode(r)) {
    case kToolNeurite:
    case kToolMagnet: cmdScaleSelectedRadii(r, up); return true;
    case kToolSpine: cmdScaleSelectedSpineHeads(r, up); return true;
    default: return false;
    }
}
