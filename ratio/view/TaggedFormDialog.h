#pragma once
// A dialog laid out from a table of controls over a TaggedForm: clicks and typed numbers go to
// the form, which the controls then show again. OK and Cancel are tags 1 and 2; what they do is
// the derived dialog's.

#include "ratio/TaggedForm.h"

#include <QDialog>

#include <map>
#include <vector>

class QWidget;

class TaggedFormDialog : public QDialog {
public:
    enum class Kind { check, radio, edit, button, text, label };
    struct Control {
        int group;   // index into the group titles
        Kind kind;
        int tag;     // 0: a caption without a tag
        const char* caption;
        double lo = 0, hi = 0;
        int decimals = 0;
        // What a step (arrow key, wheel, arrow button) adds; 0: decade steps as the program's
        // slide fields take them (1, 1.1, ... 1.9, 2, ... 9, 10, 11, ...).
        double step = 1;
    };

    TaggedFormDialog(TaggedForm& form, const std::vector<Control>& controls, const std::vector<const char*>& groups,
                     const QString& title, QWidget* parent);
    ~TaggedFormDialog() override;

    // The control with a tag, or null.
    QWidget* control(int tag) const;
    // Clicks item `tag` as the user would; OK (1) and Cancel (2) end the dialog.
    void click(int tag);
    // Types a number into edit `tag`: it first takes the limits the form gives it, as when the
    // user starts typing.
    void type(int tag, double value);

protected:
    // What OK and Cancel (and closing) do; the dialog then ends.
    virtual void accepted() = 0;
    virtual void cancelled() = 0;
    // A number of edit `tag` changed (`settled`: typing or a drag ended), after the form took it.
    virtual void edited(int tag, double value, bool settled)
    {
        (void)tag;
        (void)value;
        (void)settled;
    }
    // The controls show the form again (edits only when `numbers`).
    void sync(bool numbers = false);

private:
    void reject() override;
    // Edit `tag` takes the limits the form gives it as it starts to change.
    void takeLimits(int tag);
    TaggedForm& form_;
    std::vector<Control> controls_;
    std::map<int, QWidget*> widgets_;
    bool syncing_ = false;
};
