#include "lib/QvNeuron/ns/src/gui/nsexports.h"

#include "platform/files/privateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cstdlib>

QString exportHeader(const ExportImage& image, bool neurites)
{
    QString header = QFileInfo(image.filePath).fileName() + QLatin1Char(' ') + image.dataIdText;
    if (image.frameCount >= 2)
        header += QStringLiteral(" frame:%1").arg(image.frame + 1);
    if (image.channelCount >= 2)
        header += QStringLiteral(" chan:%1").arg(image.channel + 1);
    header += neurites ? QStringLiteral(" neurite\n") : QStringLiteral(" spine\n");
    return header;
}

QString exportSpineText(const QByteArray& table)
{
    QByteArray t = table;
    t.replace(',', '\t');
    return QString::fromUtf8(t);
}

NeuronJExchange neuronJExchange(const ExportImage& image)
{
    const QFileInfo file(image.filePath);
    NeuronJExchange x;
    x.base = file.completeBaseName();
    if (image.frameCount >= 2)
        x.base += QStringLiteral(".fr%1").arg(image.frame + 1);
    if (image.channelCount >= 2)
        x.base += QStringLiteral(".ch%1").arg(image.channel + 1);
    x.folder = QDir(file.absolutePath()).filePath(x.base + QStringLiteral(".NeuronJ"));
    x.tiffStem = QDir(x.folder).filePath(x.base);
    x.tiff = x.tiffStem + QStringLiteral(".tif");
    x.tracing = x.tiffStem + QStringLiteral(".ndf");
    return x;
}

QString exportTempFile(const char* stem, const char* suffix)
{
    const std::string folder =
        privateFolderIn(QFile::encodeName(QDir::tempPath()).toStdString(), "qorvane-qvneuron-" + std::to_string(::getuid()));
    if (folder.empty())
        return {};
    const std::string suffixText = suffix ? suffix : "";
    std::string name = folder + "/" + (stem ? stem : "qvrn") + "-XXXXXX" + suffixText;
    const int fd = ::mkstemps(name.data(), int(suffixText.size()));
    if (fd < 0)
        return {};
    ::close(fd);
    return QFile::decodeName(QByteArray::fromStdString(name));
}

namespace {

QByteArray exportReadWhole(const QString& path, bool* ok)
{
    QFile f(path);
    *ok = f.open(QIODevice::ReadOnly);
    return *ok ? f.readAll() : QByteArray();
}

void exportToSpreadsheet(ExportHooks& h, const QString& text, const ExportImage& image, bool neurites)
{
    if (!h.sendToSpreadsheet)
        return;
    const QString title = QFileInfo(image.filePath).completeBaseName() +
                          (neurites ? QStringLiteral(" neurites") : QStringLiteral(" spines"));
    const statusT st = h.sendToSpreadsheet(text, title);
    // The text stays on the clipboard; a workbook that could not be written is told by the bridge.
    (void)st;
}

void exportNeurites(ExportHooks& h, const ExportImage& image, bool toSpreadsheet)
{
    if (h.storeState && !h.storeState())
        return;
    const QString text = exportHeader(image, true) + QString::fromUtf8(h.modelSwc ? h.modelSwc() : QByteArray());
    if (h.setClipboard)
        h.setClipboard(text);
    if (toSpreadsheet)
        exportToSpreadsheet(h, text, image, true);
}

void exportSpines(ExportHooks& h, const ExportImage& image, int32_t command)
{
    float radius = 0.0f;
    if (command == kCmdExportSpinesIntensity) {
        const float stored = h.storedRadius ? h.storedRadius() : 0.0f;
        QString answer;
        if (!h.askRadius || !h.askRadius(QString::asprintf("%.2f", double(stored)), &answer))
            return;
        radius = float(std::atof(answer.toUtf8().constData()));
        if (h.storeRadius)
            h.storeRadius(radius);
    }
    const QString path = exportTempFile("qvrn", ".csv");
    if (path.isEmpty() || !h.writeSpineTable || !h.writeSpineTable(path, radius)) {
        if (!path.isEmpty())
            QFile::remove(path);
        return;
    }
    bool ok = false;
    const QByteArray table = exportReadWhole(path, &ok);
    QFile::remove(path);
    if (!ok)
        return;
    const QString text = exportHeader(image, false) + exportSpineText(table);
    if (h.setClipboard)
        h.setClipboard(text);
    if (command != kCmdExportSpinesClipboard)
        exportToSpreadsheet(h, text, image, false);
}

void exportSholl(ExportHooks& h)
{
    const bool stored = !h.storeState || h.storeState();
    bonfire::Analysis* a = h.shollAnalysis ? h.shollAnalysis() : nullptr;
    if (stored && a) {
        const QByteArray swc = h.modelSwc ? h.modelSwc() : QByteArray();
        a->clearResults();
        if (bonfire::bonfireReadSwc(*a, swc.constData(), swc.size()) == 0) {
            const statusT marked = h.markPoints ? h.markPoints(*a) : bonfire::bonfireValidate(*a);
            if (marked == 0) {
                bonfire::bonfireAnalyse(*a);
                if (h.report && !a->shollByOrder[0].empty()) {
                    h.report(QStringLiteral("Sholl analysis (Bonfire): radius\tintersections"));
                    const std::vector<int32_t>& totals = a->shollByOrder[0][0];
                    for (size_t i = 0; i < a->shellDistances.size() && i < totals.size(); ++i)
                        h.report(QStringLiteral("%1\t%2").arg(a->shellDistances[i], 0, 'f', 2).arg(totals[i]));
                }
            }
        }
    }
    if (h.redrawImage)
        h.redrawImage();
}

void exportNeuronJ(ExportHooks& h, const ExportImage& image)
{
    const NeuronJExchange x = neuronJExchange(image);
    if (!QDir().mkpath(x.folder)) {
        if (h.alertError)
            h.alertError(errorMessage("The folder \"%@\" could not be made.", x.folder));
        return;
    }
    if (h.saveTiff) {
        const statusT st = h.saveTiff(x.tiffStem);
        if (st != 0) {
            if (h.alertError)
                h.alertError(st);
            return;
        }
    }
    if (h.openInImageJ)
        h.openInImageJ(x.tiff);
}

void importNeuronJ(ExportHooks& h, const ExportImage& image)
{
    const NeuronJExchange x = neuronJExchange(image);
    const QString swc = exportTempFile("swc_temp", ".swc");
    if (swc.isEmpty()) {
        if (h.alertError)
            h.alertError(errorMessage("No temporary file could be made for the tracing."));
        return;
    }
    const float scale = image.xVoxelSize > 0 ? float(1.0 / image.xVoxelSize) : 1.0f;
    const statusT st = h.convertNeuronJ ? h.convertNeuronJ(x.tiff, swc, scale) : statusT(256);
    if (st == 0 && h.importSwc)
        h.importSwc(swc);
    QFile::remove(swc);
    if (st != 0 && h.alertError)
        h.alertError(st);
}

} // namespace

bool runExportCommand(int32_t command, const ExportImage& image, ExportHooks& hooks)
{
    switch (command) {
    case kCmdExportNeuritesClipboard:
    case kCmdExportNeuritesExcel: exportNeurites(hooks, image, command == kCmdExportNeuritesExcel); return true;
    case kCmdExportSpinesClipboard:
    case kCmdExportSpinesExcel:
    case kCmdExportSpinesIntensity: exportSpines(hooks, image, command); return true;
    case kCmdShollBonfire: exportSholl(hooks); return true;
    case kCmdExportNeuronJ: exportNeuronJ(hooks, image); return true;
    case kCmdImportNeuronJ: importNeuronJ(hooks, image); return true;
    default: return false;
    }
}
