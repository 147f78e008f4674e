#pragma once
// The settings dialog of a 3-D view, from the window's "settings..." button: the sampling steps,
// the height scale of 2-D data, the planes and their spacing, the outline and opacity of the
// drawing, and the particle options of the surface analysis. OK writes the fields into the view
// and opens it again; Cancel puts back every setting as it was when the dialog opened;
// "set as default" makes the settings the program's default record for the rest of the run, and
// "default" fills the dialog from that record.

#include "view3d/BioImage3D.h"

#include <QDialog>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class BioImageOpenGL;
class QCheckBox;
class QComboBox;
class QRadioButton;
class SeqImageOnDisk;
class QLabel;
class QLineEdit;
class QPushButton;

// The manual's section of a 3-D view's settings dialog, by the view mode it opens for: 2-D data
// (0), image stacks (1 and 2), time stacks (3), z reconstructions (4).
QString view3dHelpAnchor(uint32_t viewMode);

class View3dSettingsDialog : public QDialog {
    Q_OBJECT
public:
    // The dialog for `viewMode` (the view's own mode when -1), set on the view once the undo copy
    // is taken.
    View3dSettingsDialog(BioImageOpenGL* gl, QWidget* parent, int viewMode = -1);

    // Controls by tag: number fields 10, 11 (steps), 18 (height scale), 40 (plane spacing, in µm
    // when the image is calibrated, with the label 41 "[µm]"), 102 (opacity), 103, 104 (first and
    // last plane, from 1), 23, 25, 106 (thresholds of channels 1-3; 25 only with two channels, 106
    // with three), 27 (maximum particles), 30 (minimum particle pixels); check boxes 12 (outline),
    // 26 (limit particles), 31 (fit a plane), 32 (scale bars), 33 (the image's frame range);
    // buttons 1 OK, 2 Cancel, 19 set as default, 20 default. The image stack: radio buttons 34
    // (z stack, mode 2) and 35 (image stack, mode 1); pop-up 37 stacks the chosen image behind
    // the others; button 38 empties the stack; text 36 "%d stacks" counts them with this image.
    // Cancel also puts back the stack and the mode.
    QLineEdit* field(int tag) const;
    QCheckBox* checkBox(int tag) const;
    QPushButton* button(int tag) const;
    QLabel* label(int tag) const;
    QComboBox* stackPopup() const { return popup_; }
    QRadioButton* radio(int tag) const { return tag == 34 ? zStack_ : tag == 35 ? imageStack_ : nullptr; }
    // The images the pop-up offers (title and image), other than `own`: the images whose windows
    // are open. Installed by the program's start-up.
    static std::function<std::vector<std::pair<QString, SeqImageOnDisk*>>(SeqImageOnDisk* own)>& stackableImages();

    // Buttons 100 and 101 put the display minimum of channel 1 or 2 (truncated) into field 23 or
    // 25; check boxes 15 and 16 the reserved flags; button 21 the image's picture options;
    // colour wells 13 (background) and 44 (surface, shown with a single colour) open the colour
    // picker; radio buttons 42 (material colours) and 43 (single colour, then the picker on
    // the surface colour), only in the time stack.
    // Radio buttons 4 (whole image), 5 (the selected ROI; disabled without one) and 6 (the part
    // the image window shows) choose the region's source and store the region at once.
    QRadioButton* regionSource(int tag) const
    {
        const auto it = regionSources_.find(tag);
        return it == regionSources_.end() ? nullptr : it->second;
    }
    // The part of the image view its window shows, in view points (installed by the program's
    // start-up).
    static std::function<rectT<double>(SeqImageOnDisk*)>& visibleRect();
    // The view's region by its flags (binned pixels): the selected ROI's rectangle, else the
    // visible part, each within the frame; else, or when nothing is left, sub-region 0.
    static rectT<int> regionFor(const BioImageOpenGL& view);
    QRadioButton* colourRadio(int tag) const { return tag == 42 ? materialColours_ : tag == 43 ? singleColour_ : nullptr; }
    // The colour picker the wells use (the platform's colour dialog): true when the user chose
    // a colour, which is then in `colour` (16 bits a component).
    static std::function<bool(uint16_t colour[3], QWidget* parent)>& colourPicker();
    // Fills the controls from the view; writes them into it (OK and set as default do this).
    void fill();
    void store();

private:
    BioImageOpenGL* gl_;
    view3d::Record undo_{};
    std::map<int, QLineEdit*> fields_;
    std::map<int, QCheckBox*> checks_;
    std::map<int, QPushButton*> buttons_;
    std::map<int, QLabel*> labels_;
    QComboBox* popup_ = nullptr;
    QRadioButton* zStack_ = nullptr;
    QRadioButton* imageStack_ = nullptr;
    QPushButton* emptyStack_ = nullptr;
    std::vector<BioImage3D::StackedImage> undoStacks_;
    uint32_t undoMode_ = 0;
    QRadioButton* materialColours_ = nullptr;
    QRadioButton* singleColour_ = nullptr;
    void showStack();
    void showColours();
    std::map<int, QRadioButton*> regionSources_;
    void chooseRegionSource(int tag);
    void showRegionSource();
    void pickColour(uint16_t colour[3]);
    static QString wellStyle(const uint16_t colour[3]);
};
