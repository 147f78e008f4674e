#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDialogCommands.h"

#include "sequence/core/SeqImageQvNeuron.h"

#include "core/pref.h"
#include "lib/QvNeuron/ns/src/gui/nscommands.h"
#include "lib/QvNeuron/ns/src/gui/nsexports.h"
#include "lib/QvNeuron/ns/src/gui/nsmainwindow.h"
#include "lib/QvNeuron/ns/src/gui/nsneuronj.h"
#include "lib/QvNeuron/ns/src/gui/nsspinefiles.h"
#include "lib/QvNeuron/ns/src/gui/nsstatusbar.h"
#include "lib/QvNeuron/ns/src/gui/nsworkspacefiles.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronClassifierDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronDisplayWindow.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronInfoDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronSettingsDialog.h"
#include "lib/QvNeuron/ns/src/gui/view/QvNeuronTracerWindow.h"
#include "lib/QvNeuron/ns/src/std/nsutil.h"
#include "scripting/imageJBridge.h"
#include "scripting/spreadsheet.h"
#include "ui/ModalDialogNS.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include <map>
#include <memory>

namespace {

QWidget* dialogOwnerOf(const NsCommandContext& c) { return qobject_cast<QWidget*>(guiObjectOf(c.window)); }

QvNeuronDisplayWindow* exportControllerOf(const NsCommandContext& c)
{
    return qobject_cast<QvNeuronDisplayWindow*>(qvNeuronControllerOf(guiObjectOf(c.window)));
}

// The Sholl analysis of each display window, made with its first use and kept until the window
// goes.
bonfire::Analysis* shollAnalysisOf(QvNeuronDisplayWindow* controller)
{
    static std::map<const QObject*, std::unique_ptr<bonfire::Analysis>> analyses;
    auto it = analyses.find(controller);
    if (it == analyses.end()) {
        it = analyses.emplace(controller, std::make_unique<bonfire::Analysis>()).first;
        QObject::connect(controller, &QObject::destroyed, [](QObject* gone) { analyses.erase(gone); });
    }
    return it->second.get();
}

void runTracerExport(const NsCommandContext& c)
{
    QvNeuronDisplayWindow* controller = exportControllerOf(c);
    QvNeuronTracerWindow* tracer = neuronTracingWindowOf(controller);
    auto* image = tracer ? dynamic_cast<SeqImageQvNeuron*>(tracer->image()) : nullptr;
    if (!image)
        return;
    const int64_t frame = tracer->frame(), channel = tracer->channel();
    if (!image->findTracerRecord(uint64_t(frame), uint32_t(channel)))
        return;

    ExportImage info;
    info.filePath = tracer->mainRecord().path;
    info.dataIdText = image->dataIdText();
    info.frame = frame;
    info.frameCount = image->frameCount;
    info.channel = channel;
    info.channelCount = image->channelCount();
    info.xVoxelSize = mainImageVoxelSize(image->pixelSizeUm, image->binning.x, image->binning.y, 1.0, 1).x;

    QPointer<QvNeuronDisplayWindow> guard(controller);
    tagMainWindow* record = &tracer->mainRecord();
    ExportHooks h;
    h.storeState = [image, tracer, frame, channel] {
        SeqImageQvNeuron::QvNeuronT* r = image->findTracerRecord(uint64_t(frame), uint32_t(channel));
        return r && tracer->store(*r, nullptr) == 0;
    };
    h.modelSwc = [image, frame, channel] {
        SeqImageQvNeuron::QvNeuronT* r = image->findTracerRecord(uint64_t(frame), uint32_t(channel));
        return r ? QByteArray(reinterpret_cast<const char*>(r->modelText.data()), qsizetype(r->modelText.count()))
                 : QByteArray();
    };
    h.writeSpineTable = [record](const QString& path, float radius) {
        // The hand-over file is no name for the next "Save Spines...".
        const QString base = mainTracerState().spineTableBase;
        cmdSaveSpines(*record, path, radius);
        mainTracerState().spineTableBase = base;
        return QFileInfo(path).size() > 0;
    };
    h.setClipboard = [](const QString& text) {
        if (QClipboard* clip = QGuiApplication::clipboard()) {
            clip->clear();
            clip->setText(text);
        }
    };
    h.sendToSpreadsheet = [](const QString& text, const QString& title) {
        return excelSaveAndOpen(qvNeuronExportWorkbook(text), title);
    };
    h.askRadius = [tracer](const QString& shown, QString* answer) {
        *answer = shown;
        return GetTextDialogPlain(answer, QStringLiteral("radius [\u00b5m]?"), nullptr, tracer->window(), false, 0) == 0;
    };
    h.storedRadius = [] { return Pref(QString::fromLatin1(kSpineIntensityRadiusPref)).floatValue(0.0f); };
    h.storeRadius = [](float radius) { Pref(QString::fromLatin1(kSpineIntensityRadiusPref)).setValue(double(radius)); };
    _WorkspaceResource* ws = tracer->workspace();
    h.saveTiff = [ws, window = c.window](const QString& stem) -> statusT {
        if (!ws)
            return errorMessage("There is no image to save.");
        const QByteArray prefix = QFile::encodeName(stem);
        // The library tags 12-bit volumes as packed 12-bit samples that ImageJ misreads: they go
        // out as 16-bit.
        const uint32_t bits = ns_image_pixel_type(workspaceVolume(ws)) == NS_PIXEL_LUM_U12 ? 16 : 0;
        if (workspaceSaveVolume(ws, window, prefix.constData(), ".tif", 0, 0, bits) != 0)
            return errorMessage("The image \"%@\" could not be written.", stem + QStringLiteral(".tif"));
        return 0;
    };
    h.openInImageJ = [](const QString& tiff) { return qvNeuronOpenInImageJ(tiff); };
    h.convertNeuronJ = [](const QString& tiff, const QString& swc, float scale) {
        return neuronJToSwc(QUrl::fromLocalFile(tiff), QUrl::fromLocalFile(swc), scale);
    };
    h.importSwc = [guard](const QString& swc) {
        if (guard)
            guard->importSwc(swc);
    };
    h.alertError = [](statusT code) { alertErrorCode(code); };
    h.shollAnalysis = [controller] { return shollAnalysisOf(controller); };
    h.markPoints = [](bonfire::Analysis& a) -> statusT {
        std::vector<NsSwcPoint> points(a.nodes.size());
        for (size_t i = 0; i < a.nodes.size(); ++i) {
            const bonfire::SWCunitBonfire& n = a.nodes[i];
            points[i] = NsSwcPoint{int32_t(i + 1), n.type, n.x, n.y, n.z, n.radius, n.parent};
        }
        NsSwcBranchPoints branches;
        const int32_t st = markSwcPoints(points, &branches);
        for (size_t i = 0; i < a.nodes.size(); ++i)
            a.nodes[i].type = points[i].type;
        return st;
    };
    h.report = [](const QString& line) { ns_println("%s", line.toUtf8().constData()); };
    // The image's own window shows the tracing over the frame; the tracer's windows too.
    h.redrawImage = [record, image] {
        image->redrawImageView();
        mainRedrawAll(*record);
    };
    runExportCommand(c.command, info, h);
}

} // namespace

SpreadsheetWorkbook qvNeuronExportWorkbook(const QString& text)
{
    SpreadsheetWorkbook book;
    book.pasteText(book.newSheet(QString()), 1, 1, text);
    return book;
}

statusT qvNeuronOpenInImageJ(const QString& tiff)
{
    // Debian's ImageJ with the user's own ImageJ folder, started without a shell and left running
    // for the user: the image is its one argument.
    imagej::ImageJController imageJ;
    if (!imageJ.installation().usable())
        return errorMessage("ImageJ is not installed on this computer.");
    QStringList arguments = imageJ.shellScriptHeader();
    arguments << tiff;
    if (!QProcess::startDetached(imageJ.installation().java, arguments))
        return errorMessage("ImageJ could not be started.");
    return 0;
}

void installTracerDialogCommands()
{
    const auto display = NsCommandScope::Display;
    nsRegisterCommand(display, kCmdImageInfo, "dialogs",
                      [](const NsCommandContext& c) { showImageInfo(dialogOwnerOf(c), c.workspace); });
    nsRegisterCommand(display, kCmdSettings, "dialogs",
                      [](const NsCommandContext& c) { runSettingsDialog(dialogOwnerOf(c), c.workspace); });
    nsRegisterCommand(display, kCmdSpineClassifier, "dialogs",
                      [](const NsCommandContext& c) { runSpineClassifierDialog(dialogOwnerOf(c), c.workspace); });
    for (int32_t command = kCmdExportNeuritesClipboard; command <= kCmdImportNeuronJ; ++command)
        nsRegisterCommand(display, command, "exports", runTracerExport);
}
