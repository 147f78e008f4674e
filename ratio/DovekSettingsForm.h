#pragma once
// The settings dialog of a Dovek image set ("DialogDovekImageOpenFile") without its window: the
// raw run, the runs averaged with it, the baseline and autofluorescence images, and the F0,
// bleach and autofluorescence settings, by tag over a working copy. OK applies the copy and
// loads what it names; Cancel changes nothing.

#include "core/qvStatus.h"
#include "ratio/DovekSet.h"
#include "ratio/TaggedForm.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class DovekSettingsForm : public TaggedForm {
public:
    DovekSettingsForm(DovekImage* owner, bool* changed);

    DovekSettings settings;
    QString rawFile, baselineFile, autoflFile, fullFrameFile;
    bool fullFrameOn = false;
    QStringList averaged;

    bool isOn(int tag) const override;
    double number(int tag) const override;
    QString text(int tag) const override;
    bool isShown(int tag) const override;
    bool isEnabled(int tag) const override;
    void setNumber(int tag, double value) override;
    void click(int tag) override;

    // What the program installs: the file panel titled `title` offering the runs of a series
    // (".pic" files with their ".elc"), several at once with `several`. 0, or 257.
    static std::function<statusT(const QString& title, bool several, QStringList* chosen)>& fileChooser();

    // OK: the copy into the image and the files it names loaded. 0, or the first failed load.
    statusT ok();

private:
    DovekImage* owner_;
    bool* changed_;
    std::map<int, double> numbers_;
    void mark() { if (changed_) *changed_ = true; }
    // A file chosen in the panel, checked against the raw run (0, 1 or 2 as the headers compare;
    // 2 for a file that cannot be read).
    QString choose(const char* title) const;
    int compareWithRaw(const QString& file) const;
};

// Formats of two ".pic" files as compareDovekHeaders gives them; 2 when either cannot be read.
int compareDovekFileFormats(const QString& a, const QString& b);

// The set's settings dialog through the installed window, then the computation when something
// that needs it changed (`recompute` forces it): 0, 257 after Cancel, or a status. A cancelled
// fit shows the dialog again.
statusT runDovekSettings(DovekImage* owner, bool recompute);
// What the window layer installs: runs the dialog on the form modally; 0 after OK, 257.
std::function<statusT(DovekSettingsForm& form)>& dovekSettingsDialogRunner();
