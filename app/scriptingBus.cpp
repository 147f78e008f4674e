#include "app/scriptingBus.h"

#include "app/BioImageWindow.h"
#include "app/igorWindowPicture.h"
#include "app/model/scriptRequest.h"
#include "scripting/igorText.h"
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
        if (path == QLatin1String("/"))
            return QStringLiteral(
                "<interface name=\"org.qorvane.Qorvane.Application\">"
                "<method name=\"documents\"><arg type=\"as\" direction=\"out\"/></method>"
                "<method name=\"images\"><arg type=\"as\" direction=\"out\"/></method>"
                "<method name=\"ads\"><arg type=\"as\" direction=\"out\"/></method>"
                "<method name=\"print\"/></interface>");
        if (path.startsWith(QLatin1String("/images/")) && path.contains(QLatin1String("/plots/")))
            return QStringLiteral(
                "<interface name=\"org.qorvane.Qorvane.Plot\">"
                "<method name=\"name\"><arg type=\"s\" direction=\"out\"/></method>"
                "<method name=\"activate\"/></interface>");
        if (path.startsWith(QLatin1String("/images/")))
            return QStringLiteral(
                "<interface name=\"org.qorvane.Qorvane.Image\">"
                "<method name=\"name\"><arg type=\"s\" direction=\"out\"/></method>"
                "<method name=\"frame\"><arg type=\"i\" direction=\"out\"/></method>"
                "<method name=\"setFrame\"><arg type=\"i\" direction=\"in\"/></method>"
                "<method name=\"zFrame\"><arg type=\"i\" direction=\"out\"/></method>"
                "<method name=\"setZFrame\"><arg type=\"i\" direction=\"in\"/></method>"
                "<method name=\"magnification\"><arg type=\"i\" direction=\"out\"/></method>"
                "<method name=\"setMagnification\"><arg type=\"i\" direction=\"in\"/></method>"
                "<method name=\"plots\"><arg type=\"as\" direction=\"out\"/></method>"
                "<method name=\"showQvNeuron\"/>"
                "<method name=\"export\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/>"
                "<arg type=\"a{sv}\" direction=\"in\"/></method>"
                "</interface>");
        const QString document = QStringLiteral(
            "<interface name=\"org.qorvane.Qorvane.Document\">"
            "<method name=\"name\"><arg type=\"s\" direction=\"out\"/></method>"
            "<method name=\"close\"/><method name=\"print\"/>"
            "<method name=\"export\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/></method>"
            "</interface>");
        if (path.startsWith(QLatin1String("/ads/")))
            return document + QStringLiteral(
                "<interface name=\"org.qorvane.Qorvane.Ad\">"
                "<method name=\"dataID\"><arg type=\"i\" direction=\"out\"/></method>"
                "<method name=\"setDataID\"><arg type=\"i\" direction=\"in\"/></method>"
                "</interface>");
        if (path.startsWith(QLatin1String("/documents/")))
            return document;
        return QString();
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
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
        const QString& type = r.exportType;
        const QString& file = r.exportFile;
        const QString base = scriptExportBase(file, image && image->file.url.isLocalFile() ? image->file.url.toLocalFile() : QString(),
                                              QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
        statusT st = 0;
        if (type == QLatin1String("tiff") && image) {
            // The file asked for is written as it is named; without one, beside the data file.
            fileT target(QUrl::fromLocalFile(file.isEmpty() ? base + QStringLiteral(".tiff") : QDir::cleanPath(file)));
            const long last = long(std::max<int64_t>(0, image->storedFrameCount() - 1));
            st = BioImageTiffWriter::saveAsTiffFiles(image, target, r.tiffFormat,
                                                     0, last, 0, uint32_t(kQvCreatorCode), false, false)
                         .empty()
                     ? kErrGeneral
                     : 0;
        } else if (type == QLatin1String("movie") && image) {
            st = exportMovies(image, base, r);
        } else if (type == QLatin1String("igor")) {
            messageT msg;
            msg.code = 30020;
            st = statusT(w->doCommand(&msg));
            // A window without an export of its own hands its picture over, in a hand-over
            // named after the window as the menu's.
            if (st == kErrNotSupported) {
                const QString title = w->window() ? w->window()->title() : QString();
                IgorHandOverScope handOver(title);
                st = handOver.end(igorAppendWindowPictureToLayout(w, title.toUtf8().constData(), false, nullptr, nullptr));
            }
        } else if (type == QLatin1String("excel")) {
            messageT msg;
            msg.code = 30025;
            st = statusT(w->doCommand(&msg));
        } else if (type == QLatin1String("pdf")) {
            st = statusT(w->writeToURL(QUrl::fromLocalFile(file.isEmpty() ? base + QStringLiteral(".pdf") : QDir::cleanPath(file))));
        } else {
            return m.createReply(); // other types: nothing, as the script command does
        }
        if (st != 0)
            return m.createErrorReply(QStringLiteral("org.qorvane.Qorvane.Error.Failed"),
                                      QStringLiteral("export failed (%1)").arg(st));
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

    // "movie": one file "<base>.mov" running on through the following segments, or with
    // "separatedSegment" one file per segment, "<base>.1.mov", "<base>.2.mov" ..., from the first.
    static statusT exportMovies(SeqImageOnDisk* image, const QString& base, const ScriptRequest& r)
    {
        const bool separated = r.separatedSegment;
        const bool combined = r.combinedSegments;
        const float speed = r.speed;
        if (separated || combined)
            image->goToPacket(0, true);
        const long last = long(std::max<int64_t>(0, image->frameCount - 1));
        if (!separated)
            return BioImageMovieExport::exportMovie(image, fileT(QUrl::fromLocalFile(base + QStringLiteral(".mov"))), 0,
                                                    last, 999999, false, 0, 0, speed);
        for (int n = 1;; ++n) {
            const fileT target(QUrl::fromLocalFile(QStringLiteral("%1.%2.mov").arg(base).arg(n)));
            if (const statusT st = BioImageMovieExport::exportMovie(image, target, 0, long(std::max<int64_t>(0, image->frameCount - 1)),
                                                                    0, false, 0, 0, speed);
                st != 0)
                return st;
            if (image->stepPacket(true, true) != 0)
                return 0;
        }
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
            return m.createReply(controller && controller->window() ? controller->window()->title() : QString());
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
