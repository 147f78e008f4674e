#include "lib/QvNeuron/ns/src/gui/nstracingjobs.h"

#include "lib/QvNeuron/ns/src/gui/nsworkspacefilters.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-graft.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-attach.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-classify.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-detect.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-spines-manual.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-thresholds.h"
#include "lib/QvNeuron/ns/src/model/nsmodel-zspread.h"
#include "lib/QvNeuron/ns/src/model/nssampler-model.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"
#include "lib/QvNeuron/ns/src/std/nsconfigdb.h"

#include <chrono>
#include <filesystem>

namespace {

std::atomic<bool> gGraftingRunning{false};

struct TracingJob {
    _WorkspaceResource* ws = nullptr;
    int kind = 0;
    NsPoint3f a{}, b{};
    std::atomic<bool>* pending = nullptr;
    bool withSomaDistance = false;
    bool ran = false;   // the Sholl analysis ran (its parameter file could be read)
};

enum { kGraft = 1, kNeuriteTracer, kAttachments, kSelectSpines, kSwcPositions, kZSpread, kClassifier, kSholl, kSpines, kManualSpines };

std::atomic<bool> gSpinesRunning{false};
std::atomic<NsError> gSpinesError{0};

void redrawAll(_WorkspaceResource* ws)
{
    const WorkspaceHooks hooks = workspaceHooks();
    if (hooks.redrawAll)
        hooks.redrawAll(ws);
}

uint32_t failJob(GuiProgressJob* record)
{
    guiSetGlobalError(GUI_ERROR_NOMEM);
    guiProgressJobExit(record, 1);
    return 1;
}

void graftJob(GuiProgressJob* record, _WorkspaceResource* ws, NsProgress* progress)
{
    const NsSettings* settings = &ws->settings;
    tracingLogGraftSettings(settings);
    const NsPoint3s& seed = settings->neurite.seed;
    const NsBox3s& roi = ws->roi;
    if (seed.x < roi.c1.x || seed.x > roi.c2.x || seed.y < roi.c1.y || seed.y > roi.c2.y || seed.z < roi.c1.z ||
        seed.z > roi.c2.z) {
        ns_println("The SEED is outside of the R.O.I. Cant graft!");
        guiProgressJobExit(record, 0);
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    gGraftingRunning = true;
    ws->grafting = true;
    ns_println("min confidence = %f", double(TRACING_MIN_CONFIDENCE));
    ns_println("update rate    = %f", double(TRACING_UPDATE_RATE));
    tracingReadGraftingParams(ws);
    ns_println("ABOUT TO GRAFT!!!");
    NsGraftArgs args;
    args.filtered = ws->filteredModel;
    args.settings = settings;
    args.image = &ws->volume;
    args.roi = roi;
    args.use_proj_xy = tracingOptions().useProjectionXY.load();
    args.proj_xy = &ws->projection[0];
    args.first_threshold = ws->thresholdLow;
    args.first_contrast = ws->thresholdHigh;
    args.average_intensity = ws->averageIntensity.load();
    args.min_confidence = TRACING_MIN_CONFIDENCE;
    args.update_rate = TRACING_UPDATE_RATE;
    args.use_2d_sampling = ws->grafting2d;
    args.aabbox_scalar = ws->graftingAabboxScalar;
    args.min_window = ws->graftingMinWindow;
    args.progress = progress;
    args.render = workspaceRedrawCallback;
    args.render_user = ws;
    args.labeling_type = tracingOptions().labeling.load() ? settings->volume.labeling_type : 0;
    args.residual_smear_type = settings->volume.residual_smear_type;
    int32_t didRun = 0;
    const NsError e = ns_model_graft(ws->rawModel, &args, &didRun);
    ws->grafting = false;
    gGraftingRunning = false;
    if (ns_error_is_failure(e)) {
        failJob(record);
        return;
    }
    ns_println("time to build/radii = %f seconds.",
               std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (didRun) {
        if (ns_error_is_failure(workspaceBuildFilteredModel(ws, settings, progress, false))) {
            failJob(record);
            return;
        }
    } else {
        ns_println("GRAFTING NEVER RAN!!!");
    }
    guiProgressJobExit(record, 0);
}

void neuriteTracerJob(GuiProgressJob* record, TracingJob* j, NsProgress* progress)
{
    _WorkspaceResource* ws = j->ws;
    if (j->pending)
        j->pending->store(false);
    if (ns_progress_cancelled(progress)) {
        guiProgressJobExit(record, 0);
        return;
    }
    static const char* title = nullptr;
    guiCurrentJobSetTitleAndKeep(&title, "Running neurite tracer...");
    ns_println("%s", "");
    TracingOptions& o = tracingOptions();
    ns_println("jitter=%d,%d,%d", o.jitterX.load(), o.jitterY.load(), o.jitterZ.load());
    tracingReadGraftingParams(ws);
    NsSamplerTraceSettings s{};
    s.do_3d_radii = o.do3dRadii.load();
    s.kernel_type = o.kernelType.load();
    s.interp_type = o.interpType.load();
    s.average_intensity = ws->averageIntensity.load();
    s.jitter = {int16_t(o.jitterX.load()), int16_t(o.jitterY.load()), int16_t(o.jitterZ.load())};
    s.use_2d_sampling = ws->grafting2d ? 1 : 0;
    s.aabbox_scalar = ws->graftingAabboxScalar;
    s.min_window = ws->graftingMinWindow;
    s.use_fixed_threshold = ws->settings.threshold.use_fixed;
    s.threshold_value = ws->settings.threshold.fixed_value;
    uint64_t created = 0;
    const NsError e = ns_sampler_trace(&ws->sampler, ns_sampler_last(&ws->sampler), &j->a, &j->b, ws->filteredModel, &ws->volume,
                                       &ws->roi, &ws->settings.voxel_info, &s, &created, workspaceRedrawCallback, ws, progress);
    if (ns_error_is_failure(e)) {
        failJob(record);
        return;
    }
    const WorkspaceHooks hooks = workspaceHooks();
    if (hooks.modelChanged)
        hooks.modelChanged(ws);
    guiProgressJobExit(record, 0);
    redrawAll(ws);
}

void shollJob(GuiProgressJob* record, TracingJob* j, NsProgress* progress)
{
    _WorkspaceResource* ws = j->ws;
    const std::string path = workspaceParameterFile();
    NsConfigDb db;
    if (path.empty() || ns_error_is_failure(ns_config_db_construct(&db))) {
        guiProgressJobExit(record, 0);
        return;
    }
    if (ns_error_is_failure(ns_config_db_read(&db, path.c_str(), nullptr))) {
        ns_config_db_destruct(&db);
        guiProgressJobExit(record, 0);   // without its file the analysis does nothing
        return;
    }
    auto value = [&](const char* key, double fallback) {
        return ns_config_db_has_key(&db, "sholl", key) ? ns_config_db_get_double(&db, "sholl", key) : fallback;
    };
    const double minRadius = value("min_radius", 0.0), maxRadius = value("max_radius", 500000.0),
                 delta = value("radius_delta", 1.0);
    ns_config_db_destruct(&db);
    ns_println("Sholl Analysis Min Radius   = %f", minRadius);
    ns_println("Sholl Analysis Max Radius   = %f", maxRadius);
    ns_println("Sholl Analysis Radius Delta = %f", delta);
    const NsError e = ns_sholl_analysis_run(&ws->sholl, ws->filteredModel, progress, float(minRadius), float(maxRadius), float(delta));
    j->ran = true;
    if (ns_error_is_failure(e)) {
        failJob(record);
        return;
    }
    guiProgressJobExit(record, 0);
}

void tracingJob(GuiProgressJob* record)
{
    void* a1 = nullptr;
    NsProgress progress;
    guiJobBegin(record, &a1, nullptr, &progress);
    auto* j = static_cast<TracingJob*>(a1);
    _WorkspaceResource* ws = j->ws;
    NsError e = 0;
    switch (j->kind) {
    case kGraft: graftJob(record, ws, &progress); return;
    case kNeuriteTracer: neuriteTracerJob(record, j, &progress); return;
    case kSholl: shollJob(record, j, &progress); return;
    case kSpines: {
        if (ns_progress_cancelled(&progress))
            break;
        ns_progress_set_title(&progress, "Running spine analysis...");
        tracingLogSpineSettings(&ws->settings);
        const std::string params = workspaceParameterFile();
        const TracingOptions& o = tracingOptions();
        // Spines are drawn as they are found; "do_file" profiles go beside the configuration file,
        // in the tracer's data folder.
        const std::string profiles = params.empty() ? std::string() : std::filesystem::path(params).parent_path().string();
        e = ns_model_spines_analyze(ws->filteredModel, &ws->settings, &ws->volume, &ws->roi, o.spineInterpType.load(),
                                    ws->grafting2d, workspaceAverageIntensity(ws), o.spineKernelType.load(), &progress,
                                    workspaceRedrawCallback, ws, o.keepSpineVoxels.load(), params.empty() ? nullptr : params.c_str(),
                                    ws->settings.volume.residual_smear_type, profiles.empty() ? nullptr : profiles.c_str());
        // Without the spine constants the detection said so and ran not at all: no failure of
        // memory to report after that message.
        if (ns_error_code(e) == NS_ERROR_NOIMP)
            e = 0;
        if (ns_error_is_failure(e))
            gSpinesError = e;
        break;
    }
    case kManualSpines: {
        const TracingOptions& o = tracingOptions();
        tracingReadGraftingParams(ws);
        NsManualSampling sampling;
        sampling.average_intensity = workspaceAverageIntensity(ws);
        sampling.jitter = {int16_t(o.jitterX.load()), int16_t(o.jitterY.load()), int16_t(o.jitterZ.load())};
        sampling.use_2d_sampling = ws->grafting2d ? 1 : 0;
        sampling.aabbox_scalar = ws->graftingAabboxScalar;
        sampling.min_window = ws->graftingMinWindow;
        e = ns_model_spines_recompute_manual(ws->filteredModel, &ws->settings, &ws->volume, &ws->sampler, &sampling,
                                             o.spineInterpType.load(), o.spineKernelType.load(), &progress);
        break;
    }
    case kAttachments:
        e = ns_model_spines_recompute_attachments(ws->filteredModel, &ws->settings, &progress);
        break;
    case kSelectSpines:
        e = ns_model_spines_select_on_selected_vertices(ws->filteredModel, &ws->settings, &progress);
        break;
    case kSwcPositions:
        e = ns_model_spines_set_swc_positions(ws->filteredModel, &ws->settings, j->withSomaDistance, &progress);
        guiProgressJobExit(record, ns_error_is_failure(e) ? failJob(record) : 0);
        return;
    case kZSpread: {
        tracingReadGraftingParams(ws);
        float divisor = ws->settings.spines.z_spread_divisor;
        e = ns_model_compute_z_spread_divisor(ws->filteredModel, &ws->settings, &ws->volume, &ws->roi, ws->grafting2d,
                                              ws->graftingMinWindow, &divisor, &progress, ws->graftingAabboxScalar);
        if (!ns_error_is_failure(e))
            ws->settings.spines.z_spread_divisor = divisor;
        guiProgressJobExit(record, ns_error_is_failure(e) ? failJob(record) : 0);
        return;
    }
    case kClassifier: {
        ns_progress_set_title(&progress, "Running Artifical Neural Network Classifier...");
        if (NsSpinesClassifier* c = ns_spines_classifier_current())
            e = ns_model_spines_classify(ws->filteredModel, c, &progress);
        break;
    }
    default: break;
    }
    if (ns_error_is_failure(e)) {
        failJob(record);
        return;
    }
    guiProgressJobExit(record, 0);
    redrawAll(ws);
}

uint32_t runTracing(GuiWindow window, TracingJob& j, uint32_t* statusOut = nullptr)
{
    if (!j.ws)
        return 0;
    return guiRunJob(window, tracingJob, &j, statusOut);
}

uint32_t runTracingKind(GuiWindow window, _WorkspaceResource* ws, int kind)
{
    TracingJob j;
    j.ws = ws;
    j.kind = kind;
    return runTracing(window, j);
}

}   // namespace

TracingOptions& tracingOptions()
{
    static TracingOptions options;
    return options;
}

bool tracingGraftingRunning() { return gGraftingRunning.load(); }

namespace {

// The first lines of both settings blocks.
void logVoxelSizes(const NsSettings* s)
{
    ns_println("settings.voxel_info.size_x = %f", double(s->voxel_info.size.x));
    ns_println("settings.voxel_info.size_y = %f", double(s->voxel_info.size.y));
    ns_println("settings.voxel_info.size_z = %f", double(s->voxel_info.size.z));
}

}   // namespace

void tracingLogGraftSettings(const NsSettings* s)
{
    ns_println("%s", "");
    logVoxelSizes(s);
    ns_println("settings.neurite.attachment_ratio = %f", double(s->neurite.attachment_ratio));
    ns_println("settings.neurite.min_length = %f", double(s->neurite.min_length));
    ns_println("settings.neurite.use_random_sampling = %d", s->neurite.use_random_sampling);
    ns_println("settings.neurite.realign_junctions = %d", s->neurite.realign_junctions);
    ns_println("settings.neurite.labeling_type = %d", s->neurite.labeling_type);
    ns_println("settings.neurite.do_3d_radii = %d", s->neurite.do_3d_radii);
    ns_println("settings.neurite.origin_radius_scalar = %f", double(s->neurite.origin_radius_scalar));
    ns_println("settings.neurite.vertex_radius_scalar = %f", double(s->neurite.vertex_radius_scalar));
    ns_println("settings.neurite.smooth_count = %d", int(s->neurite.smooth_count));
    ns_println("settings.neurite.seed = %d, %d, %d", s->neurite.seed.x, s->neurite.seed.y, s->neurite.seed.z);
    ns_println("settings.threshold.use_fixed = %d", s->threshold.use_fixed);
    ns_println("settings.threshold.fixed_value = %f", double(s->threshold.fixed_value));
    const char* labeling = ns_settings_volume_labeling_type_name(s->volume.labeling_type);
    const char* smear = ns_settings_residual_smear_type_name(s->volume.residual_smear_type);
    ns_println("settings.volume.labeling_type = \"%s\"", labeling ? labeling : "");
    ns_println("settings.volume.residual_smear_type = \"%s\"", smear ? smear : "");
    ns_println("%s", "");
}

void tracingLogSpineSettings(const NsSettings* s)
{
    ns_println("%s", "");
    logVoxelSizes(s);
    ns_println("settings.spine.max_voxel_distance = %f", double(s->spine.max_voxel_distance));
    ns_println("settings.spine.max_layer_spread   = %f", double(s->spine.max_layer_spread));
    ns_println("settings.spine.elim_height        = %f", double(s->spine.elim_height));
    ns_println("settings.spines.min_attached_voxels = %llu", static_cast<unsigned long long>(s->spines.min_attached_voxels));
    ns_println("settings.spines.min_detached_voxels = %llu", static_cast<unsigned long long>(s->spines.min_detached_voxels));
    ns_println("settings.spines.z_spread_divisor    = %f", double(s->spines.z_spread_divisor));
    ns_println("settings.spines.z_spread_automated  = %s", s->spines.z_spread_automated ? "true" : "false");
    ns_println("settings.threshold.multiplier   = %f", double(s->threshold.multiplier));
    ns_println("%s", "");
}

void tracingReadGraftingParams(_WorkspaceResource* ws)
{
    const std::string path = workspaceParameterFile();
    if (path.empty())
        return;
    bool is2d = ws->grafting2d;
    float scalar = ws->graftingAabboxScalar;
    int32_t window = ws->graftingMinWindow;
    if (!ns_error_is_failure(ns_grafting_read_params(path.c_str(), &is2d, &scalar, &window))) {
        ws->grafting2d = is2d;
        ws->graftingAabboxScalar = scalar;
        ws->graftingMinWindow = window;
    }
}

void workspaceRedrawCallback(void* ws) { redrawAll(static_cast<_WorkspaceResource*>(ws)); }

uint32_t workspaceRunGraft(GuiWindow window, _WorkspaceResource* ws) { return runTracingKind(window, ws, kGraft); }

uint32_t workspaceRunNeuriteTracer(GuiWindow window, _WorkspaceResource* ws, const NsPoint3f* pointA, const NsPoint3f* pointB,
                                   std::atomic<bool>* pending)
{
    TracingJob j;
    j.ws = ws;
    j.kind = kNeuriteTracer;
    j.a = *pointA;
    j.b = *pointB;
    j.pending = pending;
    return runTracing(window, j);
}

uint32_t workspaceRunSpineAnalysis(GuiWindow window, _WorkspaceResource* ws)
{
    gSpinesRunning = true;
    gSpinesError = 0;
    const uint32_t status = runTracingKind(window, ws, kSpines);
    gSpinesRunning = false;
    return status;
}

bool tracingSpinesRunning() { return gSpinesRunning.load(); }

NsError tracingSpineAnalysisError() { return gSpinesError.load(); }

uint32_t workspaceRunRecomputeManualSpines(GuiWindow window, _WorkspaceResource* ws) { return runTracingKind(window, ws, kManualSpines); }
uint32_t workspaceRunRecomputeAttachments(GuiWindow window, _WorkspaceResource* ws) { return runTracingKind(window, ws, kAttachments); }
uint32_t workspaceRunSelectSpinesOnVertices(GuiWindow window, _WorkspaceResource* ws) { return runTracingKind(window, ws, kSelectSpines); }

uint32_t workspaceRunSpineSwcPositions(GuiWindow window, _WorkspaceResource* ws, bool withSomaDistance)
{
    TracingJob j;
    j.ws = ws;
    j.kind = kSwcPositions;
    j.withSomaDistance = withSomaDistance;
    return runTracing(window, j);
}

uint32_t workspaceRunZSpread(GuiWindow window, _WorkspaceResource* ws) { return runTracingKind(window, ws, kZSpread); }
uint32_t workspaceRunClassifier(GuiWindow window, _WorkspaceResource* ws) { return runTracingKind(window, ws, kClassifier); }

uint32_t workspaceRunSholl(GuiWindow window, _WorkspaceResource* ws)
{
    TracingJob j;
    j.ws = ws;
    j.kind = kSholl;
    uint32_t status = 0;
    const uint32_t result = runTracing(window, j, &status);
    // Without its parameter file the analysis did not run: the table of an earlier one is not
    // written again as if it were this one's.
    if (!status && result == 0 && j.ran)
        ns_sholl_analysis_write(&ws->sholl);
    const WorkspaceHooks hooks = workspaceHooks();
    if (hooks.redrawDisplay)
        hooks.redrawDisplay(ws);
    return result;
}
