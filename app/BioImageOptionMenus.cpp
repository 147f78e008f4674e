#include "app/BioImageOptionMenus.h"

#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "platform/dispatch/qvAppFlags.h"
#include "app/appMenus.h"
#include "sequence/core/ImageOptionMenu.h"
#include "ui/menuItemText.h"
#include "ui/messageT.h"
#include "app/qvrn_cocoa.h"
#include "image/tools/BioImageUtilDlg.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "sequence/core/SeqImageQvNeuron.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"
#include "app/BioImageWindow.h"
#include "view3d/view/BioImage3Dview.h"
#include "view3d/view/BioImageOpenGL.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace {

constexpr int64_t kValidateCommand = 31029;
constexpr int64_t kRunCommand = 31030;
constexpr int64_t kMenuNotHandled = -9874;

// The 3-D view of the image whose 3-D window `window` is, or null.
BioImageOpenGL* imageMenuThreeDView(QWidget* window)
{
    auto* threeD = qobject_cast<BioImage3DWindow*>(window);
    BioImageOpenGL* gl = threeD && threeD->view() ? threeD->view()->gl() : nullptr;
    return gl && gl->image ? gl : nullptr;
}

// A command record to the main window: through its windowT when it has one; a 3-D window hands
// it to its view, which passes it to its image. 270 without.
int64_t imageMenuSend(QWidget* mainWindow, messageT& m)
{
    if (BioImageOpenGL* gl = imageMenuThreeDView(mainWindow))
        return gl->doCommand(m.code, m.value1, m.value2, m.pointer);
    auto* win = qobject_cast<WindowNS*>(mainWindow);
    windowT* w = win ? windowtOf(win) : nullptr;
    if (!w)
        return 270;
    return w->doCommand(&m);
}

struct ImageMenuItem {
    int64_t tag;
    const char* text;
};

void imageMenuAppend(menuT& m, std::initializer_list<ImageMenuItem> items)
{
    for (const ImageMenuItem& it : items)
        m.appendItemf(it.tag, it.text);
}

// The tooltips the items of the image's own menu carry from the start (those that change with
// the image are set again as the menu opens).
const ImageMenuItem kImageMenuTooltips[] = {
    {4055, "When this option is checked, the automatic plot recalculation by changing ROIs is truned off."},
    {4059, "ROIs are set by automatic watershed segmentation (the immersion-simulation algorithm, IEEE Transactions "
           "on Pattern Analysis and Machine Intelligence, 1991). The segments are filtered by intensity (whether "
           "their brightest pixel exceeds a threshold) and by size (whether their pixel count exceeds a threshold); "
           "a ROI of the set size is centred on the brightest pixel of each segment kept."},
    {4062, "Create an Image preference file (.qvprm) including ROI shape and color information."},
    {4064, "Extracts ROI shape and color information from a preference file."},
    {4068, "Analyze Dialog appears, in which statistical analysis of pixel data is done (average, deviation, rms, "
           "etc). Results are displayed in the Log Window"},
    {4070, "Digital filter for images. It filters a set of images by temporally and/or spatially. Details are "
           "described in Filter Functions."},
    {4069, "Procuces a copy of the image by calculating from two images."},
    {4075, "Calculates a diffusion constant from a FRAP image stack of a thin structure."},
    {4079, "experimental. Particle tracking using OpenCV functions..."},
    {4058, "Automatic watershed segmentation is performed, and the segments in each ROI are analysed by their size "
           "and intensity. Automatic ROI placement by watershed is chosen in the ROI menu of the menu bar or in the "
           "contextual menu."},
    {4098, "Maximum-likelihood deconvolution, the iterative method described in a published review of deconvolution "
           "for 3-D light microscopy, as the Clarity Deconvolution Library implements it."},
    {4148, "By selecting this menu item, a cross-sectional image is calculated and displayed. If an image segment "
           "holds more than one image frame, cross-section along time axis is shown. Otherwise if it has z-section "
           "image segments, cross-section along z axis is shown."},
    {4150, "Procudes a copy of the image of which data consists of floating point (32 bit) pixels."},
};

void setImageMenuTooltips(std::initializer_list<menuT*> menus)
{
    for (menuT* m : menus) {
        if (!m->nsMenu)
            continue;
        for (QAction* a : m->nsMenu->actions())
            for (const ImageMenuItem& it : kImageMenuTooltips)
                if (menuItemTag(a) == it.tag)
                    a->setToolTip(QString::fromUtf8(it.text));
    }
}

// The QvNeuron submenu: show and no show go to the image of the main window, as the other
// image items do; the two Sholl analyses are those of the Misc Option menu.
class QvNeuronSubmenuT : public BioImageMenuT {
public:
    void update() override
    {
        if (!nsMenu)
            return;
        for (QAction* a : nsMenu->actions()) {
            const int64_t tag = menuItemTag(a);
            if (tag != SeqImageQvNeuron::kShowTracer && tag != SeqImageQvNeuron::kNoShowTracer)
                continue;
            messageT m{kValidateCommand, tag, int64_t(reinterpret_cast<intptr_t>(this)), nullptr};
            a->setEnabled(imageMenuSend(mainWindow, m) == 0);
        }
    }
    int64_t doMenuCommand(int64_t tag) override
    {
        if (tag == 4084 || tag == 4085)
            return miscOptionMenu().doMenuCommand(tag);
        return BioImageMenuT::doMenuCommand(tag);
    }
};

// Made once, for the whole run.
menuT& qvNeuronSubmenu()
{
    static menuT* m = new QvNeuronSubmenuT;
    return *m;
}

} // namespace

BioImageMenuT::~BioImageMenuT() {}

int BioImageMenuT::build(QObject*) { return 0; }

void BioImageMenuT::update()
{
    if (!nsMenu)
        return;
    const QList<QAction*> actions = nsMenu->actions();
    for (QAction* a : actions) {
        const int64_t tag = menuItemTag(a);
        if (tag == 0)
            continue;
        messageT m{kValidateCommand, tag, int64_t(reinterpret_cast<intptr_t>(this)), nullptr};
        if (imageMenuSend(mainWindow, m) != 0)
            a->setEnabled(false);
    }
}

int64_t BioImageMenuT::doMenuCommand(int64_t tag)
{
    if (tag == 0)
        return kMenuNotHandled;
    QWidget* main = ApplicationNS::exists() ? NSApp()->mainWindow() : nullptr;
    if (!main)
        return kMenuNotHandled;
    messageT m{kRunCommand, tag, 0, nullptr};
    const int64_t r = imageMenuSend(main, m);
    // The keep switches are also the side panel's boxes: they show what the item changed.
    BioImageUtilDlg& panel = BioImageUtilDlg::shared();
    if (auto* shown = dynamic_cast<SeqImageOnDisk*>(panel.currentImage()))
        shown->updateKeepParamBoxes(panel);
    return r == 270 ? kMenuNotHandled : r;
}

int BioImageGlobalOptionMenuT::build(QObject* delegate)
{
    keepSubmenu.create(QString(), delegate);
    imageMenuAppend(keepSubmenu, {{4023, "Keep params among segments"},
                                  {4024, "   All parameters"},
                                  {4025, "   ROIs"},
                                  {4026, "   Display range"},
                                  {4027, "   Window position"},
                                  {4028, "   Mask"},
                                  {4029, "   Background, ratio & [Ca] param."},
                                  {4030, "   ROI color"}});
    roiSubmenu.create(QString(), delegate);
    imageMenuAppend(roiSubmenu, {{4017, "Show ROI ID..."},
                                 {4019, "ROI shape is fixed"},
                                 {4020, "Click to place a ROI..."},
                                 {4021, "ROI line thickness"}});
    if (const int st = create(QStringLiteral("ImageOption(general)"), delegate); st != 0)
        return st;
    appendItemf(4015, "Save back parameters");
    // The slash belongs to the title: read as the key mark it would cut it to "automatic synch
    // image" and take Ctrl+M, the key of Window > Minimize.
    if (QAction* a = insertItem(4016, QStringLiteral("automatic synch image/movie frame"), -1, 0, 0, false))
        a->setToolTip(QStringLiteral("automatically move frames of opened image sequence/movies"));
    insertSubmenu(4045, "ROI", &roiSubmenu, -1);
    insertSubmenu(4022, "Keep params among segments", &keepSubmenu, -1);
    imageMenuAppend(*this, {{4031, "Export Image Format..."},
                            {4032, "Time Stamp..."},
                            {4033, "Animation Rate..."},
                            {4034, "Mouse Cursor Shape NOT Change"},
                            {4035, "Position Length Measure Options..."},
                            {4018, "Show subregion boundary"}});
    return 0;
}

int BioImageLocalOptionMenuT::build(QObject* delegate)
{
    roiSubmenu.create(QStringLiteral("ROI"), delegate);
    imageMenuAppend(roiSubmenu, {{4047, "duplicate active ROI/R"},
                                 {4048, "find active ROI/F"},
                                 {4049, "clear all ROIs"},
                                 {4050, "put a ROI over entire image"},
                                 {4051, "edit ROI..."},
                                 {4052, "ROI is Oval"},
                                 {4053, "ROI color..."},
                                 {4055, "halt automatic plot update"},
                                 {4056, "automatic ROI set by particle analysis"},
                                 {4057, "automatic ROI set by cellpose"},
                                 {4059, "automatic ROI set by watershed..."}});
    roiSubmenu.appendItemf(4060, "track ROIs through frames...", -1, false, 'T', 1);
    imageMenuAppend(roiSubmenu, {{4061, "export all ROI shape to clipboard"},
                                 {4062, "export all ROI shape as an Image pref file"},
                                 {4063, "import all ROI shape from clipboard"},
                                 {4064, "import all ROI shape from a parameter file..."},
                                 {4054, "import polygon ROIs from a text file..."}});
    analyzeSubmenu.create(QStringLiteral("Analyze"), delegate);
    const bool cv = openCvAvailable();
    analyzeSubmenu.appendItemf(4068, "Analyze.../Y");
    // The slash of the title would give a key: the text goes in with its meta-characters made
    // literal (the key is given apart) and the title is then set again, slash and all.
    if (QAction* filter = analyzeSubmenu.appendItemf(4070, "Filter/Math...", -1, true, 'F', 4))
        filter->setText(shownAsWritten(QStringLiteral("Filter/Math...")));
    imageMenuAppend(analyzeSubmenu, {{4069, "Math between two images..."},
                                     {4071, "cross-mask between two wave length pair..."},
                                     {4072, "Fourier Transform filter..."},
                                     {4078, "AFM height analysis..."}});
    analyzeSubmenu.appendItemf(4080, cv ? "line edge detection"
                                        : "line edge detection... (\"OpenCV\" library is needed to be installed)",
                               -1, true);
    imageMenuAppend(analyzeSubmenu, {{4073, "Line Compress..."},
                                     {4074, "FRAP analysis"},
                                     {4075, "line FRAP analysis"},
                                     {4076, "correlation of two images..."}});
    analyzeSubmenu.appendItemf(4079, cv ? "Particle tracker..."
                                        : "Particle tracker... (\"OpenCV\" library is needed to be installed)",
                               -1, true);
    imageMenuAppend(analyzeSubmenu, {{4077, "QDot tracker..."}, {4058, "watershed segmentation..."},
                                     {4086, "cluster analysis..."}});
    menuT& neuron = qvNeuronSubmenu();
    if (!neuron.nsMenu)
        neuron.create(QStringLiteral("qvNeuronSubmenu"), delegate);
    imageMenuAppend(neuron, {{4082, "show"}, {4083, "no show"}, {4084, "Sholl (bonfire) summary"},
                             {4085, "Sholl (bonfire) export"}});
    analyzeSubmenu.insertSubmenu(4081, "QvNeuron", &neuron, -1);
    threeDSubmenu.create(QStringLiteral("3D"), delegate);
    imageMenuAppend(threeDSubmenu, {{4088, "3D View of a 2D image..."},
                                    {4089, "3D View of Z reconstruction..."},
                                    {4092, "3D View of shining dot"},
                                    {4090, "3D View of Temporal Stack..."},
                                    {4091, "3D View of stack images..."},
                                    {4093, "3D View in Igor"},
                                    {4094, "PSF (point spread function) fitting..."},
                                    {4095, "Create a Z-compressed image"},
                                    {4096, "Particle analysis 3D..."},
                                    {4097, "Deconvolution 3D using a PSF image..."},
                                    {4098, "Deconvolution 3D..."}});
    sparseSubmenu.create(QStringLiteral("sparse image"), delegate);
    imageMenuAppend(sparseSubmenu, {{4100, "cross"}, {4101, "fill"}});
    plotsSubmenu.create(QStringLiteral("Plots"), delegate);
    plotsSubmenu.appendItemf(4103, "tiled plots/T");
    create(QStringLiteral("ImageOption(each image)"), delegate);
    imageMenuAppend(*this, {{4036, "Average, Bleach, Autofluorescence..."}, {4037, "Ratio and [Ca] parameters..."}});
    insertSubmenu(4046, "ROI", &roiSubmenu, -1);
    imageMenuAppend(*this, {{4040, "Overlay and Linking..."}, {4044, "Open Reference [full frame] image ..."},
                            {4065, "Mask.../K"}});
    insertSubmenu(4067, "Analyze", &analyzeSubmenu, -1);
    insertSubmenu(4087, "3D", &threeDSubmenu, -1);
    insertSubmenu(4099, "sparse image", &sparseSubmenu, -1);
    insertSubmenu(4102, "Plot", &plotsSubmenu, -1);
    if (QAction* a = appendItemf(4145, "Scale..."))
        a->setToolTip(QStringLiteral("Scale length and pixel resolution are set. Scale font size 0 means that only a "
                                     "scale bar is displayed."));
    imageMenuAppend(*this, {{4146, "Grid..."},
                            {4147, "Intensity Profile"},
                            {4148, "Tomography"},
                            {4153, "Histogram"},
                            {4038, "Mirror image"},
                            {4149, "Create a rotated image..."},
                            {4150, "Create a floating point pixel image"},
                            {4151, "Create an image of reversed pixel value"}});
    // The slash belongs to the title (the two channels it makes): read as the item language's
    // key mark it cut the title to "Divide into F1" and took Ctrl+F from "find active ROI".
    insertItem(4152, QStringLiteral("Divide into F1/F2"), -1, 0, 0, false);
    imageMenuAppend(*this, {{4043, "adjust tiling..."},
                            {4042, "Correct Gap between F1&F2..."},
                            {4039, "Change frame interval..."},
                            {4066, "StackReg"},
                            {4154, "Overlay previous frame in red"},
                            {4156, "backteria tracker"}});
    setImageMenuTooltips({&roiSubmenu, &analyzeSubmenu, &threeDSubmenu, this});
    return 0;
}

BioImageGlobalOptionMenuT& imageGlobalOptionMenu()
{
    // Menu objects live until the process ends.
    static auto* m = new BioImageGlobalOptionMenuT;
    return *m;
}

BioImageLocalOptionMenuT& imageLocalOptionMenu()
{
    static auto* m = new BioImageLocalOptionMenuT;
    return *m;
}

void followThreeDWindowsWithImageMenus()
{
    static bool following = false;
    if (following || !QCoreApplication::instance())
        return;
    following = true;
    // The image window puts the menus in and takes them out as it becomes and stops being main;
    // a 3-D window keeps them (its image's) while it is main.
    static QPointer<WindowNS> threeDMain;
    QObject::connect(NSApp(), &ApplicationNS::mainWindowChanged, NSApp(), [](WindowNS* w) {
        // While the program quits, main-window changes reach no window (nor their menus).
        if (isQuitting())
            return;
        if (imageMenuThreeDView(w)) {
            threeDMain = w;
            installImageOptionMenus(true);
            return;
        }
        const bool leftThreeD = !threeDMain.isNull();
        threeDMain = nullptr;
        if (leftThreeD && !(w && dynamic_cast<BioImageWindow*>(windowtOf(w))))
            installImageOptionMenus(false);
    });
}

void installImageOptionMenus(bool active)
{
    BioImageMenuT* menus[2] = {&imageGlobalOptionMenu(), &imageLocalOptionMenu()};
    if (!active) {
        for (BioImageMenuT* m : menus)
            m->removeFromMainMenu();
        return;
    }
    QObject* delegate = qvrn_cocoa::shared();
    for (BioImageMenuT* m : menus) {
        if (!m->nsMenu)
            m->build(delegate);
        m->keyWindowMenu = true;
        m->insertInMainMenu(miscOptionMenu().nsMenu, false);
    }
}
