#include "view3d/view/BioImage3Dview.h"
#include "platform/gui/glSurfaceFormat.h"

#include "view3d/view/BioImageOpenGL.h"
#include "view3d/view/StackSurfaceDialog.h"
#include "view3d/view/MovieSettingsDialog.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "view3d/StackSurfaceBrowser.h"
#include "core/qvStatus.h"
#include "view3d/view/taggedControls.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/ControlActionNS.h"
#include "ui/QVControl.h"
#include "ui/SlideTextEditNS.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>


BioImage3Dview::BioImage3Dview(BioImageOpenGL* gl, QWidget* parent) : QOpenGLWidget(parent), gl_(gl)
{
    shareProgramOpenGLContexts();
    setMinimumSize(64, 64);
}

// A window closed in the middle of a recording abandons it (its file goes with it).
BioImage3Dview::~BioImage3Dview()
{
    // The context goes with the widget: its names go now, while this view still is one.
    if (QOpenGLContext* c = context()) {
        disconnect(c, nullptr, this, nullptr);
        if (!gl_)
            return;
        makeCurrent();
        gl_->releaseContextResources();
        doneCurrent();
    }
}

namespace {

BioImage3DWindow* windowOf(QWidget* view) { return qobject_cast<BioImage3DWindow*>(view->window()); }

} // namespace

bool view3dControlHeldAfter(const QKeyEvent* e)
{
    if (e->key() == Qt::Key_Meta)
        return e->type() == QEvent::KeyPress;
    return (e->modifiers() & Qt::MetaModifier) != 0;
}

namespace {

// The application's key events for one window, before any widget of it takes them.
class ControlKeyFollower : public QObject {
public:
    ControlKeyFollower(QWidget* window, std::function<void(bool)> changed)
        : QObject(window), window_(window), changed_(std::move(changed))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->window() == window_)
            changed_(view3dControlHeldAfter(static_cast<QKeyEvent*>(e)));
        return false;
    }

private:
    QWidget* window_;
    std::function<void(bool)> changed_;
};

} // namespace

void view3dFollowControlKey(QWidget* window, std::function<void(bool held)> changed)
{
    if (window && qApp)
        new ControlKeyFollower(window, std::move(changed));
}

void BioImage3Dview::initializeGL()
{
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        if (!gl_)
            return;
        makeCurrent();
        gl_->releaseContextResources();
        doneCurrent();
    });
}

void BioImage3Dview::paintGL()
{
    if (!gl_)
        return;
    const qreal ratio = devicePixelRatioF();
    const bool wireframe = gl_->wireframe;
    if (outlineStep_)
        gl_->wireframe = true;
    gl_->drawScene(int(width() * ratio), int(height() * ratio));
    gl_->wireframe = wireframe;
}

void BioImage3Dview::mousePressEvent(QMouseEvent* e)
{
    dragging_ = gl_ && rect().contains(e->position().toPoint());
    prevMouse_ = upward(e->position());
    // A recording left from before (a lost mouse-up) is abandoned; Control starts a new one.
    recorder.abandon();
    if (dragging_ && (e->modifiers() & Qt::MetaModifier)) {
        // The frames are the view's framebuffer, in device pixels.
        const qreal ratio = devicePixelRatioF();
        recorder.start(gl_->image ? gl_->image->dataIDString() : QString(), width() * ratio, height() * ratio);
        if (BioImage3DWindow* w = windowOf(this))
            w->showRecording(true, true);
    }
    QOpenGLWidget::mousePressEvent(e);
}

void BioImage3Dview::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_ && (e->buttons() & Qt::LeftButton)) {
        const QPointF p = upward(e->position());
        view3d::dragStep(&gl_->camera, gl_->micronsPerUnit, vec2<double>(prevMouse_.x(), prevMouse_.y()),
                         vec2<double>(p.x(), p.y()), (e->modifiers() & Qt::AltModifier) != 0);
        prevMouse_ = p;
        // With Shift this step is drawn as outlines (the setting itself stays), also when the
        // drawing comes later and in the recorded frame.
        outlineStep_ = (e->modifiers() & Qt::ShiftModifier) != 0;
        gl_->redisplay(true);
        gl_->updateParamControls();
        recorder.step([this] { return grabFramebuffer(); });
    }
    QOpenGLWidget::mouseMoveEvent(e);
}

void BioImage3Dview::mouseReleaseEvent(QMouseEvent* e)
{
    if (dragging_ && recorder.isRecording()) {
        if (BioImage3DWindow* w = windowOf(this))
            w->showRecording(false, false);
        recorder.finish(gl_->pasteboardData());
    }
    outlineStep_ = false;
    if (dragging_) {
        // The end of a drag puts the indicator away, also when Control was pressed during it
        // (which records nothing); pressing Control again shows it.
        if (BioImage3DWindow* w = windowOf(this))
            w->recordingIndicator()->hide();
        gl_->redisplay(false);
    }
    dragging_ = false;
    QOpenGLWidget::mouseReleaseEvent(e);
}

namespace {
// The side column beside the view scrolls up and down only: it is kept as wide as its fields,
// labels and shown browsers need, with room for its scroll bar.
void fitSideColumn(QSplitter* split)
{
    auto* scroll = split ? qobject_cast<QScrollArea*>(split->widget(1)) : nullptr;
    if (!scroll || !scroll->widget())
        return;
    if (QLayout* l = scroll->widget()->layout())
        l->activate();
    scroll->setMinimumWidth(scroll->widget()->minimumSizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
}
} // namespace

BioImage3DWindow::BioImage3DWindow(BioImageOpenGL* gl) : WindowNS(), gl_(gl)
{
    setShowsMenuBar(true);
    view3dFollowControlKey(this, [this](bool held) { flagsChanged(held); });
    QWidget* content = contentView();
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window's own menus, under the program's.
    auto* bar = new QMenuBar(content);
    QMenu* analysis = bar->addMenu(QStringLiteral("Analysis"));
    surfaceAction_ = analysis->addAction(QStringLiteral("Surface Analysis..."));
    connect(surfaceAction_, &QAction::triggered, this, [this] {
        if (dialog_) {
            dialog_->raise();
            return;
        }
        dialog_ = new StackSurfaceDialog(gl_, this);
        dialog_->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog_, &QDialog::accepted, this, [this] {
            gl_->runSurfaceAnalysis();
            refreshSurfaceBrowsers();
        });
        dialog_->open();
    });
    QMenu* movie = bar->addMenu(QStringLiteral("Movie"));
    movieAction_ = movie->addAction(QStringLiteral("Movie Settings..."));
    connect(movieAction_, &QAction::triggered, this, [this] { movieSettingsDialog(*gl_); });
    QMenu* exports = bar->addMenu(QStringLiteral("Export"));
    exportAction_ = exports->addAction(QStringLiteral("Export this 3D image param"));
    connect(exportAction_, &QAction::triggered, this, [this] {
        if (const statusT st = gl_->exportParams(); st != 0 && st != 257)
            alertErrorCode(st);
    });
    layout->setMenuBar(bar);
    split_ = new QSplitter(Qt::Horizontal, content);
    split_->setChildrenCollapsible(false);
    view_ = new BioImage3Dview(gl, split_);
    split_->addWidget(view_);
    // The side box scrolls: a window lower than its fields still shows the view whole.
    auto* sideScroll = new QScrollArea(split_);
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* side = new QWidget(sideScroll);
    auto* row = new QHBoxLayout(side);
    row->setContentsMargins(0, 0, 0, 0);
    sideScroll->setWidget(side);
    split_->addWidget(sideScroll);
    split_->setStretchFactor(0, 1);
    split_->setStretchFactor(1, 0);
    connect(split_, &QSplitter::splitterMoved, this, [this] { followViewWidth(); });
    for (int c = 0; c < 5; ++c) {
        auto* t = new QTableWidget(side);
        t->setObjectName(QStringLiteral("surfaceBrowser%1").arg(c));
        t->verticalHeader()->hide();
        t->setSelectionBehavior(QAbstractItemView::SelectRows);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setEditTriggers(QAbstractItemView::NoEditTriggers);
        QFont small = t->font();
        small.setPointSize(9);
        t->setFont(small);
        t->hide();
        browsers_[c] = t;
        row->addWidget(t);
        connect(t, &QTableWidget::itemChanged, this, [this, c](QTableWidgetItem* item) {
            if (refreshing_ || item->column() != 0 || size_t(c) >= gl_->surfaceResults.size())
                return;
            auto& particles = gl_->surfaceResults[size_t(c)].particles;
            if (size_t(item->row()) < particles.size()) {
                particles[size_t(item->row())].show = item->checkState() == Qt::Checked;
                gl_->redisplay(false);
            }
        });
        connect(t, &QTableWidget::itemSelectionChanged, this, [this, c, t] {
            if (refreshing_)
                return;
            if (gl_->browserSelection.size() < 5)
                gl_->browserSelection.resize(5, -1);
            const QList<QTableWidgetItem*> chosen = t->selectedItems();
            gl_->browserSelection[size_t(c)] = chosen.isEmpty() ? -1 : chosen.first()->row();
            gl_->redisplay(false);
        });
    }
    // The parameter panel.
    auto* panel = new QWidget(side);
    panel->setObjectName(QStringLiteral("paramPanel"));
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 4, 4, 4);
    struct FieldSpec {
        int tag;
        int label;   // tag of its label, 0 for none of its own
        const char* text;
    };
    static const FieldSpec specs[] = {
        {5, 0, "eye x"}, {6, 0, "eye y"}, {7, 0, "eye z"}, {21, 0, "eye distance"},
        {12, 0, "look at x"}, {13, 0, "look at y"}, {14, 0, "look at z"},
        {17, 0, "rotation y"}, {18, 0, "rotation x"},
        {200, 203, "threshold 1"}, {201, 206, "threshold 2"}, {207, 208, "threshold 3"},
    };
    int line = 0;
    for (const FieldSpec& f : specs) {
        auto* label = new QLabel(QString::fromLatin1(f.text), panel);
        auto* edit = new SlideTextEditNS(panel);
        edit->setObjectName(QStringLiteral("param%1").arg(f.tag));
        edit->setMaximumWidth(90);
        QVControl::setTag(edit, f.tag);
        // The camera follows every step of a slide (the scene only replays its lists); a
        // threshold analyses the surfaces again, so it acts once, when the slide ends.
        edit->setContinuous(f.tag < 200);
        setControlActionNS(edit, "panelField:", this);
        edit->installEventFilter(this);
        grid->addWidget(label, line, 0);
        grid->addWidget(edit, line, 1);
        fields_[f.tag] = edit;
        if (f.label)
            labels_[f.label] = label;
        const int tag = f.tag;
        connect(edit, &QLineEdit::editingFinished, this, [this, tag, edit] { fieldActed(tag, edit); });
        if (f.tag == 14) {
            auto* reset = new QPushButton(QStringLiteral("look at origin"), panel);
            buttons_[22] = reset;
            grid->addWidget(reset, ++line, 0, 1, 2);
            connect(reset, &QPushButton::clicked, this, [this] { gl_->panelAction(22, 0); });
        }
        ++line;
    }
    auto* movieButton = new QPushButton(QStringLiteral("movie..."), panel);
    buttons_[23] = movieButton;
    grid->addWidget(movieButton, line++, 0, 1, 2);
    connect(movieButton, &QPushButton::clicked, this, [this] { movieSettingsDialog(*gl_); });
    auto* settingsButton = new QPushButton(QStringLiteral("settings..."), panel);
    buttons_[202] = settingsButton;
    grid->addWidget(settingsButton, line++, 0, 1, 2);
    connect(settingsButton, &QPushButton::clicked, this, [this] {
        if (settings_) {
            settings_->raise();
            return;
        }
        settings_ = new View3dSettingsDialog(gl_, this);
        settings_->setAttribute(Qt::WA_DeleteOnClose);
        connect(settings_, &QDialog::accepted, this, [this] {
            const auto reopen = [this] {
                if (const statusT st = gl_->openWindow(nullptr); st != 0)
                    alertErrorCode(st);
            };
            if (gl_->viewMode != 3) {
                reopen();
                return;
            }
            // A time stack asks for its analysis settings before it is drawn again, as when it
            // was first opened; their Cancel leaves the window showing what it showed.
            if (dialog_)
                dialog_->close();
            dialog_ = new StackSurfaceDialog(gl_, this);
            dialog_->setAttribute(Qt::WA_DeleteOnClose);
            connect(dialog_, &QDialog::accepted, this, reopen);
            dialog_->open();
        });
        settings_->open();
    });
    grid->setRowStretch(line, 1);
    row->insertWidget(0, panel, 0);
    fitSideColumn(split_);
    layout->addWidget(split_, 1);
    recording_ = new QLabel(QStringLiteral("ready to record"), content);
    recording_->hide();
    layout->addWidget(recording_);
    resize(512, 512);
    followViewWidth();
}

QSizeF BioImage3DWindow::minWindowSize() const
{
    return QSizeF(view_->width() + split_->handleWidth(), 20.0);
}

void BioImage3DWindow::followViewWidth()
{
    // The window gives up width only through the divider: narrowing the view lowers it. It
    // stays as wide as the program's menu titles too, so the menu bar never folds.
    const QSizeF m = minWindowSize();
    const int bar = menuBarNS() ? menuBarNS()->sizeHint().width() : 0;
    setMinimumSize(std::max(int(std::ceil(m.width())), bar), int(m.height()));
}

void BioImage3DWindow::resizeEvent(QResizeEvent* e)
{
    WindowNS::resizeEvent(e);
    followViewWidth();
}

void BioImage3DWindow::flagsChanged(bool controlHeld) { recording_->setVisible(controlHeld); }

void BioImage3DWindow::refreshSurfaceBrowsers()
{
    refreshing_ = true;
    const bool singlePlane = gl_->lastPlane <= gl_->firstPlane;
    const QStringList columns = view3d::surfaceBrowserColumns(singlePlane);
    if (gl_->browserSelection.size() < 5)
        gl_->browserSelection.resize(5, -1);
    for (int c = 0; c < 5; ++c) {
        QTableWidget* t = browsers_[c];
        const bool has = size_t(c) < gl_->surfaceResults.size() && !gl_->surfaceResults[size_t(c)].particles.empty();
        t->setVisible(has);
        if (!has) {
            t->setRowCount(0);
            continue;
        }
        const view3d::StackSurfaceChannelResult& r = gl_->surfaceResults[size_t(c)];
        const double unitsPerSecond = r.run ? view3d::timeUnitsPerSecond(r.run->timeUnitCode) : 1.0;
        t->setColumnCount(int(columns.size()));
        t->setHorizontalHeaderLabels(columns);
        t->setRowCount(int(r.particles.size()));
        for (int row = 0; row < int(r.particles.size()); ++row) {
            const view3d::StackSurfaceInfo& info = r.particles[size_t(row)];
            auto* box = new QTableWidgetItem;
            box->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            box->setCheckState(info.show ? Qt::Checked : Qt::Unchecked);
            t->setItem(row, 0, box);
            const double volume = gl_->particleVolume(info);
            for (int col = 1; col < int(columns.size()); ++col)
                t->setItem(row, col,
                           new QTableWidgetItem(view3d::surfaceBrowserCell(columns[col], row + 1, info, volume,
                                                                            unitsPerSecond)));
        }
        // The selected row survives the rebuild.
        const int32_t sel = gl_->browserSelection[size_t(c)];
        if (sel >= 0 && sel < t->rowCount())
            t->selectRow(sel);
        else
            gl_->browserSelection[size_t(c)] = -1;
        t->resizeColumnsToContents();
    }
    refreshing_ = false;
    fitSideColumn(split_);
}

void BioImage3DWindow::fieldActed(int tag, QLineEdit* edit)
{
    bool ok = false;
    const double v = edit->text().trimmed().toDouble(&ok);
    // A text that is no number puts the value back.
    if (ok && std::isfinite(v))
        gl_->panelAction(tag, v);
    else
        refreshParams();
}

void BioImage3DWindow::setUpSlide(int tag, QLineEdit* edit)
{
    auto* field = qobject_cast<SlideTextEditNS*>(edit);
    SlideTextEdit* te = field ? field->slideTextEdit() : nullptr;
    if (!te)
        return;
    const double current = edit->text().trimmed().toDouble();
    view3d::PanelSlideRule rule;
    if (!view3d::panelSlideRule(tag, current, gl_->micronsPerUnit, gl_->image ? gl_->image->pixelType : 0, &rule))
        return;
    te->integerValues = false;
    te->linearStep = rule.linear;
    te->autoStep = rule.autoStep;
    te->step = rule.step;
    te->minValue = rule.minValue;
    te->maxValue = rule.maxValue;
    te->autoStepKind = rule.autoStepKind;
    te->format = cstring(QString::fromLatin1(rule.format));
}

bool BioImage3DWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::Wheel)
        for (const auto& [tag, edit] : fields_)
            if (edit == watched) {
                auto* field = qobject_cast<SlideTextEditNS*>(edit);
                // A press while typing places the caret; every other press, and the wheel, slides
                // from the rules of the value shown.
                if (field && (e->type() == QEvent::Wheel || !field->typingMode()))
                    setUpSlide(tag, edit);
                break;
            }
    return QWidget::eventFilter(watched, e);
}

bool BioImage3DWindow::respondsToAction(std::string_view action) const
{
    return action == "panelField:" || action == "copy:" || action == "saveAs:" || action == "closeWindow:" ||
           action == "performClose:" || WindowNS::respondsToAction(action);
}

bool BioImage3DWindow::validateMenuItem(QAction* item)
{
    const QByteArray a = ApplicationNS::itemAction(item);
    if (a == "saveAs:")
        return gl_->doCommand(30007) == 0;
    return true;
}

void BioImage3DWindow::performAction(std::string_view action, QObject* sender)
{
    if (action == "copy:") {
        const PasteboardWritersNS writers = gl_->pasteboardWriters();
        if (!writers.isEmpty()) {
            PasteboardNS::general().clearContents();
            PasteboardNS::general().writeObjects(writers);
        }
        return;
    }
    if (action == "saveAs:") {
        if (const statusT st = gl_->doCommand(30008); st != 0 && st != 257)
            alertErrorCode(st);
        return;
    }
    if (action == "closeWindow:" || action == "performClose:") {
        gl_->closeView();
        return;
    }
    if (action != "panelField:") {
        WindowNS::performAction(action, sender);
        return;
    }
    for (const auto& [tag, edit] : fields_)
        if (edit == sender) {
            fieldActed(tag, edit);
            return;
        }
}

QLineEdit* BioImage3DWindow::paramField(int tag) const { return taggedControl(fields_, tag); }

QAbstractButton* BioImage3DWindow::paramButton(int tag) const { return taggedControl(buttons_, tag); }

QLabel* BioImage3DWindow::paramLabel(int tag) const { return taggedControl(labels_, tag); }

void BioImage3DWindow::refreshParams()
{
    const view3d::View3DCamera& c = gl_->camera;
    for (int k = 0; k < 3; ++k) {
        fields_[5 + k]->setText(view3d::magnitudeText(c.eye[k]));
        fields_[12 + k]->setText(view3d::magnitudeText(c.lookAt[k]));
    }
    fields_[21]->setText(view3d::magnitudeText(view3d::eyeDistance(c)));
    buttons_[202]->setVisible(gl_->viewMode < 5);
    fields_[17]->setText(view3d::rotationText(c.rotationY));
    fields_[18]->setText(view3d::rotationText(c.rotationX));
    // The thresholds belong to the z reconstruction's surfaces: one field a channel there.
    const int channels = gl_->image ? int(gl_->image->channelCount()) : 0;
    const bool reconstruction = gl_->viewMode == 4;
    const int tags[3] = {200, 201, 207}, labelTags[3] = {203, 206, 208};
    for (int k = 0; k < 3; ++k) {
        const bool shown = reconstruction && channels > k;
        QLineEdit* f = fields_[tags[k]];
        f->setVisible(shown);
        labels_[labelTags[k]]->setVisible(shown);
        const double t = gl_->thresholds[k];
        f->setText(std::isfinite(t) ? QString::asprintf("%ld", long(t)) : QString());
    }
}

void BioImage3DWindow::showRecording(bool shown, bool running)
{
    recording_->setText(running ? QStringLiteral("recording") : QStringLiteral("ready to record"));
    recording_->setVisible(shown);
}

void BioImage3DWindow::closeEvent(QCloseEvent* e)
{
    e->ignore();
    gl_->closeView();
}
