#pragma once
// "Settings...": the tracing settings of the open image edited in a dialog of five pages
// ("volume", "defaults", "threshold", "neurites", "spines"). The pages' logic is display-free: the
// window hands each button or check box to SettingsDialog::command and, when it closes,
// calls finish with its result; the record reads and fills the controls through SettingsControls
// by page and tag (a tag may appear on two pages: 1117 is a check box of the threshold page and
// of the spines page).
//
// runSettingsCommand is the command around the dialog: the working copy in, the result back
// into the workspace, and the filtered model rebuilt when a neurite value changed. Writes that
// fail (the defaults into the configuration file, the settings file) are reported, not dropped.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

inline constexpr int kCmdSettings = 40071;

enum class SettingsPage : int { Volume = 0, Defaults = 1, Threshold = 2, Neurites = 3, Spines = 4 };

class SettingsControls {
public:
    virtual ~SettingsControls() = default;
    virtual void setText(SettingsPage page, int tag, const std::string& text) = 0;
    virtual std::string text(SettingsPage page, int tag) const = 0;
    virtual void setChecked(SettingsPage page, int tag, bool on) = 0;
    virtual bool checked(SettingsPage page, int tag) const = 0;
    virtual void setEnabled(SettingsPage page, int tag, bool on) = 0;
    virtual bool enabled(SettingsPage page, int tag) const = 0;
    virtual void setItems(SettingsPage page, int tag, const std::vector<std::string>& items, int selected) = 0;
    virtual int selectedIndex(SettingsPage page, int tag) const = 0;
};

// What the dialog works on and how it reaches the rest of the tracer.
struct SettingsDialogContext {
    _WorkspaceResource* ws = nullptr;
    // Rebuilds the filtered model with the settings (the neurites page's Apply); the error.
    std::function<NsError(const NsSettings* settings)> refilter;
    std::function<void()> redrawAll;
    // Stores the settings as the open image's; the error.
    std::function<NsError(const NsSettings* settings)> saveImageSettings;
    // The tracer's configuration file, where "save as defaults" writes the group "settings".
    std::string configPath;
    // A stop-style message over the dialog.
    std::function<void(const std::string& text)> alert;
};

class SettingsDialog {
public:
    // working: the dialog's copy; applied: the record of the settings last applied to the model.
    SettingsDialog(SettingsDialogContext context, SettingsControls& controls, NsSettings* working, NsSettings* applied);
    // Fills the pages (volume, defaults, threshold, neurites, spines).
    void open();
    // A button or check box of any page.
    void command(SettingsPage page, int tag);
    // Reads every page back; on 1 stores the settings as the image's.
    void finish(int code);

private:
    void initVolume();
    void initThreshold();
    void initNeurites();
    void initSpines();
    void readVolume();
    void readThreshold();
    void readNeurites();
    void readSpines();
    uint32_t pixelType() const;
    uint64_t sliceCount() const;

    SettingsDialogContext context_;
    SettingsControls& c_;
    NsSettings* s_;
    NsSettings* applied_;
};

// Whether a change of the neurite values asks for a rebuild of the filtered model: attachment
// ratio, minimum length or vertex radius scalar by more than 1e-5, or the realign switch.
bool settingsNeuritesDiffer(const NsSettings& a, const NsSettings& b);

// The command. runDialog runs the dialog modally on the working copy and the before-copy and
// answers its result (1 OK). On OK the working copy becomes the workspace's; resetGrid makes the
// 3-D grid step be chosen again.
struct SettingsCommandContext {
    SettingsDialogContext dialog;
    std::function<int(SettingsDialogContext& context, NsSettings* working, NsSettings* before)> runDialog;
    std::function<void()> resetGrid;
    // The rebuild after the dialog: the filtered model from the raw one with the workspace's
    // settings, the neurite values stored in the settings file; the error.
    std::function<NsError(const NsSettings* settings)> refilterAndStore;
};
void runSettingsCommand(SettingsCommandContext& context);
// The process-wide working copy the dialog edits.
NsSettings& settingsDialogWorkingCopy();
