#include "sequence/core/view/ConfiguredImageConfigWindowController.h"

#include "sequence/core/ConfiguredImage.h"
#include "platform/gui/PasteboardNS.h"
#include "ui/QVControl.h"
#include "platform/gui/UrlArchiveNS.h"
#include "platform/gui/WindowNS.h"
#include "core/pref.h"
#include "ui/formBuilding.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>

namespace {

constexpr const char* kNibName = "ConfiguredImageConfig";
const char* const kColumns[] = {"level", "description", "keyElement", "roiElement"};
const char* const kHeaders[] = {"Level", "Source", "Key", "ROI key"};

QString numberText(double v) { return QString::number(v, 'g', 10); }

WindowNS* buildConfigWindow(WindowControllerNS* owner)
{
    auto* c = dynamic_cast<ConfiguredImageConfigWindowController*>(owner);
    if (!c)
        return nullptr;
    auto* w = new WindowNS(QRectF(QPointF(220, 260), QSizeF(460, 420)), WindowNS::Titled | WindowNS::Closable |
                                                                              WindowNS::Resizable);
    w->setShowsMenuBar(false);
    w->setTitle(QObject::tr("Configured Image"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* grid = new QGridLayout;
    auto field = [&](int row, int col, const QString& label, int64_t tag) {
        grid->addWidget(new QLabel(label), row, col * 2);
        auto* f = tagged(new QLineEdit, tag);
        grid->addWidget(f, row, col * 2 + 1);
        return f;
    };
    c->frN = field(0, 0, QObject::tr("Frames:"), 1);
    c->chanN = field(0, 1, QObject::tr("Channels:"), 2);
    c->subrectN = field(1, 0, QObject::tr("Sub-rectangles:"), 3);
    c->zN = field(1, 1, QObject::tr("Z slices:"), 4);
    c->frameInterval = field(2, 0, QObject::tr("Frame interval (ms):"), 5);
    c->zInterval = field(2, 1, QObject::tr("Z interval (µm):"), 6);
    layout->addLayout(grid);
    c->oview = tagged(new QTreeView, 7);
    c->oview->setDragDropMode(QAbstractItemView::DropOnly);
    c->oview->setAcceptDrops(true);
    c->oview->setDropIndicatorShown(true);
    c->oview->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(c->oview, 1);
    layout->addWidget(new QLabel(QObject::tr("Drop image windows or files onto the rows.")));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    c->cancelButton = tagged(new QPushButton(QObject::tr("Cancel")), 2);
    c->okButton = tagged(new QPushButton(QObject::tr("Create")), 1);
    c->okButton->setDefault(true);
    row->addWidget(c->cancelButton);
    row->addWidget(c->okButton);
    layout->addLayout(row);
    // The controls' actions go to the layout's controller through this window controller.
    for (QLineEdit* f : {c->frN, c->chanN, c->subrectN, c->zN})
        QObject::connect(f, &QLineEdit::editingFinished, c, [c] { c->action(); });
    QObject::connect(c->okButton, &QPushButton::clicked, c, [c] { c->run(); });
    QObject::connect(c->cancelButton, &QPushButton::clicked, c, [c] { c->closeAndDelete(); });
    return w;
}

// The fields read as the platform's text fields do: the number the text starts with ("3.5" and
// "3 frames" are 3, "250 ms" is 250), an integer held within 32 bits, 0 without one.
int32_t intOf(QLineEdit* f)
{
    if (!f)
        return 0;
    return int32_t(std::clamp<int64_t>(QVControl::integerValue(f), INT32_MIN, INT32_MAX));
}
float floatOf(QLineEdit* f) { return f ? QVControl::floatValue(f) : 0.0f; }

} // namespace

// ---- outline model ------------------------------------------------------------------------------

ConfiguredImageOutlineModel::ConfiguredImageOutlineModel(ConfiguredImageNS* layout, QObject* parent)
    : QAbstractItemModel(parent), layout_(layout)
{
}

const char* ConfiguredImageOutlineModel::columnIdentifier(int column)
{
    return column >= 0 && column < 4 ? kColumns[column] : "";
}

ConfiguredImageElement* ConfiguredImageOutlineModel::element(const QModelIndex& index) const
{
    return index.isValid() ? static_cast<ConfiguredImageElement*>(index.internalPointer()) : nullptr;
}

QModelIndex ConfiguredImageOutlineModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= 4 || row < 0)
        return QModelIndex();
    ConfiguredImageElement* e = layout_->outlineChild(row, element(parent));
    return e ? createIndex(row, column, e) : QModelIndex();
}

QModelIndex ConfiguredImageOutlineModel::parent(const QModelIndex& child) const
{
    ConfiguredImageElement* e = element(child);
    ConfiguredImageElement* p = e ? e->parent : nullptr;
    // A row's siblings are the children of a branching node; the row above them is the nearest
    // node on the way up whose own parent branches (none: the rows are top-level ones).
    if (!p || p->child.size() < 2)
        return QModelIndex();
    ConfiguredImageElement* x = p;
    while (x->parent && x->parent->child.size() < 2)
        x = x->parent;
    if (!x->parent)
        return QModelIndex();
    const auto& siblings = x->parent->child;
    for (size_t r = 0; r < siblings.size(); ++r)
        if (siblings[r].get() == x)
            return createIndex(int(r), 0, x);
    return QModelIndex();
}

int ConfiguredImageOutlineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    return int(layout_->outlineChildCount(element(parent)));
}

int ConfiguredImageOutlineModel::columnCount(const QModelIndex&) const { return 4; }

QVariant ConfiguredImageOutlineModel::data(const QModelIndex& index, int role) const
{
    ConfiguredImageElement* e = element(index);
    if (!e)
        return QVariant();
    const QVariant v = layout_->outlineValue(QString::fromLatin1(columnIdentifier(index.column())), e);
    if (index.column() >= 2) {
        if (role == Qt::CheckStateRole)
            return v.toInt() ? Qt::Checked : Qt::Unchecked;
        return QVariant();
    }
    return role == Qt::DisplayRole ? v : QVariant();
}

QVariant ConfiguredImageOutlineModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4)
        return QObject::tr(kHeaders[section]);
    return QVariant();
}

Qt::ItemFlags ConfiguredImageOutlineModel::flags(const QModelIndex& index) const
{
    // Edits are not taken; every row accepts drops.
    Qt::ItemFlags f = Qt::ItemIsDropEnabled;
    if (index.isValid())
        f |= Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return f;
}

QStringList ConfiguredImageOutlineModel::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), pbNS::ContainerMime, pbNS::programType(".BioImageInfo.elementLoc")};
}

Qt::DropActions ConfiguredImageOutlineModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
}

bool ConfiguredImageOutlineModel::canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const
{
    return true;
}

bool ConfiguredImageOutlineModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                               const QModelIndex& parent)
{
    if (!data)
        return false;
    ConfiguredImageElement* target = row >= 0 ? layout_->outlineChild(row, element(parent)) : element(parent);
    std::vector<ConfiguredImageDropItem> items;
    for (const PasteboardItemNS& it : PasteboardNS::itemsFromMimeData(data)) {
        ConfiguredImageDropItem d;
        d.url = keyedUnarchiveURLNS(it.dataForType(pbNS::programType(".ElOpInfo.url")));
        d.fposText = it.stringForType(pbNS::programType(".ElOpInfo.fpos"));
        d.dataid = it.stringForType(pbNS::programType(".ElOpInfo.dataid"));
        d.elementLoc = it.stringForType(pbNS::programType(".BioImageInfo.elementLoc"));
        items.push_back(d);
    }
    QStringList files;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile())
            files << u.toLocalFile();
    // A plain file drop carries one item per file.
    if (items.empty())
        items.resize(size_t(files.size()));
    std::optional<double> frameMs, zUm;
    const bool taken = layout_->acceptDrop(target, items, files, &frameMs, &zUm);
    if (frameMs && showFrameInterval)
        showFrameInterval(*frameMs);
    if (zUm && showZInterval)
        showZInterval(*zUm);
    reload();
    return taken;
}

void ConfiguredImageOutlineModel::reload()
{
    beginResetModel();
    endResetModel();
}

// ---- window controller --------------------------------------------------------------------------

ConfiguredImageConfigWindowController::ConfiguredImageConfigWindowController(ConfiguredImage* document)
    : document_(document)
{
}

ConfiguredImageConfigWindowController::~ConfiguredImageConfigWindowController() = default;

std::function<void(ConfiguredImage*, statusT, bool)>& ConfiguredImageConfigWindowController::assembled()
{
    static std::function<void(ConfiguredImage*, statusT, bool)> f;
    return f;
}

void ConfiguredImageConfigWindowController::install()
{
    if (!nibNS::hasNib(kNibName))
        nibNS::registerNib(kNibName, buildConfigWindow);
    ConfiguredImage::hooks().configure = configureConfiguredImage;
}

void ConfiguredImageConfigWindowController::action()
{
    if (!document_ || ending_)
        return;
    ConfiguredImageNS* ns = document_->controller.get();
    ns->setCounts(intOf(frN), intOf(chanN), intOf(subrectN), intOf(zN));
    frN->setText(QString::number(ns->frN()));
    chanN->setText(QString::number(ns->chanN()));
    subrectN->setText(QString::number(ns->subrectN()));
    zN->setText(QString::number(ns->zN()));
    model_->reload();
    oview->expandAll();
}

void ConfiguredImageConfigWindowController::run()
{
    if (!document_ || ending_)
        return;
    action();   // a count typed without Return still counts
    ConfiguredImageNS* ns = document_->controller.get();
    Pref("ConfiguredImageFrN").setValue(intOf(frN));
    Pref("ConfiguredImageChanN").setValue(intOf(chanN));
    Pref("ConfiguredImageSubrectN").setValue(intOf(subrectN));
    Pref("ConfiguredImageZN").setValue(intOf(zN));
    ns->frameIntervalMsec = floatOf(frameInterval);
    Pref("ConfiguredImageFrameIntervalMsec").setValue(double(floatOf(frameInterval)));
    ns->zIntervalUm = floatOf(zInterval);
    Pref("ConfiguredImageZintervalUm").setValue(double(floatOf(zInterval)));
    ConfiguredImage* doc = document_;
    const bool wasNew = !doc->dataLoaded;
    ending_ = true;
    if (ns->winc == this)
        ns->winc = nullptr;
    close();
    deleteLater();
    const statusT st = doc->openPacket(true);
    if (assembled())
        assembled()(doc, st, wasNew);
}

void ConfiguredImageConfigWindowController::closeAndDelete()
{
    if (!document_ || ending_)
        return;
    ending_ = true;
    ConfiguredImage* doc = document_;
    document_ = nullptr;
    close();
    // The document's controller releases this window controller (after this action).
    if (!doc->dataLoaded)
        delete doc;
}

void ConfiguredImageConfigWindowController::windowWillClose()
{
    // The close box of a new document's window cancels it, as Cancel does; an assembled
    // document stays as it is.
    if (ending_ || !document_)
        return;
    if (!document_->dataLoaded) {
        closeAndDelete();
        return;
    }
    ending_ = true;
    if (document_->controller && document_->controller->winc == this) {
        document_->controller->winc = nullptr;
        deleteLater();
    }
}

void ConfiguredImageConfigWindowController::documentGone()
{
    if (ending_ && !document_)
        return;
    ending_ = true;
    document_ = nullptr;
    // The outline reads the document's layout: it lets go before the window hides (a field losing
    // its focus then still sends its action, which now finds no document).
    if (oview)
        oview->setModel(nullptr);
    close();
    deleteLater();
}

void configureConfiguredImage(ConfiguredImage* document)
{
    if (!document)
        return;
    ConfiguredImageNS* ns = document->controller.get();
    if (auto* old = qobject_cast<ConfiguredImageConfigWindowController*>(ns->winc)) {
        old->ending_ = true;
        old->close();
        old->deleteLater();
    }
    ns->winc = nullptr;
    auto* c = new ConfiguredImageConfigWindowController(document);
    if (!c->initWithWindowNibName(QString::fromLatin1(kNibName))) {
        delete c;
        return;
    }
    ns->winc = c;
    c->model_ = new ConfiguredImageOutlineModel(ns, c);
    c->oview->setModel(c->model_);
    c->oview->header()->setStretchLastSection(false);
    c->oview->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    c->model_->showFrameInterval = [c](double v) { c->frameInterval->setText(numberText(v)); };
    c->model_->showZInterval = [c](double v) { c->zInterval->setText(numberText(v)); };
    c->frN->setText(QString::number(ns->frN()));
    c->chanN->setText(QString::number(ns->chanN()));
    c->subrectN->setText(QString::number(ns->subrectN()));
    c->zN->setText(QString::number(ns->zN()));
    const double frameMs = double(document->frameIntervalTicks()) * document->timeUnitMs;
    if (frameMs > 0) {
        c->frameInterval->setText(numberText(frameMs));
    } else {
        const float p = Pref("ConfiguredImageFrameIntervalMsec").floatValue(0.0f);
        c->frameInterval->setText(numberText(p > 0 ? double(p) : 1.0));
    }
    if (document->zCount >= 2 && document->stored.zIntervalUm > 0) {
        c->zInterval->setText(numberText(double(document->stored.zIntervalUm)));
    } else {
        const float p = Pref("ConfiguredImageZintervalUm").floatValue(0.0f);
        c->zInterval->setText(numberText(p > 0 ? double(p) : 1.0));
    }
    if (document->dataLoaded) {
        c->cancelButton->hide();
        c->okButton->setText(QObject::tr("Ok"));
    } else {
        c->cancelButton->show();
        c->okButton->setText(QObject::tr("Create"));
    }
    c->oview->expandAll();
    c->showWindow();
}
