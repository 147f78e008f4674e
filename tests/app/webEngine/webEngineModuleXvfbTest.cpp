// The web engine is loaded when a layout first needs it: the shell as the program starts it has
// no web engine library in its process, and a link pasted into a layout (Edit > Paste) loads the
// engine's module from beside the program, which loads the page from an HTTP server the test
// starts on 127.0.0.1 into the layout as its archive and snapshot.
//
// The web engine runs without its sandbox here (CI runs as root).

#include "app/layoutGlue.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/layoutWebArchive.h"
#include "layout/view/LayoutView.h"
#include "layout/view/LayoutWindowController.h"
#include "layout/view/LayoutWindowT.h"
#include "platform/gui/ApplicationNS.h"
#include "platform/gui/PasteboardNS.h"
#include "tests/support/eventWait.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWindow>

namespace {

// A page loads in the engine's own processes, which a busy machine runs late.
constexpr int kWaitMs = 60000;

const bool sandboxOff = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

// Whether a library whose file name holds `name` is mapped into this process.
bool libraryLoaded(const QString& name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return false;
    return QString::fromLocal8Bit(maps.readAll()).contains(name);
}

// Before any test ran: what the executable links.
const bool engineMappedAtLoad = libraryLoaded(QStringLiteral("libQt6WebEngineCore"));

bool isBlue(QRgb c) { return qBlue(c) > 180 && qRed(c) < 80 && qGreen(c) < 80; }

} // namespace

TEST(WebEngineModule, theShellStartsWithoutTheEngineAndAPastedLinkLoadsItAndThePage)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
    EXPECT_FALSE(engineMappedAtLoad) << "the web engine is linked into the shell";
    // The start-up's hooks load nothing yet (once loaded, the engine stays for the process).
    static bool pageLoadedBefore = false;
    ApplicationNS::shared();
    installLayoutGlue();
    if (!pageLoadedBefore) {
        EXPECT_FALSE(libraryLoaded(QStringLiteral("libQt6WebEngineCore"))) << "the start-up loads the web engine";
    }
    pageLoadedBefore = true;

    QTemporaryDir site;
    ASSERT_TRUE(site.isValid());
    {
        QFile page(site.filePath(QStringLiteral("index.html")));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("<!doctype html><html><head><title>Dendrites</title></head><body style=\"margin:0\">"
                   "<div style=\"width:566px;height:300px;background:rgb(20,20,230)\"></div></body></html>");
    }
    QProcess server;
    server.setProgram(QStringLiteral("/usr/bin/python3"));
    server.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", site.path()});
    server.start();
    ASSERT_TRUE(server.waitForStarted(10000));
    int port = 0;
    QString said;
    static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
    ASSERT_TRUE(waitForEvents(
        [&] {
            said += QString::fromUtf8(server.readAllStandardOutput());
            const QRegularExpressionMatch m = portLine.match(said);
            port = m.hasMatch() ? m.captured(1).toInt() : 0;
            return port > 0;
        },
        15000))
        << said.toStdString();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/index.html").arg(port));

    auto* f = new QVLayoutFile;
    QWidget* top = f->layoutView()->window();
    top->resize(1000, 800);
    top->show();
    ASSERT_TRUE(waitForEvents([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }, kWaitMs));
    LayoutController* layout = f->layout();
    const size_t before = layout->elements().size();
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects({PasteboardWriterNS::string(url.toString())});
    f->layoutView()->performAction("paste:", nullptr);
    ASSERT_TRUE(waitForEvents([&] { return layout->elements().size() > before; }, kWaitMs)) << "the page never came";
    EXPECT_TRUE(libraryLoaded(QStringLiteral("libQt6WebEngineCore")));

    const auto e = std::dynamic_pointer_cast<LayoutElementFile>(layout->elements().back());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isWebarchive());
    QFile archiveFile(e->urlInFilePackage().toLocalFile());
    ASSERT_TRUE(archiveFile.open(QIODevice::ReadOnly));
    WebArchive archive;
    ASSERT_EQ(readWebArchive(archiveFile.readAll(), &archive), 0);
    EXPECT_EQ(archive.mainResource.url, url);
    EXPECT_TRUE(archive.mainResource.data.contains("Dendrites"));
    QImage snapshot;
    ASSERT_TRUE(snapshot.loadFromData(e->image().data));
    ASSERT_EQ(snapshot.size(), QSize(566, 813));
    EXPECT_TRUE(isBlue(snapshot.pixel(283, 150))) << "the page's block";

    // Saved and opened again, the layout shows the page live, made by the engine's drawing.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QString path = work.filePath(QStringLiteral("page.layout"));
    ASSERT_EQ(layout->save(QUrl::fromLocalFile(path), false, false), 0);
    layout->setIsDirty(false);
    f->close();
    delete f;
    server.kill();
    server.waitForFinished(5000);
    ASSERT_EQ(openLayoutDocument(QUrl::fromLocalFile(path)), 0);
    LayoutWindowController* c = LayoutWindowController::frontOne();
    ASSERT_NE(c, nullptr);
    ASSERT_TRUE(c->layout()->waitUntilLoaded(30));
    ASSERT_EQ(c->layout()->elements().size(), size_t(1));
    const auto stored = std::dynamic_pointer_cast<LayoutElementFile>(c->layout()->elements()[0]);
    ASSERT_NE(stored, nullptr);
    c->view()->window()->resize(1000, 800);
    c->view()->window()->show();
    EXPECT_TRUE(waitForEvents([&] { return stored->view() != nullptr; }, kWaitMs)) << "no live view of the stored page";
    c->layout()->setIsDirty(false);
    if (windowT* t = c->windowt()) {
        t->close();
        delete t;
    }
}
