#include "devices/view/Mirror2PconfigDialog.h"
#include "ui/exportSavePanel.h"
#include "scripting/igorText.h"
#include "sequence/core/SeqImageOffline.h"
#include "ephys/windows/view/adImportFromIgor.h"
#include "image/formats/BioImageTiff.h"

#include "app/appMenus.h"
#include "app/shellGlue.h"
#include "app/rigDialogsGlue.h"
#include "sequence/core/PictureBitmap.h"
#include "lib/QvNeuron/ns/src/gui/bonfireHooks.h"
#include "lib/QvNeuron/ns/src/gui/bonfireIgor.h"

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/GeometryNS.h"
#include "ui/ModalDialogNS.h"
#include "platform/gui/WindowNS.h"
#include "ui/QVControl.h"
#include "platform/gui/WindowControllerNS.h"
#include "core/appleScript.h"
#include "app/correlationGlue.h"
#include "ui/dialogT.h"
#include "app/appShellHooks.h"
#include "app/configuredImageGlue.h"
#include "app/igorWindowPicture.h"
#include "app/model/layoutOptionFlags.h"
#include "layout/LayoutController.h"
#include "layout/view/LayoutWindowT.h"
#include "core/forkIO.h"
#include "core/openSources.h"
#include "app/model/imageDocuments.h"
#include "ui/messageT.h"
#include "core/pref.h"
#include "core/qvStatus.h"
#include "app/ResultWindow.h"
#include "app/model/speechCommands.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QGridLayout>
#include <QPixmap>
#include <QPointer>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A record to a window: its window object's doCommand, else its controller's message:, else
// the window's own; a missing window answers 0.
int64_t sendRecord(QWidget* target, int64_t code, int64_t value1 = 0, int64_t* pointer = nullptr)
{
    auto* w = qobject_cast<WindowNS*>(target);
    if (!w)
        return 0;
    messageT m;
    m.code = code;
    m.value1 = value1;
    m.pointer = pointer;
    return deliverMessage(w, &m);
}

windowT* windowObjectOf(QWidget* target)
{
    auto* w = qobject_cast<WindowNS*>(target);
    if (!w)
        return nullptr;
    auto* c = qobject_cast<wincNS*>(w->windowController());
    return c ? c->windowt() : nullptr;
}

QAction* addActionItem(menuT& m, int64_t tag, const QString& title, int key, int mods, const char* action)
{
    QAction* item = m.insertItem(tag, title, -1, key, mods, false);
    if (item && action)
        ApplicationNS::setItemAction(item, action, nullptr);
    return item;
}

// The batch analyses of traced neurons pick their folders in the open panel; their summaries go
// out as workbooks and as Igor Text through the spreadsheet and Igor bridges.
void installBonfireHooks()
{
    bonfire::Hooks& h = bonfire::hooks();
    if (!h.chooseFolders)
        h.chooseFolders = [](const QString& prompt, QList<QUrl>* chosen) -> statusT {
            QFileDialog panel(nullptr, prompt);
            panel.setFileMode(QFileDialog::Directory);
            panel.setOption(QFileDialog::ShowDirsOnly, true);
            panel.setOption(QFileDialog::DontUseNativeDialog, true);
            // The folder mode picks one folder; the panel's own views let several be chosen.
            for (QAbstractItemView* view : panel.findChildren<QAbstractItemView*>())
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
            if (panel.exec() != QDialog::Accepted)
                return kErrCancel;
            *chosen = panel.selectedUrls();
            return 0;
        };
    if (!h.log)
        h.log = [](const QString& line) { appendToLog(line + QStringLiteral("\n")); };
}

// The integer at the start of a text, as the platform's intValue reads it: leading blanks, a
// sign and digits; 0 when there are none.
int leadingInt(const QString& text)
{
    const QByteArray b = text.toUtf8();
    const long v = std::strtol(b.constData(), nullptr, 10);
    return int(std::clamp<long>(v, INT_MIN, INT_MAX));
}

} // namespace

void keepMenuForTheRun(menuT* menu)
{
    static auto* kept = new std::vector<menuT*>;
    kept->push_back(menu);
}

// ---- File ----------------------------------------------------------------------------------

FileMenuNewSubmenu& fileNewSubmenu()
{
    // Menu objects live until the process ends; they are never deleted.
    static FileMenuNewSubmenu* m = new FileMenuNewSubmenu;
    return *m;
}
FileMenuImportSubmenu& fileImportSubmenu()
{
    // Menu objects live until the process ends; they are never deleted.
    static FileMenuImportSubmenu* m = new FileMenuImportSubmenu;
    return *m;
}
FileMenuExportSubmenuT& fileExportSubmenu()
{
    // Menu objects live until the process ends; they are never deleted.
    static FileMenuExportSubmenuT* m = new FileMenuExportSubmenuT;
    return *m;
}

void FileMenu::build(QObject* delegate)
{
    fileNewSubmenu().build();
    for (menuT* sub : std::initializer_list<menuT*>{&fileImportSubmenu(), &fileExportSubmenu()}) {
        sub->create(QString(""), delegate);
        sub->appendItemf(1, "dummy");
    }
    create(QStringLiteral("File"), delegate);
    ApplicationNS::setAutoenablesItems(nsMenu, true);
    insertSubmenu(1115, "New", &fileNewSubmenu(), -1);
    addActionItem(*this, 1101, "Open", 'o', 0, "openFile:");
    addActionItem(*this, 1104, "Close", 'w', 0, "closeWindow:");
    addActionItem(*this, 1102, "Save", 's', 0, "save:");
    addActionItem(*this, 1103, "Save as...", 's', 1, "saveAs:");
    appendItemf(0, "-");
    addActionItem(*this, 1105, "Duplicate Data", 0, 0, "duplicateInstance:");
    appendItemf(0, "-");
    insertSubmenu(1106, "Import", &fileImportSubmenu(), -1);
    insertSubmenu(1107, "Export", &fileExportSubmenu(), -1);
    appendItemf(0, "-");
    addActionItem(*this, 1109, "Page Setup...", 'p', 1, "runPageLayout:");
    addActionItem(*this, 1108, "Print...", 'p', 0, "print:");
    appendItemf(0, "-");
    addActionItem(*this, 1110, "Update Preference file", 0, 0, "updatePrefFile:");
    addActionItem(*this, 1111, "Save Preference as...", 0, 0, "savePrefAs:");
    appendItemf(0, "-");
    addActionItem(*this, 1112, "List Segments info...", 0, 0, "listSegmentsInfo:");
    insertInMainMenu(nullptr, false);
}

void FileMenuNewSubmenu::build()
{
    create(QString(""), nullptr);
    appendItemf(1116, "Layout");
    appendItemf(1117, "Dizirez");
    appendItemf(1120, "from Clipboard");
    appendItemf(1118, "Configured Image");
    QAction* corr = appendItemf(1119, "Correlation Viewer from data in clipboard", -1, true);
    if (corr)
        corr->setToolTip(QStringLiteral(
            "Creates a correlation viewer from text in clipboard. If the top line holds a string, it is used as the "
            "name of the correlation. Pairs of tau [msec] and G delimited by any space and new line characters follow."));
}

int64_t FileMenuNewSubmenu::doMenuCommand(int64_t tag)
{
    switch (tag) {
    case 1116:
    case 1117: {
        auto* file = new QVLayoutFile;
        if (WindowNS* w = file->window())
            w->makeKeyAndOrderFront();
        // A lab-notebook page is a new layout saved as one at once (the save panel asks where).
        if (tag == 1117)
            if (LayoutController* layout = file->layout())
                layout->save(QUrl(), true, false);
        break;
    }
    case 1118:
        newConfiguredImage();
        break;
    case 1119:
        showClipboardCorrelation(QGuiApplication::clipboard()->text());
        break;
    case 1120: {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data && data->hasImage()) {
            const QImage picture = qvariant_cast<QImage>(data->imageData());
            PictureBitmap bitmap;
            if (bitmapOfImage(picture, &bitmap)) {
                auto img = std::make_unique<SeqImageOffline>(1);
                if (img->importBitmap(bitmap, true) == 0)
                    ImageDocumentList::shared().adopt(img.release());
            }
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void FileMenuImportSubmenu::update()
{
    if (!nsMenu)
        return;
    nsMenu->clear();
    itemTags.resize(0, false);
    appendItemf(30000, "from Igor");
    appendItemf(30001, "image data as text");
    appendItemf(30002, "auto correlation data as text");
    sendRecord(mainWindow, 30011, reinterpret_cast<int64_t>(this));
}

int64_t FileMenuImportSubmenu::doMenuCommand(int64_t tag)
{
    switch (tag) {
    case 30000:
        return importAdFromIgor();
    case 30001: {
        const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString(), QStringLiteral("Text (*.txt)"),
                                                          nullptr, QFileDialog::DontUseNativeDialog);
        if (path.isEmpty())
            return kErrCancel;
        return importTextImages(path);
    }
    case 30002: {
        // Nothing read is said: the item would otherwise end without a word.
        bool read = false;
        const int64_t status = importAutocorrelationText(QGuiApplication::clipboard()->text(), &read);
        return read ? status : errorMessageText(noAutocorrelationInClipboardText());
    }
    default:
        return sendRecord(NSApp()->mainWindow(), 30012, tag);
    }
}

// The PDF export's save panel, a sheet on the window; the window writes itself when it ends.
static void runPdfExportSheet(WindowNS* win, windowT* w)
{
    // The window's name with the PDF's extension ("cells.pdf" for the image "cells.tif", never
    // the image itself), and the file a window was read from refused.
    auto* sheet = new ExportSavePanel(win, QStringLiteral("Export as a PDF file"), QString(), QStringLiteral("pdf"));
    sheet->setObjectName(QStringLiteral("exportPdfSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFileMode(QFileDialog::AnyFile);
    sheet->setNameFilter(QStringLiteral("PDF (*.pdf)"));
    sheet->selectFile(exportNameOfTitle(win->title(), QStringLiteral("pdf")));
    // The accessory: the window's picture in a 200 x 200 point view.
    auto* preview = new QLabel;
    preview->setObjectName(QStringLiteral("exportPdfPreview"));
    preview->setFixedSize(200, 200);
    preview->setAlignment(Qt::AlignCenter);
    const QImage picture = w->makeImage(nullptr).toImage();
    if (!picture.isNull())
        preview->setPixmap(QPixmap::fromImage(picture.scaled(200, 200, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    if (auto* grid = qobject_cast<QGridLayout*>(sheet->layout()))
        grid->addWidget(preview, grid->rowCount(), 0, 1, grid->columnCount(), Qt::AlignHCenter);
    sheet->setWindowModality(Qt::WindowModal);
    QPointer<WindowNS> target(win);
    QObject::connect(sheet, &QFileDialog::fileSelected, sheet, [target](const QString& path) {
        // The window object is looked up again: it may have changed while the sheet was up.
        // A write that failed is said, as every other export says it: the sheet's caller
        // returned long ago, so nobody else would.
        if (windowT* obj = target ? windowObjectOf(target) : nullptr)
            alertErrorCode(obj->writeToURL(QUrl::fromLocalFile(path)));
    });
    sheet->open();
}

void FileMenuExportSubmenuT::update()
{
    if (!nsMenu)
        return;
    nsMenu->clear();
    itemTags.resize(0, false);
    struct Item { int tag; const char* title; int validation; };
    const Item items[] = {{30020, "to Igor/E", 30019}, {30025, "to Excel", 30024}, {30027, "to R", 30026},
                          {30023, "a PDF file", 0},    {30018, "Text to Clipboard", 30017},
                          {30016, "Text as File", 30015}};
    for (const Item& it : items) {
        // Titles as they are: "to Igor/E" is no key equivalent.
        QAction* a = insertItem(it.tag, QString::fromLatin1(it.title), -1, 0, 0, false);
        if (!a)
            continue;
        bool enabled = false;
        if (it.tag == 30023) {
            windowT* w = windowObjectOf(mainWindow);
            enabled = w && w->canExportPDF();
        } else {
            enabled = sendRecord(mainWindow, it.validation) == 0;
        }
        a->setEnabled(enabled);
    }
    sendRecord(mainWindow, 30013, reinterpret_cast<int64_t>(this));
}

int64_t FileMenuExportSubmenuT::doMenuCommand(int64_t tag)
{
    QWidget* target = mainWindow ? mainWindow : NSApp()->mainWindow();
    switch (tag) {
    case 30016:
    case 30018:
    case 30025:
    case 30027:
        return sendRecord(target, tag);
    case 30020: {
        const int64_t st = sendRecord(target, 30020);
        if (st != kErrNotSupported)
            return st;
        // A window that exports nothing to Igor Pro itself goes there as its picture.
        windowT* w = windowObjectOf(target);
        auto* win = qobject_cast<WindowNS*>(target);
        if (!w || !win || !w->canExportImage())
            return kErrNotSupported;
        const QByteArray title = win->title().toUtf8();
        IgorHandOverScope handOver(win->title());
        return handOver.end(igorAppendWindowPictureToLayout(w, title.constData(), true, title.constData(), nullptr));
    }
    case 30023: {
        windowT* w = windowObjectOf(target);
        auto* win = qobject_cast<WindowNS*>(target);
        if (!w || !win)
            return kErrNotHandled;
        runPdfExportSheet(win, w);
        return kErrNotHandled;   // the export happens when the sheet ends
    }
    default:
        return sendRecord(target, 30014, tag);
    }
}

// ---- Edit ----------------------------------------------------------------------------------

const EditMenu::Row EditMenu::kTable[15] = {
    {1012, 30048, 0},     {1013, 30050, 0},     {1001, 30028, 0}, {1002, 30030, 0}, {1015, 30033, 30032},
    {1003, 30034, 30035}, {1004, 30036, 0},     {1005, 30038, 30039}, {1006, 30040, 30041}, {1014, 30042, 0},
    {1007, 30044, 30045}, {1008, 30046, 0},     {1009, 30059, 0}, {1010, 30061, 30062}, {1011, 30057, 30058},
};

void EditMenu::build(QObject* delegate)
{
    create(QStringLiteral("Edit"), delegate);
    ApplicationNS::setAutoenablesItems(nsMenu, true);
    addActionItem(*this, 1012, "Undo", 'z', 0, "undo:");
    addActionItem(*this, 1013, "Redo", 'z', 1, "redo:");
    addActionItem(*this, 1001, "Cut", 'x', 0, "cut:");
    addActionItem(*this, 1002, "Copy", 'c', 0, "copy:");
    addActionItem(*this, 1015, "Copy Thumbnail", 'c', 2, "actionMenu:");
    addActionItem(*this, 1003, "Copy Special...", 'c', 1, "copySpecial:");
    addActionItem(*this, 1004, "Paste", 'v', 0, "paste:");
    addActionItem(*this, 1005, "Paste Special...", 0, 0, "actionMenu:");
    addActionItem(*this, 1006, "Paste Special", 'v', 1, "actionMenu:");
    addActionItem(*this, 1014, "Duplicate", 'd', 0, "duplicate:");
    addActionItem(*this, 1007, "Clear", 0, 0, "clear:");
    addActionItem(*this, 1008, "Select All", 'a', 0, "selectAll:");
    addActionItem(*this, 1009, "Log", 'n', 0, "log:");
    addActionItem(*this, 1010, "Log format...", 0, 0, "memoFormat:");
    addActionItem(*this, 1011, "Exported image format...", 0, 0, "pictFormat:");
    insertInMainMenu(nullptr, false);
}

void EditMenu::update()
{
    if (!nsMenu)
        return;
    QList<QAction*> items = nsMenu->actions();
    for (QAction* a : items) {
        if (menuItemTag(a) == 1012)
            a->setText(QStringLiteral("Undo"));
        else if (menuItemTag(a) == 1013)
            a->setText(QStringLiteral("Redo"));
    }
    // Ask the window for a Copy Special submenu.
    int64_t slot = 0;
    const int64_t answer = sendRecord(mainWindow, 30034, 0, &slot);
    menuT* special = answer == 0 ? reinterpret_cast<menuT*>(slot) : nullptr;
    int64_t copyIndex = -1;
    items = nsMenu->actions();
    for (int64_t i = 0; i < items.size(); ++i) {
        if (menuItemTag(items[i]) == 1003) {
            nsMenu->removeAction(items[i]);
            delete items[i];
            listT<long> rest;
            // keep the tag list in step with the items
            for (int64_t k = 0; k < itemTags.count(); ++k)
                if (k != i) {
                    rest.resize(rest.count() + 1, false);
                    *rest.elementAt(rest.count() - 1) = *itemTags.elementAt(k);
                }
            itemTags.resize(rest.count(), false);
            for (int64_t k = 0; k < rest.count(); ++k)
                *itemTags.elementAt(k) = *rest.elementAt(k);
            break;
        }
    }
    items = nsMenu->actions();
    for (int64_t i = 0; i < items.size(); ++i)
        if (menuItemTag(items[i]) == 1002)
            copyIndex = i + 1;
    QAction* item = nullptr;
    if (special && special->nsMenu) {
        item = insertSubmenu(1003, "Copy Special", special, copyIndex);
    } else {
        item = insertItem(1003, QStringLiteral("Copy Special..."), copyIndex, 'c', 1, false);
    }
    if (item)
        ApplicationNS::setItemAction(item, "copySpecial:", nullptr);
}

int64_t EditMenu::doMenuCommand(int64_t tag)
{
    WindowNS* main = NSApp()->mainWindow();
    if (!main)
        return kErrNotHandled;
    for (const Row& r : kTable)
        if (r.tag == tag)
            return sendRecord(main, r.command);
    return kErrNotHandled;
}

// ---- Layout --------------------------------------------------------------------------------

LayoutMenu::LayoutMenu()
{
    setTitle(QStringLiteral("Layout"));
    struct Item { const char* title; int key; const char* action; };
    const Item items[] = {{"append to Layout", 'l', "appendToFrontLayout:"}, {"zoom...", 0, "zoomDialog:"},
                          {"to Front", 0, "toFront:"},      {"to Back", 0, "toBack:"},
                          {"align Left", 0, "alignLeft:"},  {"align Right", 0, "alignRight:"},
                          {"align Top", 0, "alignTop:"},    {"align Bottom", 0, "alignBottom:"},
                          {"Horiz. regular interval", 0, "horizRegularInterval:"},
                          {"Vert. regular interval", 0, "vertRegularInterval:"}};
    for (const Item& it : items) {
        QAction* a = addAction(QString::fromLatin1(it.title));
        if (it.key)
            a->setShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_L));
        ApplicationNS::setItemAction(a, it.action, nullptr);
    }
    QAction* options = addAction(QStringLiteral("options..."));
    connect(options, &QAction::triggered, this, &LayoutMenu::doOptionDialog);
    // Options A and B go into the preference file, which is read after the menus are made.
    LayoutOptionRecordKeeper::registerForRecord();
}

// ---- Window --------------------------------------------------------------------------------

void createDataWindowList(std::vector<WinListUnit>* list, std::vector<WinListUnit>* boldList, bool onlyVisible)
{
    list->clear();
    if (boldList)
        boldList->clear();
    for (WindowNS* w : NSApp()->windows()) {
        if (onlyVisible && !w->isVisibleNS())
            continue;
        WindowControllerNS* c = w->windowController();
        if (!c)
            continue;
        QString title;
        bool bold = false, sub = false;
        if (!c->isAppearInWindowMenuByTitle(&title, &bold, &sub))
            continue;
        if (bold && !boldList)
            continue;
        if (title.isEmpty())
            title = w->title();
        WinListUnit u{w, title, sub};
        (bold ? *boldList : *list).push_back(u);
    }
    auto byTitle = [](const WinListUnit& a, const WinListUnit& b) { return a.title.compare(b.title) < 0; };
    std::stable_sort(list->begin(), list->end(), byTitle);
    if (boldList)
        std::stable_sort(boldList->begin(), boldList->end(), byTitle);
}

GridPlacement rearrangeGrid(const QRectF& screen, int n, int answer)
{
    GridPlacement g;
    QRectF r = screen;
    r.setX(r.x() + 4);                 // 4 points off the left edge
    r.setHeight(r.height() - 38);      // 38 off the top edge, where the menu bar and panels lie
    g.columns = std::max(1, answer < 2 ? 1 : answer);
    g.rows = std::max(1, int(std::ceil(double(n) / g.columns)));
    const double cw = r.width() / g.columns, ch = r.height() / g.rows;
    // Rows run down from the top: a window hangs from its top-left corner, so a first row at the
    // lower edge would leave its windows below the screen.
    const double top = r.y() + r.height();
    for (int k = 0; k < n; ++k)
        g.corners.emplace_back(r.x() + (k % g.columns) * cw, top - (k / g.columns) * ch);
    return g;
}

void WindowMenu::build(QObject* delegate)
{
    create(QStringLiteral("Window"), delegate);
    insertInMainMenu(nullptr, false);
    appendItemf(0, "dummy");
}

void WindowMenu::Submenu::update()
{
    if (!window || !nsMenu)
        return;
    if (auto* c = qobject_cast<wincNS*>(window->windowController()))
        c->addWindowMenuSubmenu(nsMenu);
}

void WindowMenu::update()
{
    if (!nsMenu)
        return;
    nsMenu->clear();
    itemTags.resize(0, false);
    submenus.clear();
    WindowNS* main = NSApp()->mainWindow();
    QAction* minimize = insertItem(1200, QStringLiteral("Minimize"), -1, 'm', 0, false);
    if (minimize) {
        if (main)
            ApplicationNS::setItemAction(minimize, "miniaturize:", nullptr);
        else
            minimize->setEnabled(false);
    }
    // The zoom, which a title-bar button gives elsewhere: an image window fits its image.
    QAction* zoom = insertItem(1202, QStringLiteral("Zoom"), -1, 0, 0, false);
    if (zoom) {
        if (main)
            ApplicationNS::setItemAction(zoom, "performZoom:", nullptr);
        else
            zoom->setEnabled(false);
    }
    appendItemf(1201, "Rearrange windows...");
    appendItemf(0, "-");
    auto windowItem = [&](WindowNS* w, const QString& title, bool bold) {
        QAction* a = nsMenu->addAction(title.isEmpty() ? w->title() : title);
        itemTags.resize(itemTags.count() + 1, true);
        QPointer<WindowNS> target(w);
        QObject::connect(a, &QAction::triggered, a, [target] {
            if (!target)
                return;
            // A hidden window is shown as its own object shows it (the on-line window readies
            // its sweep and its idle step).
            if (auto* c = qobject_cast<wincNS*>(target->windowController()); c && c->windowt() && !target->isVisibleNS())
                c->windowt()->show();
            target->makeKeyAndOrderFront();
        });
        if (bold) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
        }
    };
    if (QWidget* browser = appShellHooks().imageBrowserWindow ? appShellHooks().imageBrowserWindow() : nullptr)
        if (auto* w = qobject_cast<WindowNS*>(browser))
            windowItem(w, QStringLiteral("image browser"), true);
    std::vector<WinListUnit> plain, bold;
    createDataWindowList(&plain, &bold, false);
    for (const auto& u : bold)
        windowItem(u.win, u.title, true);
    for (const auto& u : plain) {
        if (!u.hasSubmenu) {
            windowItem(u.win, u.title, false);
            continue;
        }
        auto sub = std::make_unique<Submenu>();
        sub->window = u.win;
        sub->create(u.title, ApplicationNS::menuDelegate(nsMenu));
        QAction* one = sub->nsMenu->addAction(u.title);
        QPointer<WindowNS> target(u.win);
        QObject::connect(one, &QAction::triggered, one, [target] {
            if (target)
                target->makeKeyAndOrderFront();
        });
        insertSubmenu(0, u.title.toUtf8().constData(), sub.get(), -1);
        submenus.push_back(std::move(sub));
    }
    if (minimize)
        minimize->setEnabled(!plain.empty());
}

int64_t WindowMenu::doMenuCommand(int64_t tag)
{
    if (tag != 1201)
        return 0;
    std::vector<WinListUnit> list;
    createDataWindowList(&list, nullptr, true);
    const int n = int(list.size());
    if (n < 2)
        return 0;
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRectF frame = screen ? geomNS::screenFrame(screen) : QRectF();
    QString answer = QString::asprintf("%d", int(std::ceil(std::sqrt(double(n)))));
    const QString prompt = QString::asprintf("Rearrange windows (n=%d). Number of Columns?", n);
    if (const int64_t st = GetTextDialogPlain(&answer, prompt, nullptr, nullptr, false, 183); st != 0)
        return st;
    const GridPlacement g = rearrangeGrid(frame, n, leadingInt(answer));
    for (int k = 0; k < n; ++k)
        list[size_t(k)].win->setFrameTopLeftPoint(g.corners[size_t(k)]);
    return 0;
}

// ---- Manual --------------------------------------------------------------------------------

QString HelpMenu::pageFor(int64_t tag)
{
    static const char* pages[] = {"contents.html",
                                  "index_listing.html",
                                  "general.html#filemenu",
                                  "general.html#editmenu",
                                  "general.html#layoutmenu",
                                  "general.html#windowmenu",
                                  "general.html#anchor6194491",
                                  "imaging.html#imageOptionMenu",
                                  "imaging.html#localImageOptionImageBrowser",
                                  "electrophysiology.html#adOptionMenu",
                                  "history.html"};
    if (tag < 1 || tag > 11)
        return QString();
    return QString::fromLatin1(pages[tag - 1]);
}

void HelpMenu::build(QObject* delegate)
{
    create(QStringLiteral("Manual"), delegate);
    insertInMainMenu(nullptr, false);
    struct Item { int tag; const char* title; };
    const Item items[] = {{1, "Contents"},
                          {2, "Index"},
                          {3, "File Menu"},
                          {4, "Edit Menu"},
                          {5, "Layout Menu"},
                          {8, "ImageOption(general) Menu"},
                          {9, "ImageOption(each image) Menu"},
                          {10, "A/D Option Menu"},
                          {7, "Misc Option Menu"},
                          {6, "Window Menu"},
                          {11, "History"}};
    for (const Item& it : items)
        insertItem(it.tag, QString::fromLatin1(it.title), -1, 0, 0, false);
}

int64_t HelpMenu::doMenuCommand(int64_t tag)
{
    const QString page = pageFor(tag);
    if (page.isEmpty())
        return kErrGeneral;
    const QString path = appendPathComponentf(resourcesFolder(), "Qorvane manual/%@", page);
    return RunAppleScript(
        QString::asprintf("tell application \"Safari\" to tell (make new document) to set URL to \"file:%s\"",
                          path.toUtf8().constData()));
}

// ---- Misc Option ---------------------------------------------------------------------------

MiscOptionMenu& miscOptionMenu()
{
    // Menu objects live until the process ends; they are never deleted.
    static MiscOptionMenu* m = new MiscOptionMenu;
    return *m;
}

void MiscOptionMenu::build(QObject* delegate)
{
    create(QStringLiteral("Misc Option"), delegate);
    insertInMainMenu(nullptr, false);
    appendItemf(0, "dummy");
}

void MiscOptionMenu::update()
{
    if (!nsMenu)
        return;
    nsMenu->clear();
    itemTags.resize(0, false);
    QAction* speech = appendItemf(33000, "Speech Recognition");
    if (speech) {
        speech->setCheckable(true);
        speech->setChecked(SpeechCommandSet::shared().isOn());
    }
    appendItemf(4084, "Sholl (bonfire) summary");
    appendItemf(4085, "Sholl (bonfire) export");
}

int64_t MiscOptionMenu::doMenuCommand(int64_t tag)
{
    switch (tag) {
    case 33000:
        toggleSpeechRecognition();
        return 0;
    case 4084:
        installBonfireHooks();
        return bonfire::runBonfireShollSummary();
    case 4085:
        installBonfireHooks();
        return bonfire::runBonfireShollExport();
    default:
        return 0;
    }
}

// ---- Devices -------------------------------------------------------------------------------

void DevicesMenu::build(QObject* delegate)
{
    create(QStringLiteral("Devices"), delegate);
    insertInMainMenu(nullptr, false);
    appendItemf(kAodScanController, "AOD Scan Controller...");
    appendItemf(kMirror2Pcontrol, "Mirror Two-Photon Control...");
    appendItemf(kMirror2Pconfig, "Mirror Two-Photon Configuration...");
    appendItemf(kStageController, "Stage Controller...");
    appendItemf(kFocusControl, "Focus Control...");
    appendItemf(kRigDevices, "Rig devices...");
}

int64_t DevicesMenu::doMenuCommand(int64_t tag)
{
    switch (tag) {
    case kAodScanController: return openAodScanControllerOfCameraPanels() ? 0 : 256;
    case kMirror2Pcontrol: return openMirror2PcontrolOfCameraPanel() ? 0 : 256;
    case kMirror2Pconfig: return openMirror2Pconfig() ? 0 : 256;
    case kStageController: return openRigStageController();
    case kFocusControl: return openRigFocusControl();
    case kRigDevices: return runRigDevicesSheetOfProgram() ? 0 : 257;
    default: return 0;
    }
}

void toggleSpeechRecognition()
{
    SpeechCommandSet& set = SpeechCommandSet::shared();
    if (set.isOn())
        set.stop();
    else
        startSpeechRecognition();
    Pref(QStringLiteral("SpeechRecognition")).setValue(set.isOn());
}

void startSpeechRecognition()
{
    SpeechCommandSet& set = SpeechCommandSet::shared();
    if (set.isOn())
        return;
    set.start(appShellHooks().speechDelegate);
    // Recognition is on either way (the menu's check mark, the preference); the Log says why
    // nothing will be heard.
    if (set.recognizer() && !set.recognizer()->problem().isEmpty())
        ResultWindow::shared().printf("Speech recognition cannot hear: %@.\n", set.recognizer()->problem());
}

// ---- Layout options ----------------------------------------------------------------------

namespace {

// The layout settings this dialog edits are the layout documents' class settings (how new
// elements are appended and their spacing); the two image-sequence options kept with them are
// LayoutOptionFlags, saved with the preference file.

WindowNS* buildLayoutOption(WindowControllerNS* owner)
{
    auto* w = new WindowNS(QRectF(QPointF(260, 360), QSizeF(330, 230)), WindowNS::Titled);
    w->setShowsMenuBar(false);
    w->setTitle(QStringLiteral("Layout options"));
    auto* layout = new QVBoxLayout(w->contentView());
    auto* append = new MatrixNS;
    QVControl::setTag(append, 9);
    append->addCell(QStringLiteral("append side by side"), 0, 0, 1);
    append->addCell(QStringLiteral("append one below the other"), 1, 0, 2);
    layout->addWidget(append);
    auto* spacing = new QHBoxLayout;
    spacing->addWidget(new QLabel(QStringLiteral("Spacing:")));
    for (int tag : {6, 8}) {
        auto* f = new QLineEdit;
        QVControl::setTag(f, tag);
        spacing->addWidget(f);
    }
    layout->addLayout(spacing);
    auto* options = new MatrixNS;
    QVControl::setTag(options, 12);
    options->addCell(QStringLiteral("image elements as they are"), 0, 0, 1);
    options->addCell(QStringLiteral("image elements with their options"), 1, 0, 2);
    layout->addWidget(options);
    auto* check = new QCheckBox(QStringLiteral("keep the option for sequences"));
    QVControl::setTag(check, 14);
    layout->addWidget(check);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* ok = new QPushButton(QStringLiteral("OK"));
    QVControl::setTag(cancel, 2);
    QVControl::setTag(ok, 1);
    ok->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    QPointer<QObject> target(owner);
    auto send = [target](QWidget* sender) {
        if (target)
            NSApp()->sendAction("action:", target, sender);
    };
    QObject::connect(ok, &QPushButton::clicked, ok, [send, ok] { send(ok); });
    QObject::connect(cancel, &QPushButton::clicked, cancel, [send, cancel] { send(cancel); });
    QObject::connect(options, &MatrixNS::cellClicked, options, [send, options](int64_t) { send(options); });
    return w;
}

bool cellOn(windowT& d, int64_t matrixTag, int row)
{
    auto* m = qobject_cast<MatrixNS*>(d.viewWithTag(matrixTag));
    return m && m->cellAt(row, 0) && m->cellAt(row, 0)->isChecked();
}

void setCell(windowT& d, int64_t matrixTag, int row)
{
    if (auto* m = qobject_cast<MatrixNS*>(d.viewWithTag(matrixTag)))
        if (QAbstractButton* b = m->cellAt(row, 0))
            b->setChecked(true);
}

} // namespace

void LayoutMenu::doOptionDialog()
{
    if (!nibNS::hasNib("DialogLayoutOption"))
        nibNS::registerNib("DialogLayoutOption", buildLayoutOption);
    dialogT dialog("DialogLayoutOption");
    if (!dialog.isOpen())
        return;
    LayoutOptionFlags& flags = LayoutOptionFlags::shared();
    const vec2<double> spacing = LayoutController::spacing();
    setCell(dialog, 9, LayoutController::isAppendHorizontal() ? 0 : 1);
    setCell(dialog, 12, flags.optionA ? 1 : 0);
    dialog.setString(6, QString::number(int(spacing.x)));
    dialog.setString(8, QString::number(int(spacing.y)));
    dialog.turnControl(14, flags.optionB, true);
    dialog.show();
    int64_t item = 0;
    for (;;) {
        dialog.hiliteControl(14, cellOn(dialog, 12, 1));
        item = dialog.runModalLoop(false);
        if (item == 1 || item == 2)
            break;
    }
    if (item == 1) {
        LayoutController::setSpacing(vec2<double>(leadingInt(dialog.getString(6)), leadingInt(dialog.getString(8))));
        LayoutController::setIsAppendHorizontal(cellOn(dialog, 9, 0));
        flags.optionA = cellOn(dialog, 12, 1);
        flags.optionB = dialog.isControlOn(14);
    }
    dialog.close();
}
