#pragma once
// The autofocus box of the focus-control window and the two configuration dialogs of the
// autofocus: what each control shows, what a click does, and the settings the dialogs edit,
// without a display. Tags: 101 status text, 102 autofocus measuring the offset, 103 reset the
// offset, 104 autofocus keeping the offset, 105 configuration, 106 before each full frame,
// 107 during sequences, 108 their interval in seconds, 110 method, 111 help.
//
// The sequence switch and interval belong to the camera panel's sequence image, and the
// before-full-frame flag and the search settings to the panel's stored autofocus state; the box
// reaches them, and the panel's acquisition state, through `Panel`.

#include "devices/Autofocus.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class AutofocusBox {
public:
    class Panel {
    public:
        virtual ~Panel() = default;
        // Nonzero while the camera is busy.
        virtual uint32_t acquisitionState() const { return 0; }
        virtual bool sequenceAutofocus() const { return false; }
        virtual void setSequenceAutofocus(bool) {}
        virtual int32_t sequenceAutofocusInterval() const { return 0; }
        virtual void setSequenceAutofocusInterval(int32_t) {}
        // The settings the panel keeps in its stored record and its acquisitions run with: the
        // before-full-frame flag, the search's smallest range, first half-width and area. The box
        // takes them before it shows or uses them and gives them back after an edit, so the
        // switch and the configuration act on the panel's own runs.
        virtual void loadAutofocusSettings(Autofocus&) const {}
        virtual void storeAutofocusSettings(const Autofocus&) {}
    };

    struct MethodItem {
        int64_t tag;
        QString title;
    };
    // What the controls show.
    struct Controls {
        std::vector<MethodItem> methods;  // 110
        int64_t selectedMethod = 0;
        QString configTooltip;            // 105
        bool runEnabled = false;          // 102
        bool resetEnabled = false;        // 103
        bool keepEnabled = false;         // 104
        bool beforeFullFrame = false;     // 106
        bool duringSequence = false;      // 107
        int32_t interval = 0;             // 108
        QString status;                   // 101
        bool statusRed = false;           // red for an error, else blue
        bool busy = false;                // the whole box greyed while a run goes on
    };

    // The image-based search's settings ("DialogAutofocusConfig"): region (matrix 10: 1 the whole
    // sub-region, 2 its central third), the smallest range (field 9) and the first half-width
    // (field 7). Kept in the autofocus object only.
    struct SearchSettings {
        int32_t region = 1;
        double minimalRange = 0.4;
        double startingRange = 10.0;
    };
    // An objective of the zero-drift unit's pop-up (title and parameter-table index).
    struct Objective {
        const char* title;
        int32_t table;
    };

    // The configuration dialogs, shown by the window layer: 0 for OK, 257 for Cancel.
    class ConfigShower {
    public:
        virtual ~ConfigShower() = default;
        // Edits `settings`; leaves it alone on Cancel.
        virtual statusT searchDialog(SearchSettings& settings) = 0;
        // Runs the zero-drift dialog; each choice of the pop-up calls `box.chooseObjective`, and
        // OK hands the search ranges to `box.setZeroDriftSearchRanges`.
        virtual statusT zeroDriftDialog(AutofocusBox& box) = 0;
    };

    AutofocusBox(Autofocus* autofocus, Panel* panel);
    ~AutofocusBox();
    AutofocusBox(const AutofocusBox&) = delete;
    AutofocusBox& operator=(const AutofocusBox&) = delete;

    Controls controls;
    // The controls changed (the view shows them again).
    std::function<void()> controlsChanged;
    // Opens the manual page (the help button); the argument is the page.
    std::function<void(const QString&)> openHelp;
    static void setConfigShower(ConfigShower* shower);

    // Fills the controls from the autofocus; nothing changes when its initialisation fails.
    void updateControls();
    // A click or an edit of control `tag` with the control's value (switch state, field
    // number, selected pop-up tag): true when handled (102–111 except 109).
    bool handleControl(int64_t tag, double value = 0.0);
    // The configuration of the current method: 0 or 257. A range typed as something other than
    // a positive number keeps the range in force; Cancel of the zero-drift dialog puts back the
    // objective stored when it opened.
    statusT configDialog();

    // The zero-drift unit's objectives in the pop-up's order.
    static const std::vector<Objective>& zeroDriftObjectives();
    // "OlympusZDCAFTBL" (19 when missing).
    static int64_t zeroDriftTable();
    // A choice in the zero-drift dialog's pop-up: stored at once.
    void chooseObjective(int64_t table);
    // The zero-drift search ranges above and below the focus in µm (100 and 300 when missing).
    static int64_t upwardSearchRange();
    static int64_t downwardSearchRange();
    // The ranges the zero-drift dialog was closed with by OK: stored for the next calibration.
    void setZeroDriftSearchRanges(int64_t upwardUm, int64_t downwardUm);

    // Called on the main thread when a run starts and ends (the autofocus's hooks are set to them).
    void runStarted();
    void runEnded(statusT status);

private:
    void changed();

    Autofocus* af_;
    Panel* panel_;
};
