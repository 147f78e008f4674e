#pragma once
// "Spine Classifier...": how detected spines get their type, either by three ratio rules (neck
// ratio, thin ratio, mushroom size of the settings) or by a trained classifier of the classifier
// folder. The dialog's logic lives here, display-free: the window hands every item hit to
// SpineClassifierDialog::item and runs its loop until quitFlag; the record talks to its controls
// through SpineClassifierControls (by tag), so the same record drives the real dialog and a
// table in the tests. Main thread only; one dialog at a time.
//
// Cancel leaves the spines as they were when the dialog opened: types given by "Apply" while it
// was open are put back, and the settings file is given the workspace's settings again.

#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier-db.h"
#include "lib/QvNeuron/ns/src/model/nsspines-classifier.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nsClassifierTag {
inline constexpr int Ok = 1, Cancel = 2, Apply = 3, Defaults = 4;
inline constexpr int NeckRatio = 1030, ThinRatio = 1120, MushroomSize = 1031;
inline constexpr int UseClassifier = 1117, Names = 1139;
inline constexpr int New = 1084, Edit = 1085, Delete = 1086;
inline constexpr int Name = 1129, Classes = 1130, Samples = 1135;
inline constexpr int Current = 1131, Label1 = 1132, Label2 = 1133, Label3 = 1134;
// The new-classifier dialog.
inline constexpr int NewName = 1128, NewClasses = 1127;
} // namespace nsClassifierTag

inline constexpr int kCmdSpineClassifier = 40338;

// The message numbers of the item handlers: set-up and an item hit.
inline constexpr int kNsInitDialog = 272;
inline constexpr int kNsCommand = 273;

// The controls of the dialog, by tag. The combo box lists names; its selection is an index
// (-1 none).
class SpineClassifierControls {
public:
    virtual ~SpineClassifierControls() = default;
    virtual void setText(int tag, const std::string& text) = 0;
    virtual std::string text(int tag) const = 0;
    virtual void setEnabled(int tag, bool enabled) = 0;
    virtual void setChecked(int tag, bool on) = 0;
    virtual void addName(const std::string& name) = 0;
    virtual void removeName(const std::string& name) = 0;
    virtual bool hasName(const std::string& name) const = 0;
    virtual void selectName(const std::string& name) = 0;
    virtual int selectedIndex() const = 0;
    // A message box over the dialog (types and answers of nsMb).
    virtual int messageBox(const std::string& text, uint32_t type) = 0;
    // Runs the new-classifier dialog with its item handler; true when it ended with 1.
    virtual bool runNewClassifier(class NewClassifierDialog& record) = 0;
    // The sample editor on the classifier (modal).
    virtual void runSampleEditor(NsSpinesClassifier* classifier) = 0;
};

// What the dialog works on and how it reaches the rest of the tracer.
struct SpineClassifierContext {
    _WorkspaceResource* ws = nullptr;
    std::string folder;   // the classifier folder
    // The settings file entry of the current image.
    std::function<void(const NsSettings* settings)> storeSettings;
    // The display and 3-D windows after the spines changed.
    std::function<void()> refresh;
    // Types every spine with the current classifier (a job on the workspace).
    std::function<void()> classify;
};

// The item handler of the new-classifier dialog.
class NewClassifierDialog {
public:
    NewClassifierDialog(SpineClassifierControls& controls, NsSpinesClassifierDb& db);
    // Item 1 or 2 with the two fields' texts; true when the dialog ends (returnValue then set).
    bool item(int tag, const std::string& name, const std::string& classes);
    int32_t returnValue = 0;
    std::string name, classes;

private:
    SpineClassifierControls& controls_;
    NsSpinesClassifierDb& db_;
};

class SpineClassifierDialog {
public:
    SpineClassifierDialog(SpineClassifierContext context, SpineClassifierControls& controls);
    ~SpineClassifierDialog();
    SpineClassifierDialog(const SpineClassifierDialog&) = delete;
    SpineClassifierDialog& operator=(const SpineClassifierDialog&) = delete;

    // Set-up (272 to both panels).
    void open();
    // An item hit (273): the item in the low 16 bits, the notification in the high 16 bits.
    void item(int tag, int notify = 0);
    // After the loop: what OK or Cancel leaves behind.
    void finish();

    bool quitFlag() const { return quit_; }
    int32_t returnValue() const { return returnValue_; }
    bool useClassifier() const { return useClassifier_ != 0; }
    NsSpinesClassifier* dialogClassifier() const { return classifier_; }
    const NsSettings& dialogSettings() const { return dialogSettings_; }
    NsSpinesClassifierDb& database() { return db_; }

private:
    void ratioPanel(int message, int tag, int notify);
    void classifierPanel(int message, int tag, int notify);
    void showRatios();
    void showClassifier();
    void enableGroups();
    void showError(NsError error);
    bool isCurrent(const NsSpinesClassifier* c) const { return c && c == ns_spines_classifier_current(); }
    void dropDialogClassifier();
    void typeByRatios(const NsSettings* settings);
    NsModel* model() const;

    struct SpineTypes {
        uint32_t type, shape_type;
        int32_t has_neck;
    };
    void keepTypes();
    void restoreTypes();

    SpineClassifierContext context_;
    SpineClassifierControls& controls_;
    NsSpinesClassifierDb db_;
    NsSpinesClassifier* classifier_ = nullptr;
    NsSettings dialogSettings_{}, appliedSettings_{};
    int32_t useClassifier_ = 0;
    bool quit_ = false;
    int32_t returnValue_ = 0;
    bool applied_ = false;
    std::vector<SpineTypes> openingTypes_;
};
