#include "layout/view/LayoutWindowController.h"

#include "core/pref.h"
#include "layout/layoutBrowserListing.h"
#include "layout/layoutServices.h"
#include "layout/LayoutElementGroup.h"
#include "layout/LayoutElementText.h"
#include "layout/view/ClipViewOfLayoutView.h"
#include "layout/view/LayoutTextFormatBar.h"

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/PackageSavePanelNS.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowT.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowNS.h"
#include "layout/view/layoutDrawing.h"
#include "core/appleScript.h"

#include <QAction>
#include <QDir>
#include <QHeaderView>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSplitter>
#include <QTreeWidget>
#include <QCheckBox>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <cmath>
#include <functional>

namespace {

QPointer<LayoutWindowController>& generalController()
{
    static QPointer<LayoutWindowController> g;
    return g;
}

std::function<double()>& clockFunction()
{
    static std::function<double()> f;
    return f;
}

double now()
{
    if (clockFunction())
        return clockFunction()();
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

LayoutWindowController::SavePanelChooser& savePanelChooser()
{
    static LayoutWindowController::SavePanelChooser f;
    return f;
}

QString lastPathComponent(const QUrl& url)
{
    QString path = url.path();
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFileInfo(path).fileName();
}

// The page view lies in a scroll area under the zoom field.
WindowNS* buildLayoutWindow(WindowControllerNS* owner)
{
    auto* c = dynamic_cast<LayoutWindowController*>(owner);
    auto* w = new WindowNS(QRectF(100, 100, 500, 500));
    QWidget* content = w->contentView();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* tools = new QHBoxLayout;
    tools->setContentsMargins(4, 2, 4, 2);
    auto* label = new QLabel(QStringLiteral("zoom"));
    auto* magnify = new QLineEdit;
    magnify->setFixedWidth(50);
    // The zoom field takes the keys only when clicked: the page is the window's first responder,
    // so that Edit › Paste (and Copy, Select All, Delete) acts on the elements, not on the field.
    magnify->setFocusPolicy(Qt::ClickFocus);
    magnify->setAlignment(Qt::AlignRight);
    QVControl::setTag(magnify, 10);
    tools->addWidget(label);
    tools->addWidget(magnify);
    tools->addWidget(new QLabel(QStringLiteral("%")));
    // The pencil: free-hand drawing while it is down.
    auto* pencil = new QToolButton;
    pencil->setObjectName(QStringLiteral("toolbarPencil"));
    pencil->setText(QStringLiteral("pencil"));
    pencil->setToolTip(QStringLiteral("draw with the pencil"));
    pencil->setCheckable(true);
    tools->addWidget(pencil);
    auto* add = new QToolButton;
    add->setObjectName(QStringLiteral("toolbarAddMenu"));
    add->setText(QStringLiteral("add"));
    add->setPopupMode(QToolButton::InstantPopup);
    tools->addWidget(add);
    auto* collection = new QToolButton;
    collection->setObjectName(QStringLiteral("toolbarCollection"));
    collection->setText(QStringLiteral("collection"));
    tools->addWidget(collection);
    // The items of the selection: shown by updateToolbar as the selection calls for them.
    auto* color = new QToolButton;
    color->setObjectName(QStringLiteral("toolbarColor"));
    color->setText(QStringLiteral("colour"));
    color->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* thickness = new QDoubleSpinBox;
    thickness->setObjectName(QStringLiteral("toolbarDrawLineThickness"));
    thickness->setRange(0.1, 100000);
    thickness->setDecimals(1);
    thickness->setValue(std::max(0.1, Pref(QStringLiteral("layoutToolbarDrawLineThickness")).doubleValue(1)));
    auto* arrowStart = new QCheckBox(QStringLiteral("start arrow"));
    arrowStart->setObjectName(QStringLiteral("layoutToolbarArrowBeginingEnd"));
    arrowStart->setChecked(Pref(QStringLiteral("layoutToolbarArrowBeginingEnd")).getBool(false));
    auto* arrowEnd = new QCheckBox(QStringLiteral("end arrow"));
    arrowEnd->setObjectName(QStringLiteral("layoutToolbarArrowEndingEnd"));
    arrowEnd->setChecked(Pref(QStringLiteral("layoutToolbarArrowEndingEnd")).getBool(false));
    auto* arrowSize = new QDoubleSpinBox;
    arrowSize->setObjectName(QStringLiteral("arrowSizeTE"));
    arrowSize->setRange(0, 100000);
    arrowSize->setValue(Pref(QStringLiteral("layoutToolbarArrowSize")).valueWithDefault(10.0).toDouble());
    auto* arrowAngle = new QDoubleSpinBox;
    arrowAngle->setObjectName(QStringLiteral("arrowAngleTE"));
    arrowAngle->setRange(0, 180);
    arrowAngle->setValue(Pref(QStringLiteral("layoutToolbarArrowAngle")).valueWithDefault(25.0).toDouble());
    auto* textFrame = new QCheckBox(QStringLiteral("frame"));
    textFrame->setObjectName(QStringLiteral("textFrameSwitch"));
    // The font size stepper is relative: each step changes the selected texts' sizes by one
    // point and the stepper returns to 0.
    auto* fontSize = new QSpinBox;
    fontSize->setObjectName(QStringLiteral("toolbarFontSizeStepper"));
    fontSize->setRange(-1, 1);
    fontSize->setValue(0);
    fontSize->setToolTip(QStringLiteral("font size"));
    // The font item: the font dialog for the selected texts and for new ones.
    auto* fonts = new QToolButton;
    fonts->setObjectName(QStringLiteral("toolbarFonts"));
    fonts->setText(QStringLiteral("font"));
    tools->addWidget(fonts);
    auto* help = new QToolButton;
    help->setObjectName(QStringLiteral("toolbarHelp"));
    help->setText(QStringLiteral("?"));
    help->setToolTip(QStringLiteral("Help"));
    tools->addWidget(help);
    for (QWidget* item : std::initializer_list<QWidget*>{color, thickness, arrowStart, arrowEnd, arrowSize, arrowAngle,
                                                         textFrame, fontSize}) {
        item->setVisible(false);
        tools->addWidget(item);
    }
    tools->addStretch(1);
    // The toolbar: a strip of its own, so that its context menu can hide it.
    auto* toolbar = new QWidget;
    toolbar->setObjectName(QStringLiteral("layoutToolbar"));
    toolbar->setLayout(tools);
    toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* toolbarMenu = new QMenu(toolbar);
    QAction* hideShow = toolbarMenu->addAction(QStringLiteral("hide toolbar"));
    hideShow->setObjectName(QStringLiteral("showHideToolbar"));
    hideShow->setData(1);
    QObject::connect(toolbar, &QWidget::customContextMenuRequested, toolbar,
                     [toolbar, toolbarMenu](const QPoint& at) { toolbarMenu->popup(toolbar->mapToGlobal(at)); });
    column->addWidget(toolbar);
    // Under the toolbar, while a text is typed: its format bar.
    column->addWidget(new LayoutTextFormatBar);
    auto* scroll = new ClipViewOfLayoutView;
    scroll->setWidgetResizable(false);
    scroll->setBackgroundRole(QPalette::Dark);
    auto* view = new LayoutView;
    scroll->setWidget(view);
    // The lab-notebook browsers beside the page: folders and notebooks above, the other files of
    // the chosen folder below; hidden (divider at 0) for layouts.
    auto* split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("layoutSplit"));
    auto* browsers = new QSplitter(Qt::Vertical);
    for (const char* name : {"layoutDirBrowser", "layoutFileBrowser"}) {
        auto* tree = new QTreeWidget;
        tree->setObjectName(QString::fromLatin1(name));
        tree->setColumnCount(1);
        tree->setHeaderLabel(QString());
        tree->setRootIsDecorated(false);
        tree->header()->setSectionsClickable(true);
        browsers->addWidget(tree);
    }
    split->addWidget(browsers);
    split->addWidget(scroll);
    split->setStretchFactor(1, 1);
    split->setSizes({0, 500});
    column->addWidget(split, 1);
    if (c) {
        c->setView(view);
        c->setMagnifyField(magnify);
        view->setLayout(c->layout());
        QPointer<LayoutWindowController> target(c);
        QObject::connect(color, &QToolButton::clicked, color, [target, color] {
            // The dialog opens on the selected drawing's colour, its opacity included, so that OK
            // without a change leaves a translucent drawing as it was.
            const QColor shown = target ? target->toolbarColorShown() : QColor();
            const QColor chosen = QColorDialog::getColor(shown.isValid() ? shown : QColor(Qt::red), color->window(),
                                                         QStringLiteral("colour"), QColorDialog::ShowAlphaChannel |
                                                                                       QColorDialog::DontUseNativeDialog);
            if (!target || !chosen.isValid())
                return;
            target->showToolbarColor(chosen);
            target->toolbarAction(QStringLiteral("color"),
                                  QVariantList{chosen.redF(), chosen.greenF(), chosen.blueF(), chosen.alphaF()});
        });
        QObject::connect(thickness, &QDoubleSpinBox::valueChanged, thickness, [target](double v) {
            Pref(QStringLiteral("layoutToolbarDrawLineThickness")).setValue(v);
            if (target)
                target->toolbarAction(QStringLiteral("lineThickness"), v);
        });
        for (QCheckBox* box : {arrowStart, arrowEnd})
            QObject::connect(box, &QCheckBox::toggled, box, [target, box](bool on) {
                // The control keeps its state in the preference of its name; the lines read it.
                Pref(box->objectName()).setValue(on);
                if (target)
                    target->toolbarAction(box->objectName(), on);
            });
        for (QDoubleSpinBox* field : {arrowSize, arrowAngle})
            QObject::connect(field, &QDoubleSpinBox::valueChanged, field, [target, field](double v) {
                if (target)
                    target->toolbarAction(field->objectName(), v);
            });
        QObject::connect(textFrame, &QCheckBox::toggled, textFrame, [target](bool on) {
            // The switch is also the frame of new texts, which they read from its preference.
            Pref(QStringLiteral("layoutToolbartextFrame")).setValue(on);
            if (target)
                target->toolbarAction(QStringLiteral("textFrameSwitch"), on ? 1 : 0);
        });
        QObject::connect(fontSize, &QSpinBox::valueChanged, fontSize, [target, fontSize](int step) {
            if (step == 0)
                return;
            if (target)
                target->toolbarAction(QStringLiteral("fontSizeStepper"), step);
            const QSignalBlocker quiet(fontSize);
            fontSize->setValue(0);
        });
        QObject::connect(fonts, &QToolButton::clicked, fonts, [target, fonts] {
            if (const std::optional<QFont> chosen =
                    LayoutWindowController::chooseFont(fonts->window(), layoutChosenTextFont());
                chosen && target)
                target->changeFont(*chosen);
        });
        add->setMenu(view->addMenu());
        QObject::connect(help, &QToolButton::clicked, help, [target] {
            if (target)
                target->help();
        });
        QObject::connect(hideShow, &QAction::triggered, hideShow, [target] {
            if (target)
                target->showHideToolbar();
        });
        QObject::connect(collection, &QToolButton::clicked, collection, [] { toggleLayoutCollection(); });
        auto* dirTree = split->findChild<QTreeWidget*>(QStringLiteral("layoutDirBrowser"));
        auto* fileTree = split->findChild<QTreeWidget*>(QStringLiteral("layoutFileBrowser"));
        QObject::connect(dirTree->header(), &QHeaderView::sectionClicked, dirTree, [target](int) {
            if (target)
                target->dirBrowserUp();
        });
        QObject::connect(dirTree, &QTreeWidget::itemDoubleClicked, dirTree, [target](QTreeWidgetItem* item, int) {
            if (target && item)
                target->doubleClickInDirBrowser(item->data(0, Qt::UserRole).toUrl());
        });
        QObject::connect(dirTree, &QTreeWidget::itemSelectionChanged, dirTree, [target, dirTree] {
            const QList<QTreeWidgetItem*> sel = dirTree->selectedItems();
            if (target && !sel.isEmpty())
                target->dirBrowserSelected(sel.front()->data(0, Qt::UserRole).toUrl());
        });
        QObject::connect(fileTree, &QTreeWidget::itemDoubleClicked, fileTree, [](QTreeWidgetItem* item, int) {
            if (item)
                OpenReferencedFile(item->data(0, Qt::UserRole).toUrl(), 0, QVariantMap());
        });
        QObject::connect(pencil, &QToolButton::clicked, view, [view] { view->performAction("pencilAction:", nullptr); });
        QObject::connect(view, &LayoutView::pencilModeChanged, pencil, [pencil](bool on) {
            const QSignalBlocker quiet(pencil);
            pencil->setChecked(on);
        });
        // The zoom field: the typed per cent becomes the zoom. A zoom of nothing or below, or an
        // infinite one ("inf" reads as a number), would leave no sheet to see, as Layout › zoom...
        // refuses them too.
        QObject::connect(magnify, &QLineEdit::editingFinished, magnify, [target, magnify] {
            bool ok = false;
            const double v = magnify->text().trimmed().toDouble(&ok);
            if (target && target->layout() && ok && std::isfinite(v) && v > 0)
                target->layout()->setZoom(v * 0.01);
        });
    }
    return w;
}

} // namespace

void toggleLayoutCollection()
{
    // A collection made by this click comes up in front (its making shows it); one that exists
    // is shown when hidden, hidden when shown. Asked of the window at hand, not of a flag of the
    // run: the collection is made again after it was closed for good.
    const bool existed = QVLayoutCollection::existing() != nullptr;
    QVLayoutCollection* c = QVLayoutCollection::shared();
    WindowNS* w = c ? c->window() : nullptr;
    if (!w)
        return;
    if (!existed || !w->isVisibleNS())
        w->makeKeyAndOrderFront();
    else
        w->orderOut();
}

void LayoutWindowController::updateToolbar(uint32_t flags)
{
    toolbarFlags_ = flags;
    WindowNS* w = window();
    if (!w)
        return;
    const auto show = [w](const char* name, bool on) {
        if (auto* item = w->findChild<QWidget*>(QString::fromLatin1(name)))
            item->setVisible(on);
    };
    show("textFrameSwitch", flags & 0x10);
    show("toolbarFontSizeStepper", flags & 0x10);
    show("toolbarColor", flags & 0x02);
    show("toolbarDrawLineThickness", flags & 0x02);
    show("layoutToolbarArrowBeginingEnd", flags & 0x04);
    show("layoutToolbarArrowEndingEnd", flags & 0x04);
    show("arrowSizeTE", flags & 0x08);
    show("arrowAngleTE", flags & 0x08);
    // The controls show the settings the selection wrote back (without acting on it again).
    const auto setNumber = [w](const char* name, double v) {
        if (auto* f = w->findChild<QDoubleSpinBox*>(QString::fromLatin1(name))) {
            const QSignalBlocker quiet(f);
            f->setValue(v);
        }
    };
    const auto setSwitch = [w](const char* name, bool on) {
        if (auto* b = w->findChild<QCheckBox*>(QString::fromLatin1(name))) {
            const QSignalBlocker quiet(b);
            b->setChecked(on);
        }
    };
    setNumber("toolbarDrawLineThickness", Pref(QStringLiteral("layoutToolbarDrawLineThickness")).doubleValue(1));
    setNumber("arrowSizeTE", Pref(QStringLiteral("layoutToolbarArrowSize")).valueWithDefault(10.0).toDouble());
    setNumber("arrowAngleTE", Pref(QStringLiteral("layoutToolbarArrowAngle")).valueWithDefault(25.0).toDouble());
    setSwitch("layoutToolbarArrowBeginingEnd", Pref(QStringLiteral("layoutToolbarArrowBeginingEnd")).getBool(false));
    setSwitch("layoutToolbarArrowEndingEnd", Pref(QStringLiteral("layoutToolbarArrowEndingEnd")).getBool(false));
    if (LayoutController* l = layout()) {
        for (const LayoutElementRef& e : l->selectedElements())
            if (auto* t = dynamic_cast<LayoutElementText*>(e.get())) {
                setSwitch("textFrameSwitch", t->frameSw());
                break;
            }
    }
}

void LayoutWindowController::showToolbarColor(const QColor& color)
{
    WindowNS* w = window();
    auto* control = w ? w->findChild<QToolButton*>(QStringLiteral("toolbarColor")) : nullptr;
    if (!control || !color.isValid() || control->property("shownColor").value<QColor>() == color)
        return;
    control->setProperty("shownColor", color);
    // A swatch of the colour beside the title, framed so that a white one shows too; a
    // translucent colour is laid over white, as the page shows it.
    const QSize size = control->iconSize().isValid() ? control->iconSize() : QSize(16, 16);
    QPixmap swatch(size);
    swatch.fill(Qt::white);
    {
        QPainter p(&swatch);
        p.fillRect(swatch.rect(), color);
        p.setPen(Qt::darkGray);
        p.drawRect(swatch.rect().adjusted(0, 0, -1, -1));
    }
    control->setIcon(QIcon(swatch));
}

QColor LayoutWindowController::toolbarColorShown() const
{
    WindowNS* w = window();
    auto* control = w ? w->findChild<QToolButton*>(QStringLiteral("toolbarColor")) : nullptr;
    return control ? control->property("shownColor").value<QColor>() : QColor();
}

void LayoutWindowController::toolbarAction(const QString& identifier, const QVariant& value)
{
    LayoutController* l = layout();
    if (!l)
        return;
    // A text being edited takes the size step in its editor; it is stored when the edit ends.
    LayoutView* editing = view();
    if (identifier == QLatin1String("fontSizeStepper") && editing && editing->changeEditedTextSize(value.toDouble()))
        return;
    for (const LayoutElementRef& e : l->selectedElements())
        e->toolbarAction(identifier, value);
    l->setIsDirty(true);
    if (LayoutView* v = view())
        v->setNeedsDisplay();
}

namespace {

LayoutWindowController::FontChooser& fontChooser()
{
    static LayoutWindowController::FontChooser chooser;
    return chooser;
}

} // namespace

void LayoutWindowController::setFontChooser(FontChooser chooser) { fontChooser() = std::move(chooser); }

std::optional<QFont> LayoutWindowController::chooseFont(QWidget* parent, const QFont& initial)
{
    if (fontChooser())
        return fontChooser()(parent, initial);
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, initial, parent, QStringLiteral("font"), QFontDialog::DontUseNativeDialog);
    return ok ? std::optional<QFont>(f) : std::nullopt;
}

void LayoutWindowController::changeFont(const QFont& font)
{
    setLayoutChosenTextFont(font);
    LayoutController* l = layout();
    if (!l)
        return;
    // A text being edited takes the font in its editor (its selection, else all of it).
    if (LayoutView* v = view(); v && v->changeEditedTextFont(font))
        return;
    const QString name = layoutFontName(font);
    bool changed = false;
    // A selected group passes the font on to its members, and theirs to their own.
    std::function<void(const LayoutElementRef&)> apply = [&](const LayoutElementRef& e) {
        if (auto* t = dynamic_cast<LayoutElementText*>(e.get())) {
            t->setTextFont(name, font.pointSizeF());
            changed = true;
        } else if (auto* g = dynamic_cast<LayoutElementGroup*>(e.get())) {
            for (const LayoutElementRef& m : g->member())
                if (m)
                    apply(m);
        }
    };
    for (const LayoutElementRef& e : l->selectedElements())
        apply(e);
    if (changed)
        l->setIsDirty(true);
    if (LayoutView* v = view())
        v->setNeedsDisplay();
}

void LayoutWindowController::registerNibs()
{
    installLayoutPlatformHooks();
    if (!nibNS::hasNib(QString::fromLatin1(kNibName)))
        nibNS::registerNib(QString::fromLatin1(kNibName), buildLayoutWindow);
}

void LayoutWindowController::setClock(std::function<double()> clock) { clockFunction() = std::move(clock); }

void LayoutWindowController::setSavePanelChooser(SavePanelChooser chooser) { savePanelChooser() = std::move(chooser); }

LayoutWindowController* LayoutWindowController::generalOne()
{
    QPointer<LayoutWindowController>& g = generalController();
    if (!g) {
        auto* w = new LayoutWindowT;
        g = w->layoutController();
    }
    return g;
}

LayoutWindowController* LayoutWindowController::existingGeneralOne() { return generalController(); }

LayoutWindowController* LayoutWindowController::frontOne()
{
    if (ApplicationNS::exists())
        for (WindowNS* w : NSApp()->orderedWindows()) {
            auto* c = dynamic_cast<LayoutWindowController*>(w->windowController());
            if (c && c->windowt() && w->isVisibleNS()) {
                c->showWindow();
                return c;
            }
        }
    LayoutWindowController* g = generalOne();
    if (g)
        g->showWindow();
    return g;
}

LayoutWindowController::LayoutWindowController() : layout_(std::make_unique<LayoutController>())
{
    lastSaveErrorTime_ = now();
    saveTimer_ = new QTimer(this);
    saveTimer_->setInterval(int(kAutosaveInterval * 1000));
    connect(saveTimer_, &QTimer::timeout, this, &LayoutWindowController::periodicAction);
    saveTimer_->start();
}

LayoutWindowController::~LayoutWindowController()
{
    if (view_) {
        layout_->undoManager().removeAllActionsWithTarget(view_.data());
        view_->setLayout(nullptr);
    }
    layout_->setView(nullptr);
    layout_.reset();
}

LayoutView* LayoutWindowController::view() const { return view_; }
QLineEdit* LayoutWindowController::teMagnify() const { return teMagnify_; }
void LayoutWindowController::setView(LayoutView* view) { view_ = view; }
void LayoutWindowController::setMagnifyField(QLineEdit* field) { teMagnify_ = field; }

LayoutWindowT* LayoutWindowController::layoutWindow() const { return dynamic_cast<LayoutWindowT*>(windowt()); }

QWidget* LayoutWindowController::mainView() { return view_ ? static_cast<QWidget*>(view_.data()) : wincNS::mainView(); }

void LayoutWindowController::awakeFromNib()
{
    if (WindowNS* w = window())
        w->setFrame(QRectF(100, 100, 500, 500), false);
    if (view_ && layout_) {
        view_->setScale(layout_->zoom());
        view_->adjustFrameSize();
    }
    if (teMagnify_ && layout_)
        teMagnify_->setText(QString::number(LayoutController::zoomPerCent(layout_->zoom())));
    wincNS::awakeFromNib();
    if (WindowNS* w = window(); w && view_)
        w->makeFirstResponder(view_);
}

void LayoutWindowController::windowWillClose()
{
    if (saveTimer_)
        saveTimer_->stop();
    if (layout_ && view_)
        layout_->undoManager().removeAllActionsWithTarget(view_.data());
    wincNS::windowWillClose();
}

void LayoutWindowController::fileWasSet()
{
    ++fileWasSetCount_;
    LayoutController* l = layout();
    if (!l)
        return;
    if (dirBrowserRoot_.isEmpty() && l->url().isLocalFile())
        setDirBrowserRoot(layoutDirBrowserRootFor(l->url()));
    if (WindowNS* w = window())
        if (auto* split = w->findChild<QSplitter*>(QStringLiteral("layoutSplit")))
            split->setSizes({l->isDizirez() ? 150 : 0, std::max(1, split->width())});
}

namespace {
void fillBrowser(QTreeWidget* tree, const QUrl& folder, bool dirBrowser)
{
    if (!tree)
        return;
    tree->clear();
    tree->setHeaderLabel(folder.isEmpty() ? QString() : QFileInfo(folder.toLocalFile()).fileName());
    for (const QUrl& u : layoutBrowserChildren(folder, dirBrowser)) {
        auto* item = new QTreeWidgetItem(tree, {QFileInfo(u.toLocalFile()).fileName()});
        item->setData(0, Qt::UserRole, u);
        // Folders cannot be selected in the folder browser: a double click opens them.
        if (dirBrowser && QFileInfo(u.toLocalFile()).isDir() && !isLabNotebookUrl(u))
            item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
    }
}
} // namespace

void LayoutWindowController::setDirBrowserRoot(const QUrl& folder)
{
    dirBrowserRoot_ = folder;
    if (WindowNS* w = window())
        fillBrowser(w->findChild<QTreeWidget*>(QStringLiteral("layoutDirBrowser")), folder, true);
}

void LayoutWindowController::setFileBrowserRoot(const QUrl& folder)
{
    if (folder == fileBrowserRoot_)
        return;
    fileBrowserRoot_ = folder;
    if (WindowNS* w = window())
        fillBrowser(w->findChild<QTreeWidget*>(QStringLiteral("layoutFileBrowser")), folder, false);
}

void LayoutWindowController::dirBrowserUp()
{
    if (!dirBrowserRoot_.isLocalFile())
        return;
    QDir up(dirBrowserRoot_.toLocalFile());
    if (up.cdUp())
        setDirBrowserRoot(QUrl::fromLocalFile(up.absolutePath()));
}

void LayoutWindowController::doubleClickInDirBrowser(const QUrl& url)
{
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isDir() && !isLabNotebookUrl(url))
        setDirBrowserRoot(url);
    else
        OpenReferencedFile(url, 0, QVariantMap());
}

void LayoutWindowController::dirBrowserSelected(const QUrl& url)
{
    LayoutController* l = layout();
    if (l && isLabNotebookUrl(url) && url != l->url()) {
        // Another notebook goes into this window (after asking about unsaved changes).
        if (LayoutWindowT* w = layoutWindow())
            w->openDocument(url, true);
    }
    setFileBrowserRoot(layoutFileBrowserFolderFor(url));
}

void LayoutWindowController::periodicAction()
{
    LayoutController* l = layout_.get();
    WindowNS* w = window();
    if (!l || !l->isDizirez() || !l->isDirty() || !l->isFileValid() || !w || !w->isVisibleNS())
        return;
    const statusT st = l->save(l->url(), false, false);
    if (st == 0 || st == -45 || st == -46 || st == -61)
        return;
    if (now() - lastSaveErrorTime_ > kAlertInterval) {
        ++autosaveAlerts_;
        lastSaveErrorTime_ = now();
        alertError(QString(), 0, "file save error (%@)", lastPathComponent(l->url()));
    }
}

statusT LayoutWindowController::runSavePanel(bool isSync)
{
    if (!layout_)
        return kErrCancel;
    bool labNotebook = layout_->isDizirez();
    if (savePanelChooser()) {
        const QUrl url = savePanelChooser()(this, &labNotebook);
        if (url.isEmpty()) {
            layout_->savePanelEnded(false);
            return isSync ? kErrCancel : 0;
        }
        savePanelFinished(url, labNotebook);
        return isSync && layout_ && layout_->isDirty() ? kErrGeneral : 0;
    }
    // Layouts and lab notebooks are packages: the panel saves one as a file, asking before it
    // replaces one that is there.
    auto* panel = new PackageSavePanelNS(window(), QObject::tr("Save"), {QStringLiteral("layout"), QStringLiteral("dizirez")});
    const QString layoutFilter = QObject::tr("Layout (*.layout)");
    const QString notebookFilter = QObject::tr("Lab notebook (*.dizirez)");
    // The choice between layout and lab notebook; a lab notebook stays one.
    if (labNotebook)
        panel->setNameFilters({notebookFilter});
    else
        panel->setNameFilters({layoutFilter, notebookFilter});
    panel->setDefaultSuffix(labNotebook ? QStringLiteral("dizirez") : QStringLiteral("layout"));
    QObject::connect(panel, &QFileDialog::filterSelected, panel, [panel, notebookFilter](const QString& f) {
        panel->setDefaultSuffix(f == notebookFilter ? QStringLiteral("dizirez") : QStringLiteral("layout"));
    });
    // A document kept before proposes its own name, in its own folder; a new one "untitled".
    const QUrl bound = layout_->url();
    if (bound.isLocalFile() && !lastPathComponent(bound).isEmpty()) {
        const QFileInfo kept(bound.toLocalFile());
        panel->setDirectory(kept.absolutePath());
        panel->selectFile(lastPathComponent(bound));
    } else {
        panel->selectFile(QStringLiteral("untitled"));
    }
    panel->setWindowModality(Qt::WindowModal);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    auto result = std::make_shared<statusT>(kErrCancel);
    QPointer<LayoutWindowController> self(this);
    QEventLoop* loop = isSync ? new QEventLoop : nullptr;
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, self, result, notebookFilter, loop](int r) {
        QList<QUrl> urls = panel->selectedUrls();
        if (!panel->chosenPackage().isEmpty())
            urls = {panel->chosenPackage()};
        if (self && r == QDialog::Accepted && !urls.isEmpty()) {
            self->savePanelFinished(urls.first(), panel->selectedNameFilter() == notebookFilter);
            *result = self->layout() && self->layout()->isDirty() ? kErrGeneral : 0;
        } else if (self && self->layout()) {
            self->layout()->savePanelEnded(false); // cancelled: the document stays where it was
        }
        if (loop)
            loop->quit();
    });
    panel->open();
    if (!loop)
        return 0;
    loop->exec();
    delete loop;
    return *result;
}

void LayoutWindowController::savePanelFinished(const QUrl& chosen, bool labNotebook)
{
    if (!layout_)
        return;
    if (chosen.isEmpty()) {
        layout_->savePanelEnded(false);
        return;
    }
    QUrl url = chosen;
    const QString ext = labNotebook ? QStringLiteral("dizirez") : QStringLiteral("layout");
    if (url.isLocalFile() && QFileInfo(url.toLocalFile()).suffix().compare(ext, Qt::CaseInsensitive) != 0)
        url = QUrl::fromLocalFile(url.toLocalFile() + QLatin1Char('.') + ext);
    if (labNotebook && !layout_->isDizirez()) {
        // The fourteen-day lock counts from the moment the layout becomes a lab notebook.
        layout_->stampAllElementsNow();
        layout_->setIsDizirez(true);
    }
    const statusT st = layout_->save(url, false, false);
    // A failed save must not cost the document the location it was bound to before the panel.
    layout_->savePanelEnded(st == 0);
    if (st != 0)
        alertErrorCode(st);
}

QString LayoutWindowController::helpAnchor() const
{
    return (layout_ && layout_->isDizirez()) ? QStringLiteral("general.html#labnote")
                                             : QStringLiteral("general.html#layoutwindow");
}

statusT LayoutWindowController::help() { return openManualPage(helpAnchor()); }

bool LayoutWindowController::isToolbarVisible() const
{
    WindowNS* w = window();
    QWidget* bar = w ? w->findChild<QWidget*>(QStringLiteral("layoutToolbar")) : nullptr;
    return bar && !bar->isHidden();
}

void LayoutWindowController::showHideToolbar()
{
    WindowNS* w = window();
    QWidget* bar = w ? w->findChild<QWidget*>(QStringLiteral("layoutToolbar")) : nullptr;
    if (!bar)
        return;
    bar->setVisible(bar->isHidden());
    if (auto* item = bar->findChild<QAction*>(QStringLiteral("showHideToolbar")))
        item->setText(bar->isHidden() ? QStringLiteral("show toolbar") : QStringLiteral("hide toolbar"));
}

bool LayoutWindowController::respondsToAction(std::string_view action) const
{
    if (view_)
        for (std::string_view a : LayoutView::actions())
            if (a == action)
                return true;
    return wincNS::respondsToAction(action);
}

void LayoutWindowController::performAction(std::string_view action, QObject* sender)
{
    if (action == "help:") {
        help();
        return;
    }
    if (view_)
        for (std::string_view a : LayoutView::actions())
            if (a == action) {
                view_->performAction(action, sender);
                return;
            }
    wincNS::performAction(action, sender);
}

bool LayoutWindowController::validateMenuItem(QAction* item)
{
    const QByteArray a = ApplicationNS::itemAction(item);
    const std::string_view sv(a.constData(), size_t(a.size()));
    if (view_)
        for (std::string_view own : LayoutView::actions())
            if (own == sv)
                return view_->validateAction(sv);
    return wincNS::validateMenuItem(item);
}
