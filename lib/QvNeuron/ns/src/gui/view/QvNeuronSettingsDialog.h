#pragma once
// The "QvNeuronSettingsDialog" window: a tab view with the pages "volume", "defaults",
// "threshold", "neurites" and "spines", whose controls carry "<page>/<tag>" as object names
// ("threshold/1117") and hand their hits to the page record of gui/nssettingsdialog.h.
// Main thread only.

#include "lib/QvNeuron/ns/src/gui/nssettingsdialog.h"

#include <QDialog>

#include <map>
#include <utility>

class QTabWidget;

class QvNeuronSettingsDialog : public QDialog, public SettingsControls {
    Q_OBJECT
public:
    QvNeuronSettingsDialog(QWidget* parent, SettingsDialogContext context, NsSettings* working, NsSettings* applied);
    // Fills the pages, runs modally and hands the result to finish; answers the result.
    int run();
    QWidget* control(SettingsPage page, int tag) const;
    QTabWidget* tabs() const { return tabs_; }

    // SettingsControls
    void setText(SettingsPage page, int tag, const std::string& text) override;
    std::string text(SettingsPage page, int tag) const override;
    void setChecked(SettingsPage page, int tag, bool on) override;
    bool checked(SettingsPage page, int tag) const override;
    void setEnabled(SettingsPage page, int tag, bool on) override;
    bool enabled(SettingsPage page, int tag) const override;
    void setItems(SettingsPage page, int tag, const std::vector<std::string>& items, int selected) override;
    int selectedIndex(SettingsPage page, int tag) const override;

private:
    SettingsDialog record_;
    QTabWidget* tabs_ = nullptr;
    std::map<std::pair<int, int>, QWidget*> controls_;
};

// "Settings..." on the workspace of the current tracer window.
void runSettingsDialog(QWidget* owner, _WorkspaceResource* ws);
