#pragma once
// "Analyze...": the choice of what the ROI analysis report of a sequence holds. One box per
// switch of the program-wide record (by its tag), the three "ignoring" texts of the image, the
// background-preferences button (2000) that changes them, and the three output switches that
// edit their preferences directly. OK writes the boxes back into the record; Cancel leaves it.
// The particle settings the report reads (threshold method 26, fixed threshold 28, cluster
// difference 29 and area limit 30, smallest particle 31, particle number limit 32, with the
// labels 33, 51, 54 and 55) edit their preferences directly, as the output switches do.

#include "sequence/measure/SeqImageAnalyze.h"
#include "sequence/measure/view/SeqParticleSettingsFields.h"
#include "core/qvStatus.h"

#include <QDialog>

#include <functional>
#include <map>

class QCheckBox;
class QLabel;
class QPushButton;

class SeqImageAnalyzeDialog : public QDialog {
public:
    // `backgroundDialog` runs the image's background preference dialog (item 2000).
    SeqImageAnalyzeDialog(SeqImageOnDisk* seq, SeqImageAnalyzeParam* record, std::function<void()> backgroundDialog,
                          QWidget* parent = nullptr);

    // The box of a switch tag, or null; the labels 1021 and 1056 and the texts 45, 19, 20.
    QCheckBox* box(int tag) const;
    QLabel* label(int tag) const;
    // The particle setting controls by tag (26, 28 to 33, 51, 54, 55), or null.
    QWidget* particleControl(int tag) const;
    const SeqParticleSettingsFields& particleFields() const { return particle_; }
    QPushButton* backgroundButton() const { return background_; }
    // The output boxes: Log, Excel, Clipboard.
    QCheckBox* outputBox(int index) const { return outputs_[index]; }
    // The switches as the boxes show them.
    SeqImageAnalyzeParam shown() const;
    // Enabled states and texts from the boxes and the image.
    void refresh();
    // OK: the boxes go into the record.
    void accept() override;

private:
    SeqAnalyzeDialogContext context() const;

    SeqImageOnDisk* seq_;
    SeqImageAnalyzeParam* record_;
    std::function<void()> backgroundDialog_;
    std::map<int, QCheckBox*> boxes_;
    std::map<int, QLabel*> labels_;
    QCheckBox* outputs_[3] = {};
    SeqParticleSettingsFields particle_;
    std::map<int, QWidget*> particleControls_;
    QPushButton* background_ = nullptr;
};

// Runs the dialog modally on the program-wide record: 0 after OK (record updated), 257 after
// Cancel, 266 with "No ROI is defined. Analyze function works with ROIs." when the image has no ROI
// (no dialog then).
statusT runSeqImageAnalyzeDialog(SeqImageOnDisk* seq, std::function<void()> backgroundDialog, QWidget* parent);

// What the Analyze command does after OK: the report on a copy of the record, sent to the Log,
// the clipboard and a new workbook "Analyze" (one sheet, written into the workbook folder and
// opened), as the outputs chosen, under the wait cursor (8000) until the outputs are done. The
// report's status, else the workbook's.
statusT runSeqImageAnalyzeReport(SeqImageOnDisk* seq, SeqImageAnalyzeResult* result);
