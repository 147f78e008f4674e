#include "lib/QvNeuron/ns/src/gui/nssettingsdialog.h"

#include "lib/QvNeuron/ns/src/image/nspixels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

std::string settingsText(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string settingsCount(uint64_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(value));
    return text;
}

// Texts that are not numbers read as 0.
double settingsNumber(const std::string& text) { return std::atof(text.c_str()); }

bool settingsDiffer(double a, double b) { return std::fabs(a - b) > 1e-5; }

using P = SettingsPage;

} // namespace

NsSettings& settingsDialogWorkingCopy()
{
    static NsSettings working{};
    return working;
}

bool settingsNeuritesDiffer(const NsSettings& a, const NsSettings& b)
{
    return settingsDiffer(a.neurite.attachment_ratio, b.neurite.attachment_ratio) ||
           settingsDiffer(a.neurite.min_length, b.neurite.min_length) ||
           settingsDiffer(a.neurite.vertex_radius_scalar, b.neurite.vertex_radius_scalar) ||
           a.neurite.realign_junctions != b.neurite.realign_junctions;
}

SettingsDialog::SettingsDialog(SettingsDialogContext context, SettingsControls& controls, NsSettings* working,
                               NsSettings* applied)
    : context_(std::move(context)), c_(controls), s_(working), applied_(applied)
{
}

uint32_t SettingsDialog::pixelType() const
{
    return context_.ws ? ns_image_pixel_type(workspaceVolume(context_.ws)) : uint32_t(NS_PIXEL_LUM_U8);
}

uint64_t SettingsDialog::sliceCount() const { return context_.ws ? ns_image_length(workspaceVolume(context_.ws)) : 1; }

void SettingsDialog::open()
{
    initVolume();
    initThreshold();
    initNeurites();
    initSpines();
}

void SettingsDialog::initVolume()
{
    if (sliceCount() == 1) {
        NsVector3f size = s_->voxel_info.size;
        size.z = 1.0f;
        ns_voxel_info_construct(&s_->voxel_info, &size);
    }
    c_.setText(P::Volume, 1011, settingsText("%.3f", s_->voxel_info.size.x));
    c_.setText(P::Volume, 1012, settingsText("%.3f", s_->voxel_info.size.y));
    c_.setText(P::Volume, 1013, settingsText("%.3f", s_->voxel_info.size.z));
    c_.setItems(P::Volume, 1158, {ns_settings_volume_labeling_type_name(0), ns_settings_volume_labeling_type_name(1)},
                s_->volume.labeling_type ? 1 : 0);
    std::vector<std::string> smear;
    for (int32_t t = 0; t < 4; ++t) {
        char item[64];
        std::snprintf(item, sizeof item, "%s (%.1fx)", ns_settings_residual_smear_type_name(t),
                      double(ns_settings_residual_smear_factor(t)));
        smear.push_back(item);
    }
    c_.setItems(P::Volume, 1159, smear, std::clamp(s_->volume.residual_smear_type, 0, 3));
}

void SettingsDialog::readVolume()
{
    auto corrected = [](double v) { return std::fabs(v) <= 0.00001 ? 0.1 : v; };
    const double x = corrected(settingsNumber(c_.text(P::Volume, 1011)));
    const double y = corrected(settingsNumber(c_.text(P::Volume, 1012)));
    const double z = sliceCount() > 1 ? corrected(settingsNumber(c_.text(P::Volume, 1013))) : x;
    const NsVector3f size{float(x), float(y), float(z)};
    // Negative or infinite sizes are refused: the settings keep the sizes they had.
    ns_voxel_info_construct(&s_->voxel_info, &size);
    s_->volume.labeling_type = c_.selectedIndex(P::Volume, 1158) > 0 ? 1 : 0;
    s_->volume.residual_smear_type = std::clamp(c_.selectedIndex(P::Volume, 1159), 0, 3);
}

void SettingsDialog::initThreshold()
{
    c_.setText(P::Threshold, 1099,
               settingsText("%.3f", double(ns_pixel_convert_intensity(pixelType(), NS_PIXEL_LUM_U8, s_->threshold.fixed_value))));
    c_.setText(P::Threshold, 1100, settingsText("%.1f", (1.0 - double(s_->threshold.multiplier)) * 100.0));
    c_.setChecked(P::Threshold, 1117, s_->neurite.use_random_sampling != 0);
    const bool fixed = s_->threshold.use_fixed != 0;
    c_.setChecked(P::Threshold, 1101, fixed);
    c_.setChecked(P::Threshold, 1098, !fixed);
    c_.setEnabled(P::Threshold, 1099, fixed);
    c_.setEnabled(P::Threshold, 1117, !fixed);
}

void SettingsDialog::readThreshold()
{
    s_->neurite.use_random_sampling = c_.checked(P::Threshold, 1117) ? 1 : 0;
    s_->threshold.use_fixed = c_.checked(P::Threshold, 1101) ? 1 : 0;
    if (s_->threshold.use_fixed) {
        const double v = std::clamp(settingsNumber(c_.text(P::Threshold, 1099)), 0.0, 255.0);
        s_->threshold.fixed_value = ns_pixel_convert_intensity(NS_PIXEL_LUM_U8, pixelType(), float(v));
    }
    s_->threshold.multiplier = float(settingsNumber(c_.text(P::Threshold, 1100)) / -100.0 + 1.0);
}

void SettingsDialog::initNeurites()
{
    c_.setText(P::Neurites, 1021, settingsText("%.3f", s_->neurite.attachment_ratio));
    c_.setText(P::Neurites, 1022, settingsText("%.3f", s_->neurite.min_length));
    c_.setText(P::Neurites, 1023, settingsText("%.1f", s_->neurite.vertex_radius_scalar));
    c_.setChecked(P::Neurites, 1118, s_->neurite.realign_junctions != 0);
}

void SettingsDialog::readNeurites()
{
    s_->neurite.attachment_ratio = float(settingsNumber(c_.text(P::Neurites, 1021)));
    s_->neurite.min_length = float(settingsNumber(c_.text(P::Neurites, 1022)));
    s_->neurite.vertex_radius_scalar = float(settingsNumber(c_.text(P::Neurites, 1023)));
    s_->neurite.realign_junctions = c_.checked(P::Neurites, 1118) ? 1 : 0;
}

void SettingsDialog::initSpines()
{
    c_.setText(P::Spines, 1014, settingsText("%.3f", s_->spine.max_voxel_distance));
    c_.setText(P::Spines, 1015, settingsText("%.3f", s_->spine.max_layer_spread));
    c_.setText(P::Spines, 1016, settingsText("%.3f", s_->spine.elim_height));
    c_.setText(P::Spines, 1110, settingsCount(s_->spines.min_attached_voxels));
    c_.setText(P::Spines, 1111, settingsCount(s_->spines.min_detached_voxels));
    c_.setText(P::Spines, 1112, settingsText("%.3f", s_->spines.z_spread_divisor));
    c_.setChecked(P::Spines, 1117, s_->spines.z_spread_automated != 0);
    c_.setEnabled(P::Spines, 1112, s_->spines.z_spread_automated == 0);
}

void SettingsDialog::readSpines()
{
    s_->spine.max_voxel_distance = float(settingsNumber(c_.text(P::Spines, 1014)));
    s_->spine.max_layer_spread = float(settingsNumber(c_.text(P::Spines, 1015)));
    s_->spine.elim_height = float(settingsNumber(c_.text(P::Spines, 1016)));
    s_->spines.z_spread_divisor = float(settingsNumber(c_.text(P::Spines, 1112)));
    // Read as signed 32-bit numbers and widened with their sign, as the stored counts expect.
    s_->spines.min_attached_voxels = uint64_t(int64_t(int32_t(std::atol(c_.text(P::Spines, 1110).c_str()))));
    s_->spines.min_detached_voxels = uint64_t(int64_t(int32_t(std::atol(c_.text(P::Spines, 1111).c_str()))));
    s_->spines.z_spread_automated = c_.checked(P::Spines, 1117) ? 1 : 0;
}

void SettingsDialog::command(SettingsPage page, int tag)
{
    if (page == P::Defaults && tag == 1091) {
        const NsPoint3s seed = s_->neurite.seed;
        ns_settings_init(s_);
        s_->neurite.seed = seed;
        s_->threshold.fixed_value = ns_pixel_convert_intensity(NS_PIXEL_LUM_U8, pixelType(), s_->threshold.fixed_value);
        open();
        return;
    }
    if (page == P::Defaults && tag == 1090) {
        // The pages' values as they stand now.
        readVolume();
        readThreshold();
        readNeurites();
        readSpines();
        NsSettings defaults = *s_;
        defaults.neurite.seed = NsPoint3s{};
        const NsError e = context_.configPath.empty()
                              ? NsError(0)
                              : ns_settings_write(context_.configPath.c_str(), "settings", &defaults);
        if (ns_error_is_failure(e) && context_.alert)
            context_.alert("The configuration file \"" + context_.configPath + "\" could not be written.");
        ns_settings_set_defaults(&defaults);
        return;
    }
    if (page == P::Threshold && tag == 1098 && c_.checked(P::Threshold, 1098)) {
        c_.setChecked(P::Threshold, 1101, false);
        c_.setEnabled(P::Threshold, 1099, false);
        c_.setEnabled(P::Threshold, 1117, true);
    } else if (page == P::Threshold && tag == 1101 && c_.checked(P::Threshold, 1101)) {
        c_.setChecked(P::Threshold, 1098, false);
        c_.setEnabled(P::Threshold, 1099, true);
        c_.setEnabled(P::Threshold, 1117, false);
    } else if (page == P::Neurites && tag == 1084) {
        readNeurites();
        if (!settingsNeuritesDiffer(*s_, *applied_))
            return;
        if (context_.refilter) {
            const NsError e = context_.refilter(s_);
            if (ns_error_is_failure(e) && context_.alert)
                context_.alert(ns_error_code_to_string(e));
        }
        *applied_ = *s_;
        if (context_.redrawAll)
            context_.redrawAll();
    } else if (page == P::Spines && tag == 1117) {
        c_.setEnabled(P::Spines, 1112, !c_.checked(P::Spines, 1117));
    }
}

void SettingsDialog::finish(int code)
{
    readVolume();
    readThreshold();
    readNeurites();
    readSpines();
    if (code == 1 && context_.saveImageSettings) {
        const NsError e = context_.saveImageSettings(s_);
        if (ns_error_is_failure(e) && context_.alert)
            context_.alert(std::string("The settings could not be stored: ") + ns_error_code_to_string(e));
    }
}

void runSettingsCommand(SettingsCommandContext& c)
{
    _WorkspaceResource* ws = c.dialog.ws;
    if (!ws || !c.runDialog)
        return;
    NsSettings* settings = workspaceSettings(ws);
    NsSettings& working = settingsDialogWorkingCopy();
    working = *settings;
    NsSettings before = *settings;
    const int result = c.runDialog(c.dialog, &working, &before);
    if (result == 1) {
        *settings = working;
        if (c.resetGrid)
            c.resetGrid();
    }
    // The model follows the settings it was last built with: an Apply that was cancelled is
    // taken back here, an Apply kept needs nothing more.
    if (settingsNeuritesDiffer(*settings, before) && c.refilterAndStore) {
        const NsError e = c.refilterAndStore(settings);
        if (ns_error_is_failure(e) && c.dialog.alert)
            c.dialog.alert(std::string("The neurites could not be rebuilt with the new settings: ") +
                           ns_error_code_to_string(e));
    }
    if (c.dialog.redrawAll)
        c.dialog.redrawAll();
}
