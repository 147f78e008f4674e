#pragma once
// The OpenGL view of a 3-D window and the window that holds it.

#include "view3d/view/DragMovieRecorder.h"
#include "view3d/view/StackSurfaceDialog.h"
#include "view3d/view/View3dSettingsDialog.h"
#include "platform/gui/PasteboardNS.h"
#include "platform/gui/WindowNS.h"

#include <QElapsedTimer>
#include <QOpenGLWidget>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>

class BioImageOpenGL;
class QAbstractButton;
class QAction;
class QLineEdit;
class QLabel;
class QSplitter;
class QTableWidget;

// Whether Control (the Meta key) is held once the key event has been delivered: pressing or
// releasing the key itself changes it, any other key carries the held modifiers.
bool view3dControlHeldAfter(const QKeyEvent* e);
// From now on calls `changed` with view3dControlHeldAfter of every key event that reaches a
// widget of `window`, whichever has the focus: a text field takes the release of Control itself,
// so the window would never hear it let go. Ends with the window.
void view3dFollowControlKey(QWidget* window, std::function<void(bool held)> changed);

class BioImage3Dview : public QOpenGLWidget {
    Q_OBJECT
public:
    BioImage3Dview(BioImageOpenGL* gl, QWidget* parent);
    ~BioImage3Dview() override;
    BioImageOpenGL* gl() const { return gl_; }

    // While a drag recording runs (Control, the Meta key, held at mouse-down).
    bool isRecording() const { return recorder.isRecording(); }
    // The drag recorder (tests set its clock and folder).
    DragMovieRecorder recorder;

    // The window object is going before this view (a view kept by a window that outlives its
    // object by a turn of the event loop): nothing of it is reached again.
    void forgetObject() { gl_ = nullptr; }

protected:
    // Each new context (Qt makes one when the view moves to another window) first lets the
    // window object drop the lists and textures of the old one.
    void initializeGL() override;
    void paintGL() override;
    // A plain drag rotates; with Alt (the Option key) it moves the eye along z; with Shift each
    // step is drawn as outlines. With Control (Meta) held at mouse-down the drag is recorded as a
    // movie, one frame at least every 30 ms, which opens in a movie window once it is complete.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QPointF upward(const QPointF& p) const { return QPointF(p.x(), height() - p.y()); }
    BioImageOpenGL* gl_;
    bool dragging_ = false;
    bool outlineStep_ = false;   // the drag's last step was made with Shift
    QPointF prevMouse_;
};

// The 3-D window: a document window, so it carries the program's menus. Edit › Copy puts the
// view's picture and, for an image read from a file, its record with the view's settings on the
// pasteboard; File › Save as... saves the 3-D movie (enabled once a scene has been drawn); File ›
// Close and the close box close the view (the window object stays with its image). The view and
// the side box (parameters and browsers) share a split view: the window is never narrower than
// the view and the divider, nor lower than 20.
class BioImage3DWindow : public WindowNS {
    Q_OBJECT
public:
    explicit BioImage3DWindow(BioImageOpenGL* gl);
    BioImage3Dview* view() const { return view_; }
    // "Analysis" > "Surface Analysis...": opens the settings dialog; its OK runs the analysis.
    QAction* surfaceAnalysisAction() const { return surfaceAction_; }
    // "Movie" > "Movie Settings...": the rotation-movie settings of the run.
    QAction* movieSettingsAction() const { return movieAction_; }
    // "Export" > "Export this 3D image param": the view's parameter export; a failure is shown.
    QAction* exportParamsAction() const { return exportAction_; }
    // The dialog the action opened last (null when none is open).
    StackSurfaceDialog* surfaceDialog() const { return dialog_; }
    // "ready to record" while Control is held, "recording" during a recorded drag.
    QLabel* recordingIndicator() const { return recording_; }
    void showRecording(bool shown, bool running);
    // Control pressed or released: the indicator shows while it is held, with its current text
    // (also during a recording, which goes on until the mouse is released).
    void flagsChanged(bool controlHeld);
    // The smallest frame the window takes: the view's width and the divider's, 20 high.
    QSizeF minWindowSize() const;
    QSplitter* splitView() const { return split_; }
    // The stack-surface browsers beside the view, one table per channel 0 … 4: each lists the
    // channel's particles after an analysis (a channel without particles, or that the image
    // lacks, shows none); unticking "show" hides a particle, selecting a row highlights it.
    QTableWidget* surfaceBrowser(int channel) const { return channel >= 0 && channel < 5 ? browsers_[channel] : nullptr; }
    void refreshSurfaceBrowsers();
    // The parameter panel: number fields 5, 6, 7 (eye), 21 (eye distance), 12, 13, 14 (look-at
    // point), 17, 18 (rotations), 200, 201, 207 (thresholds of channels 1-3, with their labels
    // 203, 206, 208); buttons 22 (look at the origin), 23 (movie settings) and 202 (the view's settings, hidden in the modes of
    // other windows' views). The number fields are sliding fields: a vertical drag or the wheel
    // steps them by the rules of view3d::panelSlideRule, set as the drag starts; each step of the
    // camera's fields moves the camera and redraws, a threshold acts once the slide ends. A
    // double click types; a field acts when its typing ends (Return or leaving it).
    QLineEdit* paramField(int tag) const;
    QAbstractButton* paramButton(int tag) const;
    QLabel* paramLabel(int tag) const;
    // The settings dialog that button 202 ("settings...") opened last (null when none is open);
    // its OK opens the view again with the new settings.
    View3dSettingsDialog* settingsDialog() const { return settings_; }
    void refreshParams();

    // "panelField:", the fields' action: the sending field's value to its setting; "copy:",
    // "saveAs:" and "closeWindow:" of the program's menus.
    bool respondsToAction(std::string_view action) const override;
    void performAction(std::string_view action, QObject* sender) override;
    bool validateMenuItem(QAction* item) override;

protected:
    // A press or the wheel over a number field first sets its slide rules from its value.
    bool eventFilter(QObject* watched, QEvent* e) override;
    // The close box closes the view; the window object stays with its image.
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void followViewWidth();
    QSplitter* split_ = nullptr;
    void fieldActed(int tag, QLineEdit* edit);
    void setUpSlide(int tag, QLineEdit* edit);
    QLabel* recording_ = nullptr;
    std::map<int, QLineEdit*> fields_;
    std::map<int, QAbstractButton*> buttons_;
    std::map<int, QLabel*> labels_;
    QTableWidget* browsers_[5] = {};
    bool refreshing_ = false;
    BioImageOpenGL* gl_;
    BioImage3Dview* view_;
    QAction* surfaceAction_ = nullptr;
    QAction* movieAction_ = nullptr;
    QAction* exportAction_ = nullptr;
    QPointer<StackSurfaceDialog> dialog_;
    QPointer<View3dSettingsDialog> settings_;
};
