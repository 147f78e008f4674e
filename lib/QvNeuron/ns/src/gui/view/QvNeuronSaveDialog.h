#pragma once
// The tracer's image and projection saving dialog ("DLG_INTEGRATION" for the volume,
// "SAVE_PROJECTIONS" for the projections): folder, file name, file type and, for the volume, a
// numbered series with or without leading zeros and the bit depth. It shows the names that will be
// written, asks before files are replaced and before the bit depth changes, and remembers its
// choices (gui/nsseriesnames.h holds the state and the texts). Controls carry their tags as object
// names. Main thread only.

#include "lib/QvNeuron/ns/src/gui/nsseriesnames.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspace.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class QvNeuronSaveDialog : public QDialog {
    Q_OBJECT
public:
    // imageFolder and imageName: the folder and the name without extension of the image the
    // tracer was opened from (empty when none).
    QvNeuronSaveDialog(QWidget* parent, int projectionsMode, const QString& imageFolder, const QString& imageName,
                       uint32_t sliceCount, int volumePixelType);
    ImageSavingState& state() { return imageSavingState(); }
    // The command of a control: its tag, with 0x400 << 16 for a text change and 1 << 16 for a
    // selection change; buttons arrive with 0 above.
    void command(uint32_t command);

private:
    void showNames();
    QLineEdit* folder_ = nullptr;
    QLineEdit* name_ = nullptr;
    QComboBox* fileType_ = nullptr;
    QCheckBox* zeroPad_ = nullptr;
    QCheckBox* series_ = nullptr;
    QComboBox* bits_ = nullptr;
    QLabel* preview_ = nullptr;
};

// 1 when the user confirmed (the choices are then in imageSavingState()), else 0.
int runImageSavingDialog(QWidget* parent, const _WorkspaceResource* ws, const QString& imageFolder, const QString& imageName);
int runProjectionSavingDialog(QWidget* parent, const QString& imageFolder, const QString& imageName);

// "Save Image..." and "Save Projections...": the dialog, then the writers with the full paths of
// the chosen folder (the working directory is never changed). 0 when cancelled or written, else
// the application error.
uint32_t tracerSaveImage(QWidget* parent, GuiWindow window, _WorkspaceResource* ws, const QString& imageFolder,
                         const QString& imageName);
uint32_t tracerSaveProjections(QWidget* parent, _WorkspaceResource* ws, const QString& imageFolder, const QString& imageName);
