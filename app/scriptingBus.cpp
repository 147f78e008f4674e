#include "app/scriptingBus.h"

#include "app/BioImageWindow.h"
#include "app/igorWindowPicture.h"
#include "app/model/scriptRequest.h"
#include "app/seqImageWindowHooks.h"
#include "core/openSources.h"
#include "scripting/igorText.h"
#include "scripting/spreadsheet.h"
#include "ephys/formats/adRecordsExport.h"
#include "ephys/windows/view/AdDialog.h"
#include "ephys/windows/view/adOpenByDataID.h"
#include "image/formats/BioImageMovieExport.h"
#include "sequence/plots/view/SeqPlotWindow.h"
#include "image/formats/BioImageTiffWriter.h"
#include "platform/dispatch/qvAppFlags.h"
#include "platform/dispatch/qvDispatch.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/WindowNS.h"
#include "sequence/core/SeqImageOnDisk.h"
#include "ui/messageT.h"
#include "ui/wincNS.h"
#include "ui/windowT.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <QPointer>
#include <QStringList>

namespace {

constexpr const char* kService = "org.qorvane.Qorvane";
constexpr int64_t kDocuments = kScriptDocuments, kImages = kScriptImages, kAds = kScriptAds;

QList<WindowControllerNS*> buildOnMainThread(int64_t code)
{
    QList<WindowControllerNS*> list;
    if (isQuitting() || !ApplicationNS::exists())
        return list;
    messageT msg;
    msg.code = code;
    msg.value1 = int64_t(reinterpret_cast<intptr_t>(&list));
    const QList<WindowNS*> windows = NSApp()->windows();
    for (WindowNS* w : windows) {
        // A window closed by an earlier answer is skipped.
        if (!NSApp()->windows().contains(w))
            continue;
        deliverMessage(w, &msg);
    }
    return list;
}

QString pathsOf(const char* prefix, qsizetype n, QStringList* out)
{
    for (qsizetype i = 0; i < n; ++i)
        *out << QStringLiteral("/%1/%2").arg(QLatin1String(prefix)).arg(i);
    return QString();
}

// The open plot windows of an image with their names ("plot raw1" ...; the window title when
// the plot gives none).
QList<QPair<QString, SeqPlotWindowT*>> plotsOf(SeqImageOnDisk* image)
{
    QList<QPair<QString, SeqPlotWindowT*>> out;
    if (!image)
        return out;
    for (SeqPlotWindowT* p : SeqPlotWindowT::windowsOf(image)) {
        if (!p->isOpen() || !p->window())
            continue;
        QString name = BioImageWindow::plotName(p);
        if (name.isEmpty())
            name = p->window()->title();
        out.append({name, p});
    }
    return out;
}

class ScriptingObject : public QDBusVirtualObject {
public:
    QString introspect(const QString& path) const override
    {
        // Every method with its arguments named, and the objects below as child nodes, so that a
        // script (or gdbus introspect) finds its way from "/" down.
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        const auto nodes = [](const QStringList& names) {
            QString xml;
            for (const QString& n : names)
                xml += QStringLiteral("<node name=\"%1\"/>").arg(n);
            return xml;
        };
        const auto numbered = [](qsizetype n) {
            QStringList names;
            for (qsizetype i = 0; i < n; ++i)
                names << QString::number(i);
            return names;
        };
        const QString exportMethod = QStringLiteral(
            "<method name=\"export\"><arg name=\"fileType\" type=\"s\" direction=\"in\"/>"
            "<arg name=\"file\" type=\"s\" direction=\"in\"/><arg name=\"options\" type=\"a{sv}\" direction=\"in\"/></method>");
        const QString document = QStringLiteral(
            "<interface name=\"org.qorvane.Qorvane.Document\">"
            "<method name=\"name\"><arg name=\"name\" type=\"s\" direction=\"out\"/></method>"
            "<method name=\"close\"/><method name=\"print\"/>") + exportMethod + QStringLiteral("</interface>");
        if (parts.isEmpty())
            return QStringLiteral(
                "<interface name=\"org.qorvane.Qorvane.Application\">"
                "<method name=\"documents\"><arg name=\"paths\" type=\"as\" direction=\"out\"/></method>"
                "<method name=\"images\"><arg name=\"paths\" type=\"as\" direction=\"out\"/></method>"
                "<method name=\"ads\"><arg name=\"paths\" type=\"as\" direction=\"out\"/></method>"
                "<method name=\"print\"/></interface>") +
                   nodes({QStringLiteral("documents"), QStringLiteral("images"), QStringLiteral("ads")});
        const QString& kind = parts[0];
        const int64_t list = kind == QLatin1String("images") ? kImages : kind == QLatin1String("ads") ? kAds
                             : kind == QLatin1String("documents") ? kDocuments : 0;
        if (list == 0)
            return QString();
        if (parts.size() == 1)
            return nodes(numbered(scriptingElementList(list).size()));
        bool ok = false;
        const qsizetype index = parts[1].toLongLong(&ok);
        if (!ok || index < 0)
            return QString();
        if (list == kImages && parts.size() >= 3) {
            if (parts[2] != QLatin1String("plots"))
                return QString();
            if (parts.size() == 4)
                return QStringLiteral(
                    "<interface name=\"org.qorvane.Qorvane.Plot\">"
                    "<method name=\"name\"><arg name=\"name\" type=\"s\" direction=\"out\"/></method>"
                    "<method name=\"activate\"/></interface>");
            QStringList names;
            qvRunOnMainSync([&] {
                const QList<WindowControllerNS*> images = scriptingElementList(kImages);
                auto* controller = index < images.size() ? dynamic_cast<wincNS*>(images[index]) : nullptr;
                auto* owner = controller ? dynamic_cast<BioImageWindow*>(controller->windowt()) : nullptr;
                for (const auto& entry : plotsOf(owner ? owner->image : nullptr))
                    names << scriptPathElementOf(entry.first);
            });
            return nodes(names);
        }
        if (list == kImages)
            return QStringLiteral(
                       "<interface name=\"org.qorvane.Qorvane.Image\">"
                       "<method name=\"name\"><arg name=\"name\" type=\"s\" direction=\"out\"/></method>"
                       "<method name=\"frame\"><arg name=\"frame\" type=\"i\" direction=\"out\"/></method>"
                       "<method name=\"setFrame\"><arg name=\"frame\" type=\"i\" direction=\"in\"/></method>"
                       "<method name=\"zFrame\"><arg name=\"slice\" type=\"i\" direction=\"out\"/></method>"
                       "<method name=\"setZFrame\"><arg name=\"slice\" type=\"i\" direction=\"in\"/></method>"
                       "<method name=\"magnification\"><arg name=\"percent\" type=\"i\" direction=\"out\"/></method>"
                       "<method name=\"setMagnification\"><arg name=\"percent\" type=\"i\" direction=\"in\"/></method>"
                       "<method name=\"plots\"><arg name=\"paths\" type=\"as\" direction=\"out\"/></method>"
                       "<method name=\"showQvNeuron\"/>") +
                   exportMethod + QStringLiteral("</interface>") + document + nodes({QStringLiteral("plots")});
        if (list == kAds)
            return document + QStringLiteral(
                                  "<interface name=\"org.qorvane.Qorvane.Ad\">"
                                  "<method name=\"dataID\"><arg name=\"number\" type=\"i\" direction=\"out\"/></method>"
                                  "<method name=\"setDataID\"><arg name=\"number\" type=\"i\" direction=\"in\"/></method>"
                                  "</interface>");
        return document;
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        // Introspection, properties and ping are the bus library's: it answers them from
        // introspect() above.
        const QString interface = message.interface();
        if (interface == QLatin1String("org.freedesktop.DBus.Introspectable") ||
            interface == QLatin1String("org.freedesktop.DBus.Peer") ||
            interface == QLatin1String("org.freedesktop.DBus.Properties"))
            return false;
        if (message.member() == QLatin1String("export")) {
            // An export may take long: the answer follows when the file is written, and the
            // bus goes on serving meanwhile.
            message.setDelayedReply(true);
            QTimer::singleShot(0, qApp, [message, connection] {
                QDBusConnection bus = connection;
                bus.send(exportAnswer(message));
            });
            return true;
        }
        QDBusMessage reply;
        qvRunOnMainSync([&] { reply = answer(message); });
        connection.send(reply);
        return true;
    }

private:
    // "export" (file type, file[, options]): "pdf", "igor" and "excel" for any window, "tiff" and
    // "movie" for images, with the script command's options "tiffFormat", "separatedSegment",
    // "combinedSegments" and "speed". The file, when given, must be an absolute path: it is the
    // only place written (never a path resolved against the program's working folder); without
    // it the default place is used. Refused while quitting.
    static QDBusMessage exportAnswer(const QDBusMessage& m)
    {
        if (isQuitting())
            return m.createErrorReply(QStringLiteral("org.qorvane.Qorvane.Error.Quitting"),
                                      QStringLiteral("The program is quitting."));
        QList<QVariant> args = m.arguments();
        // The options come as the bus's dictionary of variants; in any other form they are
        // refused as the wrong arguments.
        if (args.size() == 3 && args[2].canConvert<QDBusArgument>()) {
            const QDBusArgument options = args[2].value<QDBusArgument>();
            if (options.currentSignature() == QLatin1String("a{sv}"))
                args[2] = qdbus_cast<QVariantMap>(options);
        }
        const ScriptRequest r = readScriptRequest(m.path(), m.member(), args);
        if (r.isError())
            return m.createErrorReply(r.errorName, r.errorText);
        const QList<WindowControllerNS*> list = scriptingElementList(r.list);
        if (r.index >= list.size())
            return noSuchObject(m, scriptElementNoun(r.list));
        auto* controller = dynamic_cast<wincNS*>(list[r.index]);
        windowT* w = controller ? controller->windowt() : nullptr;
        if (!w)
            return m.createReply();
        auto* imageWindow = dynamic_cast<BioImageWindow*>(w);
        SeqImageOnDisk* image = imageWindow ? imageWindow->image : nullptr;
        auto* ad = dynamic_cast<AdDialog*>(w);
        const QString& type = r.exportType;
        const QString& file = r.exportFile;
        // Without a file the export goes beside the window's data file: an image's, an A/D
        // window's, or for a plot its image's, named after the plot.
        fileT dataFile;
        QString plotName;
        if (image) {
            dataFile = image->file;
        } else if (ad) {
            dataFile = ad->datafile;
        } else if (auto* plot = dynamic_cast<SeqPlotWindowT*>(w)) {
            windowT* owner = nullptr;
            messageT ask{30063, int64_t(reinterpret_cast<intptr_t>(&owner)), 0, nullptr};
            plot->doCommand(&ask);
            if (auto* ownerWindow = dynamic_cast<BioImageWindow*>(owner); ownerWindow && ownerWindow->image) {
                dataFile = ownerWindow->image->file;
                plotName = BioImageWindow::plotName(plot);
                if (plotName.isEmpty() && plot->window())
                    plotName = plot->window()->title();
            }
        }
        dataFile.setupURL();
        const QString base = scriptExportBase(file, dataFile.url.isLocalFile() ? dataFile.url.toLocalFile() : QString(),
                                              QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), plotName);
        // The file asked for is written as it is named, its extension kept; without one, the
        // kind's own beside the data file.
        const auto target = [&](const char* extension) {
            return file.isEmpty() ? base + QLatin1Char('.') + QLatin1String(extension) : QDir::cleanPath(file);
        };
        const auto failed = [&m](const QString& reason) {
            return m.createErrorReply(QStringLiteral("org.qorvane.Qorvane.Error.Failed"), reason);
        };
        const auto failedWith = [&](statusT st) {
            return failed(st == kErrMessage ? currentErrorText() : QStringLiteral("export failed (%1)").arg(st));
        };
        const QString written = type == QLatin1String("tiff")    ? target("tiff")
                                : type == QLatin1String("movie") ? target("mov")
                                : type == QLatin1String("excel") ? target("xlsx")
                                : type == QLatin1String("igor")  ? target(image || ad ? "pxp" : "itx")
                                : type == QLatin1String("pdf")   ? target("pdf")
                                                                 : QString();
        if (written.isEmpty())
            return m.createReply(); // other types: nothing, as the script command does
        if (refuseOpenSource(written) != 0)
            return failed(currentErrorText());
        if (!QFileInfo(QFileInfo(written).absolutePath()).isDir())
            return failed(QStringLiteral("The folder \"%1\" does not exist.").arg(QFileInfo(written).absolutePath()));
        statusT st = 0;
        if (type == QLatin1String("tiff") && image) {
            // Every channel, slice and frame into the one file.
            const int64_t frames = image->storedFrameCount();
            if (frames < 1)
                return failed(QStringLiteral("The image has no frames to export."));
            // A colour form named is the display as drawn, as the menu's export of it; the
            // writer's own choice of RGB (three channels shown as RGB) keeps the channels' values.
            int tiffType = r.tiffFormat;
            const bool drawn = tiffType == BioImageTiffWriter::tiffRGB8 || tiffType == BioImageTiffWriter::tiffRGB16;
            if (tiffType == 0)
                tiffType = scriptTiffType(image->pixelType, image->chanN, image->dispMode);
            st = BioImageTiffWriter::saveAsTiffEveryChannel(image, fileT(QUrl::fromLocalFile(written)), tiffType, 0,
                                                            long(frames - 1), uint32_t(kQvCreatorCode), !drawn);
            if (st == kErrNotSupported && drawn)
                return failed(QStringLiteral("The display shows several panels: a colour TIFF holds one picture a slice."));
            if (st == kErrNotSupported)
                return failed(QStringLiteral("The TIFF writer cannot store this image as \"%1\".")
                                  .arg(r.tiffFormat == 0 ? QStringLiteral("its own pixels") : scriptTiffFormatName(r.tiffFormat)));
        } else if (type == QLatin1String("movie") && image) {
            st = exportMovies(image, written, r);
        } else if (type == QLatin1String("igor") && image) {
            st = seqImageExportToIgorPackedAt(*image, written);
        } else if (type == QLatin1String("excel") && image) {
            st = seqImageExportToSpreadsheetAt(*image, written);
        } else if (type == QLatin1String("pdf")) {
            st = statusT(w->writeToURL(QUrl::fromLocalFile(written)));
        } else if (type == QLatin1String("igor") && ad) {
            // The A/D window's export asks its choices in a dialog, which no script can answer:
            // the sweep shown goes as its waves, as the record browser's Igor binary export
            // writes them, into one packed experiment at the path.
            st = exportAdRecordToIgorPackedAt(*ad, written);
            if (st == kErrGeneral)
                return failed(QStringLiteral("The A/D window holds no sweep to export."));
        } else if (type == QLatin1String("igor")) {
            // One Igor Text hand-over at the path: a plot's own export (its waves, asked
            // nothing), any other window's picture named after the window.
            const QString title = w->window() ? w->window()->title() : QString();
            IgorHandOverScope handOver(title, written);
            if (dynamic_cast<SeqPlotWindowT*>(w)) {
                messageT msg;
                msg.code = 30020;
                st = handOver.end(statusT(w->doCommand(&msg)));
            } else {
                st = handOver.end(igorAppendWindowPictureToLayout(w, title.toUtf8().constData(), false, nullptr, nullptr));
            }
        } else if (type == QLatin1String("excel")) {
            // The window's own workbook, written at the path instead of the workbook folder.
            ExcelScriptedTarget at(written);
            messageT msg;
            msg.code = 30025;
            st = statusT(w->doCommand(&msg));
            if (st == kErrNotSupported)
                return failed(QStringLiteral("This window has no Excel export."));
        } else {
            return failed(QStringLiteral("\"%1\" exports an image window; this window shows no image.").arg(type));
        }
        if (st != 0)
            return failedWith(st);
        return m.createReply();
    }

    // Another record of the window's file: its data ID keeps its length, its last characters
    // becoming the number ("…0012" with 7 seeks "…0017"). Nothing changes when there is none.
    static void showAdRecordNumbered(AdDialog* ad, int number)
    {
        const QString digits = QString::number(number);
        QString id = ad->dataIDString();
        if (id.isEmpty()) {
            ad->readPacket(1, 0, false, nullptr);
            id = ad->dataIDString();
        }
        const QString wanted = id.left(std::max<qsizetype>(0, id.size() - digits.size())) + digits;
        if (moveAdWindowToDataID(ad, wanted))
            ad->readSweep(1, 0, 0);
    }

    // "movie": one file at `path` running on through the following segments, or with
    // "separatedSegment" one file per segment, "<base>.1.<ext>", "<base>.2.<ext>" ..., from the
    // first, the extension the script gave kept ("mov" without one).
    static statusT exportMovies(SeqImageOnDisk* image, const QString& path, const ScriptRequest& r)
    {
        const bool separated = r.separatedSegment;
        const bool combined = r.combinedSegments;
        const float speed = r.speed;
        if (separated || combined)
            image->goToPacket(0, true);
        const long last = long(std::max<int64_t>(0, image->frameCount - 1));
        if (!separated)
            return BioImageMovieExport::exportMovie(image, fileT(QUrl::fromLocalFile(path)), 0, last, 999999, false, 0, 0, speed);
        const QFileInfo info(path);
        const QString suffix = info.suffix().isEmpty() ? QStringLiteral("mov") : info.suffix();
        const QString base = info.suffix().isEmpty() ? path : QDir(info.absolutePath()).filePath(info.completeBaseName());
        for (int n = 1;; ++n) {
            const fileT target(QUrl::fromLocalFile(QStringLiteral("%1.%2.%3").arg(base).arg(n).arg(suffix)));
            if (const statusT st = BioImageMovieExport::exportMovie(image, target, 0, long(std::max<int64_t>(0, image->frameCount - 1)),
                                                                    0, false, 0, 0, speed);
                st != 0)
                return st;
            if (image->stepPacket(true, true) != 0)
                return 0;
        }
    }

    // An image or A/D window is named by its data file ("cells.dts"), whichever list reaches it;
    // any other window, and one whose data has no file, by its title.
    static QString scriptNameOf(wincNS* controller, windowT* w)
    {
        fileT data;
        if (auto* imageWindow = dynamic_cast<BioImageWindow*>(w); imageWindow && imageWindow->image)
            data = imageWindow->image->file;
        else if (auto* ad = dynamic_cast<AdDialog*>(w))
            data = ad->datafile;
        const QString file = data.fileName();
        if (!file.isEmpty())
            return file;
        return controller && controller->window() ? controller->window()->title() : QString();
    }

    static QDBusMessage noSuchObject(const QDBusMessage& m, const char* what)
    {
        ScriptRequest r;
        setNoSuchObject(&r, what);
        return m.createErrorReply(r.errorName, r.errorText);
    }

    static QDBusMessage answer(const QDBusMessage& m)
    {
        const ScriptRequest r = readScriptRequest(m.path(), m.member(), m.arguments());
        if (r.isError())
            return m.createErrorReply(r.errorName, r.errorText);
        const QString& method = r.method;
        if (r.list == 0) {
            // The application: its lists, and print (which does nothing).
            QStringList paths;
            if (method == QLatin1String("print"))
                return m.createReply();
            if (method == QLatin1String("documents"))
                pathsOf("documents", scriptingElementList(kDocuments).size(), &paths);
            else if (method == QLatin1String("images"))
                pathsOf("images", scriptingElementList(kImages).size(), &paths);
            else
                pathsOf("ads", scriptingElementList(kAds).size(), &paths);
            return m.createReply(QVariant(paths));
        }
        const int64_t code = r.list;
        const qsizetype index = qsizetype(r.index);
        const QList<WindowControllerNS*> list = scriptingElementList(code);
        if (index >= list.size())
            return noSuchObject(m, scriptElementNoun(code));
        auto* controller = dynamic_cast<wincNS*>(list[index]);
        windowT* w = controller ? controller->windowt() : nullptr;
        if (!r.plot.isNull()) {
            // A plot of the image, by its name.
            auto* owner = dynamic_cast<BioImageWindow*>(w);
            for (const auto& [name, plot] : plotsOf(owner ? owner->image : nullptr)) {
                if (scriptPathElementOf(name) != r.plot)
                    continue;
                if (method == QLatin1String("name"))
                    return m.createReply(name);
                if (method == QLatin1String("activate"))
                    return m.createReply();
                return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method);
            }
            return noSuchObject(m, "plot");
        }
        if (method == QLatin1String("name"))
            return m.createReply(scriptNameOf(controller, w));
        if (method == QLatin1String("close")) {
            if (w)
                w->requestClose();
            return m.createReply();
        }
        if (method == QLatin1String("print"))
            return m.createReply();
        if (auto* ad = dynamic_cast<AdDialog*>(w); ad && code == kAds) {
            if (method == QLatin1String("dataID"))
                return m.createReply(ad->dataNumber());
            if (method == QLatin1String("setDataID")) {
                showAdRecordNumbered(ad, r.value);
                return m.createReply();
            }
        }
        auto* imageWindow = dynamic_cast<BioImageWindow*>(w);
        SeqImageOnDisk* image = imageWindow ? imageWindow->image : nullptr;
        if (code != kImages || !image)
            return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method);
        const int value = r.value;
        if (method == QLatin1String("plots")) {
            QStringList paths;
            for (const auto& entry : plotsOf(image))
                paths << QStringLiteral("/images/%1/plots/%2").arg(index).arg(scriptPathElementOf(entry.first));
            return m.createReply(QVariant(paths));
        }
        if (method == QLatin1String("showQvNeuron")) {
            // The image option menu's "show" of the neuron tracer (command 4082): its tracing
            // windows open, one per channel.
            if (isQuitting())
                return m.createErrorReply(QStringLiteral("org.qorvane.Qorvane.Error.Quitting"),
                                          QStringLiteral("The program is quitting."));
            messageT show{31030, 4082, 0, nullptr};
            const int64_t st = w->doCommand(&show);
            if (st != 0)
                return m.createErrorReply(QStringLiteral("org.qorvane.Qorvane.Error.Failed"),
                                          QStringLiteral("showQvNeuron failed (%1)").arg(st));
            return m.createReply();
        }
        if (method == QLatin1String("frame"))
            return m.createReply(int(image->currentFrame + 1));
        if (method == QLatin1String("setFrame")) {
            const int64_t last = std::max<int64_t>(0, image->storedFrameCount() - 1);
            image->setFrame(std::clamp<int64_t>(int64_t(value) - 1, 0, last), true);
            return m.createReply();
        }
        if (method == QLatin1String("zFrame"))
            return m.createReply(int(std::min<int64_t>(image->currentZSlice() + 1, std::max<int64_t>(1, image->zCount))));
        if (method == QLatin1String("setZFrame")) {
            image->setZsliceFromPanel(int64_t(value) - 1);
            return m.createReply();
        }
        if (method == QLatin1String("magnification"))
            return m.createReply(int(std::lround(image->magnification)));
        if (method == QLatin1String("setMagnification")) {
            image->setMagnification(double(value), true);
            return m.createReply();
        }
        return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), method);
    }
};

} // namespace

QList<WindowControllerNS*> scriptingElementList(int64_t code)
{
    if (qvIsMainThread())
        return buildOnMainThread(code);
    // Asked from elsewhere: the windows are the main thread's, so the list is built there and
    // handed back whole (an answer before the windows were asked would be empty).
    QList<WindowControllerNS*> list;
    qvRunOnMainSync([&] { list = buildOnMainThread(code); });
    return list;
}

bool installScriptingBus() { return installScriptingBus(QDBusConnection::sessionBus()); }

bool installScriptingBus(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    static ScriptingObject object;
    if (!bus.registerVirtualObject(QStringLiteral("/"), &object, QDBusConnection::SubPath))
        return false;
    return bus.registerService(QString::fromLatin1(kService));
}
