#include "view3d/view/BioImage3Dview.h"

#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/StackSurfaceDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>

BioImage3Dview::BioImage3Dview(BioImageOpenGL* gl, QWidget* parent) : QOpenGLWidget(parent), gl_(gl)
{
    setMinimumSize(64, 64);
}

void BioImage3Dview::paintGL()
{
    const qreal ratio = devicePixelRatioF();
    gl_->drawScene(int(width() * ratio), int(height() * ratio));
}

void BioImage3Dview::mousePressEvent(QMouseEvent* e)
{
    dragging_ = rect().contains(e->position().toPoint());
    prevMouse_ = upward(e->position());
    QOpenGLWidget::mousePressEvent(e);
}

void BioImage3Dview::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_ && (e->buttons() & Qt::LeftButton)) {
        const QPointF p = upward(e->position());
        view3d::dragStep(&gl_->camera, gl_->micronsPerUnit, vec2<double>(prevMouse_.x(), prevMouse_.y()),
                         vec2<double>(p.x(), p.y()), (e->modifiers() & Qt::AltModifier) != 0);
        prevMouse_ = p;
        gl_->redisplay(true);
    }
    QOpenGLWidget::mouseMoveEvent(e);
}

void BioImage3Dview::mouseReleaseEvent(QMouseEvent* e)
{
    if (dragging_)
        gl_->redisplay(false);
    dragging_ = false;
    QOpenGLWidget::mouseReleaseEvent(e);
}

BioImage3DWindow::BioImage3DWindow(BioImageOpenGL* gl) : QWidget(nullptr, Qt::Window), gl_(gl)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    QMenu* analysis = bar->addMenu(QStringLiteral("Analysis"));
    surfaceAction_ = analysis->addAction(QStringLiteral("Surface Analysis..."));
    connect(surfaceAction_, &QAction::triggered, this, [this] {
        if (dialog_) {
            dialog_->raise();
            return;
        }
        dialog_ = new StackSurfaceDialog(gl_, this);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog_, &QDialog::accepted, this, [this] { gl_->runSurfaceAnalysis(); });
        dialog_->open();
    });
    layout->setMenuBar(bar);
    view_ = new BioImage3Dview(gl, this);
    layout->addWidget(view_);
    resize(512, 512);
}

void BioImage3DWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    gl_->closeView();
}
