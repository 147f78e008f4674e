#pragma once
// The OpenGL view of a 3-D window and the window that holds it.

#include "view3d/view/StackSurfaceDialog.h"

#include <QOpenGLWidget>
#include <QPointF>
#include <QPointer>
#include <QWidget>

class BioImageOpenGL;
class QAction;

class BioImage3Dview : public QOpenGLWidget {
    Q_OBJECT
public:
    BioImage3Dview(BioImageOpenGL* gl, QWidget* parent);
    BioImageOpenGL* gl() const { return gl_; }

protected:
    void paintGL() override;
    // A plain drag rotates; with Alt (the Option key) it moves the eye along z.
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QPointF upward(const QPointF& p) const { return QPointF(p.x(), height() - p.y()); }
    BioImageOpenGL* gl_;
    bool dragging_ = false;
    QPointF prevMouse_;
};

class BioImage3DWindow : public QWidget {
    Q_OBJECT
public:
    explicit BioImage3DWindow(BioImageOpenGL* gl);
    BioImage3Dview* view() const { return view_; }
    // "Analysis" > "Surface Analysis...": opens the settings dialog; its OK runs the analysis.
    QAction* surfaceAnalysisAction() const { return surfaceAction_; }
    // The dialog the action opened last (null when none is open).
    StackSurfaceDialog* surfaceDialog() const { return dialog_; }

protected:
    // The close box closes the view; the window object stays with its image.
    void closeEvent(QCloseEvent* e) override;

private:
    BioImageOpenGL* gl_;
    BioImage3Dview* view_;
    QAction* surfaceAction_ = nullptr;
    QPointer<StackSurfaceDialog> dialog_;
};
