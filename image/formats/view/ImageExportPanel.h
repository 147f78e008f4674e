#pragma once
// The export panel of image windows: a save dialog ("Export Image data", "File name?") with the
// export settings beside the file name: the frame range with its All-frames and Plot-range
// buttons, whole segments or frames, the segment count, the TIFF pixel form (five rows), packing
// into one file, the RGB original-data and with-modification switches, and the movie box (speed,
// codec, quality). What it shows comes from an ExportDialogSetup; OK answers an
// ExportDialogChoice.

#include "image/formats/BioImageExportImageData.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

// The panel's preview: the window's picture, scaled into the box with its aspect ratio kept.
class ImageExportPreview : public QWidget {
public:
    explicit ImageExportPreview(QWidget* parent = nullptr);
    // The window's picture (null or a null image: nothing is drawn).
    std::function<QImage()> picture;
    // Takes the picture again and redraws.
    void refresh();
    const QImage& shown() const { return shown_; }
    // Where a picture of `size` lands inside `bounds`.
    static QRect fittedRect(const QSize& size, const QRect& bounds);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage shown_;
};

class ImageExportPanel : public QDialog {
public:
    explicit ImageExportPanel(const BioImageExportImageData::ExportDialogSetup& setup, QWidget* parent = nullptr);

    // The choice the controls show now (ok as given).
    BioImageExportImageData::ExportDialogChoice choice(bool ok) const;

    // The displayed frame range (from 0) taken by the Plot-range button.
    std::function<void(int64_t* first, int64_t* last)> plotRange;
    // The picture-options dialog run by its button.
    std::function<void()> pictureOptions;

    QLineEdit* fileField = nullptr;
    QPushButton* browseButton = nullptr;
    QButtonGroup* pixelFormat = nullptr;
    QGroupBox* pixelFormatBox = nullptr;
    QCheckBox* packToStack = nullptr;
    QPushButton* pictOptionButton = nullptr;
    QPushButton* allFrames = nullptr;
    QPushButton* plotRangeButton = nullptr;
    QCheckBox* isOriginalDataInCaseOfRGB = nullptr;
    QCheckBox* dataWithModification = nullptr;
    QCheckBox* segOrFrame = nullptr;
    QSpinBox* segmentNum = nullptr;
    QSpinBox* frFrom = nullptr;
    QSpinBox* frTo = nullptr;
    QDoubleSpinBox* movieSpeed = nullptr;
    QGroupBox* movieBox = nullptr;
    QComboBox* movieCodec = nullptr;
    QComboBox* movieQuality = nullptr;
    QPushButton* okButton = nullptr;
    // What will be written besides the frame range (z slices, channel files, scaled values).
    QLabel* writtenNote = nullptr;
    // The window's picture as the export takes it (hidden until a picture is given).
    ImageExportPreview* imagePreview = nullptr;

    // The picture-option and RGB-data states for the selected row.
    void adjustButtons();

private:
    BioImageExportImageData::ExportDialogSetup setup_;
};

// The window layer's part of the export for a window: the panel run modally over `parent` (its
// preview showing the image window's picture and its "Picture options..." button running the
// image's picture-options dialog), the append note, the channel-swap question and the Log.
BioImageExportImageData::ExportUi imageExportUi(QWidget* parent);
