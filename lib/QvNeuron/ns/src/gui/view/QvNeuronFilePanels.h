#pragma once
// The window side of the tracer's file, edit and option commands: the save and open panels, the
// SWC header dialog ("SWC_DIALOG": fourteen texts and the section-columns check box), the edge
// order dialog ("SET_ORDER"), the slice views' share of the display options and "Save Image..."
// and "Save Projections..." of the display window. Controls carry their tags as object names.
// Main thread only.

#include "lib/QvNeuron/ns/src/model/nsmodel-io-swc.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;

class QvNeuronSwcDialog : public QDialog {
    Q_OBJECT
public:
    // Shows the header's fields and the check box; accept() reads them back into the header.
    QvNeuronSwcDialog(QWidget* parent, NsSwcHeader* header, bool sectioning);
    bool sectioning() const;
    void accept() override;

private:
    NsSwcHeader* header_;
    QLineEdit* fields_[NS_SWC_HEADER_NUM_FIELDS] = {};
    QCheckBox* sectioning_ = nullptr;
};

class QvNeuronSetOrderDialog : public QDialog {
    Q_OBJECT
public:
    QvNeuronSetOrderDialog(QWidget* parent, bool checkBox, const QString& order);
    bool checkBox() const;
    QString orderText() const;

private:
    QCheckBox* box_ = nullptr;
    QLineEdit* order_ = nullptr;
};

// Installs the panels, the dialogs, the options hook and the record's window, registers the
// display window's commands of the files, edits and options (installModelFileCommands) and the
// two image saves. The tracer's start-up calls it; idempotent.
void qvNeuronInstallFilePanels();
