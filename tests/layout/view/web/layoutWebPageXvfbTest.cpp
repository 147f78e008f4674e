// Web pages in layouts on a real X server, reached as a user reaches them: a link pasted into a
// layout (Edit > Paste) is loaded by the web engine from an HTTP server the test starts on
// 127.0.0.1 and kept as a ".webarchive" (read back with Python's plistlib) with the page's
// snapshot; a saved layout opened by the document opener shows its page live from the archive
// with the server gone; clicks reach the editor, not the page; a PDF export draws the page; a
// link dropped from a browser lands as the page; a turned page is drawn turned; and a screenshot of a layout with plot and image pictures, text, lines and a web page.
//
// The web engine runs without its sandbox here (CI runs as root).

#include "app/layoutGlue.h"
#include "layout/LayoutController.h"
#include "layout/LayoutElementFile.h"
#include "layout/layoutWebArchive.h"
#include "layout/view/LayoutView.h"
#include "layout/view/web/LayoutWebPage.h"
#include "platform/gui/PasteboardNS.h"
#include "tests/layout/view/layoutViewTestSupport.h"
#include "tests/support/eventWait.h"
#include "tests/support/pythonPeer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPdfDocument>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>

namespace {

// How long a state the test waits for may take: a web page loads in its own processes, which a
// machine busy with other tests runs late, so the deadline is one that only a state that never
// comes reaches.
constexpr int kStateWaitMs = 60000;

const bool webEngineSandboxOff = [] {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    return true;
}();

// The page: a red block that only its stylesheet makes red, and a green picture below it.
const QByteArray kPageHtml =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Spines</title>"
    "<link rel=\"stylesheet\" href=\"style.css\"></head><body style=\"margin:0\">"
    "<div id=\"block\"></div><img src=\"cell.png\" width=\"200\" height=\"200\" style=\"display:block\">"
    "<p>Spine caf\xc3\xa9 <a href=\"http://127.0.0.1:9/elsewhere.html\" target=\"_blank\">elsewhere</a></p></body></html>";
const QByteArray kPageCss = "#block{width:566px;height:300px;background:rgb(220,20,20)}";

QByteArray greenPng()
{
    QImage img(50, 50, QImage::Format_RGB32);
    img.fill(QColor(20, 200, 40));
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

bool isRed(QRgb c) { return qRed(c) > 180 && qGreen(c) < 80 && qBlue(c) < 80; }
bool isGreen(QRgb c) { return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 100; }

class LayoutWebPageXvfb : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ApplicationNS::shared();
        installLayoutGlue();
        // This executable links the web pages' code itself, in place of the module the program
        // loads: it takes the hooks from the module's own entry point, as the program's loader does.
        LayoutWebArchiveDrawer drawer;
        qvLayoutWebEngineHooks(&layoutWebHooks(), &drawer);
        setLayoutWebArchiveDrawer(std::move(drawer));
    }
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run";
        lvtest::closeAllLayoutWindows();
        ASSERT_TRUE(site.isValid());
        writeSiteFile("index.html", kPageHtml);
        writeSiteFile("style.css", kPageCss);
        writeSiteFile("cell.png", greenPng());
        // A page naming a local file of the user's.
        QFile secret(work.filePath("secret.png"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write(greenPng());
        secret.close();
        writeSiteFile("leaky.html", "<html><body><img src=\"" + QUrl::fromLocalFile(secret.fileName()).toEncoded() +
                                        "\"><img src=\"cell.png\"></body></html>");
        startServer();
    }
    void TearDown() override
    {
        stopServer();
        lvtest::closeAllLayoutWindows();
    }
    void writeSiteFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(site.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    void startServer()
    {
        server.setProgram("/usr/bin/python3");
        server.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", site.path()});
        server.setProcessChannelMode(QProcess::SeparateChannels);
        server.start();
        ASSERT_TRUE(server.waitForStarted(10000));
        static const QRegularExpression portLine(QStringLiteral("port (\\d+)"));
        QString said;
        ASSERT_TRUE(waitForEvents(
            [&] {
                said += QString::fromUtf8(server.readAllStandardOutput());
                const QRegularExpressionMatch m = portLine.match(said);
                if (m.hasMatch())
                    port = m.captured(1).toInt();
                return port > 0;
            },
            15000))
            << said.toStdString();
    }
    void stopServer()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }
    QUrl pageURL() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/index.html").arg(port)); }

    // Shows a file window of the size and waits until it is on screen.
    static void showWindow(QVLayoutFile* f)
    {
        QWidget* top = f->layoutView()->window();
        top->resize(1000, 800);
        top->move(10, 10);
        top->show();
        top->raise();
        ASSERT_TRUE(waitForEvents([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }, kStateWaitMs));
    }

    // Pastes a link to the page into the window's layout through the Edit menu's command, and
    // waits for the element the page becomes.
    static std::shared_ptr<LayoutElementFile> pasteLink(QVLayoutFile* f, const QUrl& url)
    {
        LayoutController* layout = f->layout();
        const size_t before = layout->elements().size();
        PasteboardNS::general().clearContents();
        PasteboardNS::general().writeObjects({PasteboardWriterNS::string(url.toString())});
        f->layoutView()->performAction("paste:", nullptr);
        const bool arrived = waitForEvents([&] { return layout->elements().size() > before; }, 60000);
        if (!arrived)
            return nullptr;
        return std::dynamic_pointer_cast<LayoutElementFile>(layout->elements().back());
    }

    // The element's package archive, read back (empty when it cannot be).
    static WebArchive archiveOf(LayoutElementFile& e)
    {
        WebArchive archive;
        QFile file(e.urlInFilePackage().toLocalFile());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << e.filenameInPackage().toStdString();
        EXPECT_EQ(readWebArchive(file.readAll(), &archive), 0);
        return archive;
    }

    // Opens a saved layout of one page as the document opener does and shows its window; the
    // page's element, once its live view stands (null when it does not come).
    static std::shared_ptr<LayoutElementFile> openStoredPage(const QString& path, LayoutWindowController** controller)
    {
        *controller = nullptr;
        if (openLayoutDocument(QUrl::fromLocalFile(path)) != 0)
            return nullptr;
        LayoutWindowController* c = LayoutWindowController::frontOne();
        if (!c || !c->layout()->waitUntilLoaded(30) || c->layout()->elements().size() != 1)
            return nullptr;
        *controller = c;
        auto e = std::dynamic_pointer_cast<LayoutElementFile>(c->layout()->elements()[0]);
        if (!e)
            return nullptr;
        QWidget* top = c->view()->window();
        top->resize(1000, 800);
        top->move(10, 10);
        top->show();
        if (!waitForEvents([&] { return layoutWebViewOf(*e) && layoutWebViewOf(*e)->isVisible(); }, kStateWaitMs))
            return nullptr;
        return e;
    }

    // The screen, once `ready` finds what must be on it.
    static QImage screenWhen(const std::function<bool(const QImage&)>& ready)
    {
        QImage shot;
        waitForEvents(
            [&] {
                shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
                return ready(shot);
            },
            30000);
        return shot;
    }

    QTemporaryDir site;
    QTemporaryDir work;
    QProcess server;
    int port = 0;
};

} // namespace

TEST_F(LayoutWebPageXvfb, PastedLinkBecomesAnArchiveOfThePageAndItsResources)
{
    auto* f = new QVLayoutFile;
    showWindow(f);
    const auto e = pasteLink(f, pageURL());
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isWebarchive());
    EXPECT_EQ(e->filenameInPackage(), "index.webarchive");
    EXPECT_EQ(e->url(), pageURL());
    // The snapshot of the page at 566 x 813, kept at 400 points high.
    EXPECT_NEAR(e->destRect().s.y, 400, 0.5);
    EXPECT_NEAR(e->destRect().s.x, 566.0 * 400 / 813, 0.5);
    QImage snapshot;
    ASSERT_TRUE(snapshot.loadFromData(e->image().data));
    ASSERT_EQ(snapshot.size(), QSize(566, 813));
    EXPECT_TRUE(isRed(snapshot.pixel(283, 150))) << "the stylesheet's block";
    EXPECT_TRUE(isGreen(snapshot.pixel(100, 400))) << "the picture";

    QFile archiveFile(e->urlInFilePackage().toLocalFile());
    ASSERT_TRUE(archiveFile.open(QIODevice::ReadOnly));
    const char* script = R"(
import plistlib, sys, hashlib
a = plistlib.loads(sys.stdin.buffer.read())
m = a["WebMainResource"]
print(m["WebResourceURL"], m["WebResourceMIMEType"], m["WebResourceTextEncodingName"], hashlib.md5(m["WebResourceData"]).hexdigest())
for r in sorted(a.get("WebSubresources", []), key=lambda r: r["WebResourceURL"]):
    print(r["WebResourceURL"].rsplit("/", 1)[1], r["WebResourceMIMEType"], hashlib.md5(r["WebResourceData"]).hexdigest())
)";
    std::string out;
    ASSERT_TRUE(runPythonScript(script, archiveFile.readAll().toStdString(), "", &out));
    auto md5 = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Md5).toHex(); };
    const QString expected = QStringLiteral("%1 text/html UTF-8 %2\ncell.png image/png %3\nstyle.css text/css %4\n")
                                 .arg(pageURL().toString(), md5(kPageHtml), md5(greenPng()), md5(kPageCss));
    EXPECT_EQ(QString::fromStdString(out), expected);
    f->layout()->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, StoredLayoutShowsItsPageFromTheArchiveAndClicksReachTheEditor)
{
    const QString path = work.filePath("pages.layout");
    {
        auto* f = new QVLayoutFile;
        showWindow(f);
        const auto e = pasteLink(f, pageURL());
        ASSERT_NE(e, nullptr);
        e->setDestRect(rectT<double>(60, 50, e->destRect().s.x, e->destRect().s.y));
        ASSERT_EQ(f->layout()->save(QUrl::fromLocalFile(path), false, false), 0);
        lvtest::closeAllLayoutWindows();
    }
    stopServer(); // the page now comes from the package only
    LayoutWindowController* c = nullptr;
    auto e = openStoredPage(path, &c);
    ASSERT_NE(e, nullptr) << "opened, and drawing made the live view";
    LayoutController* layout = c->layout();
    LayoutView* view = c->view();
    QWebEngineView* web = layoutWebViewOf(*e);
    // The page, at a quarter of its size: its red block at the top left, the green picture below.
    const QPoint redAt = web->mapToGlobal(QPoint(20, 20));
    const QPoint greenAt = web->mapToGlobal(QPoint(25, 100));
    const QImage shot = screenWhen([&](const QImage& s) { return isRed(s.pixel(redAt)) && isGreen(s.pixel(greenAt)); });
    shot.save(QDir(QV_BINARY_DIR).filePath("layout_web_stored_page.png"), "PNG");
    EXPECT_TRUE(isRed(shot.pixel(redAt))) << "the stylesheet came from the archive";
    EXPECT_TRUE(isGreen(shot.pixel(greenAt))) << "the picture came from the archive";
    // The view lies over the element's rectangle.
    EXPECT_EQ(web->geometry(), geomNS::widgetRectFromView(view, QRectF(60, 50, e->destRect().s.x, e->destRect().s.y)).toAlignedRect());

    // A click on the page selects the element; a double click hands the page's address to the
    // browser; the page itself goes nowhere.
    const QUrl shownURL = web->url();
    QWidget* cover = view->findChild<QWidget*>(QStringLiteral("layoutWebViewCover"));
    ASSERT_NE(cover, nullptr);
    ASSERT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), web->geometry());
    QWidget* hit = QApplication::widgetAt(web->mapToGlobal(QPoint(30, 60)));
    EXPECT_EQ(hit, cover);
    const LayoutOpenHooks savedOpen = layoutOpenHooks();
    std::vector<QUrl> handedToBrowser;
    layoutOpenHooks().openWithDesktop = [&](const QUrl& u) {
        handedToBrowser.push_back(u);
        return true;
    };
    const QPointF local(30, 60);
    const QPointF global = cover->mapToGlobal(local);
    auto send = [&](QEvent::Type type) {
        QMouseEvent ev(type, local, global, Qt::LeftButton,
                       type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(cover, &ev);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    EXPECT_TRUE(e->isSelected());
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    layoutOpenHooks() = savedOpen;
    ASSERT_EQ(handedToBrowser.size(), 1u);
    EXPECT_EQ(handedToBrowser[0], e->url());
    EXPECT_EQ(web->url(), shownURL);

    // Links inside the page lead nowhere, nor open a window, even when the page follows them.
    // (A window of an earlier test may still be going: what counts is that none came.)
    QList<QPointer<QWidget>> windowsBefore;
    for (QWidget* w : QApplication::topLevelWidgets())
        windowsBefore << w;
    const auto aWindowCame = [&windowsBefore] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (std::none_of(windowsBefore.begin(), windowsBefore.end(), [w](const QPointer<QWidget>& b) { return b == w; }))
                return true;
        return false;
    };
    bool clicked = false;
    web->page()->runJavaScript(QStringLiteral("document.querySelector('a').click(); window.open('http://127.0.0.1:9/x');"
                                              "location.href = 'http://127.0.0.1:9/y'; true"),
                               [&](const QVariant&) { clicked = true; });
    ASSERT_TRUE(waitForEvents([&] { return clicked; }, kStateWaitMs));
    EXPECT_FALSE(waitForEvents(
        [&] { return web->url() != shownURL || aWindowCame(); }, 1500));

    // Moved, and zoomed to 200 %, the page and its cover follow the element.
    e->setDestRect(rectT<double>(120, 90, e->destRect().s.x, e->destRect().s.y));
    layout->setZoom(2.0);
    view->update();
    auto placed = [&] {
        const QRect want = geomNS::widgetRectFromView(view, QRectF(120, 90, e->destRect().s.x, e->destRect().s.y)).toAlignedRect();
        return web->geometry() == want && cover->geometry() == want;
    };
    EXPECT_TRUE(waitForEvents(placed, kStateWaitMs));
    EXPECT_NEAR(web->width(), 2 * e->destRect().s.x, 1.5);
    EXPECT_NEAR(web->zoomFactor(), 0.4, 1e-9) << "a fifth of the page's size at the layout's zoom";
    layout->setZoom(1.0);

    // Deleted, the page goes from the sheet with its element; undone, it comes back.
    view->performAction("deleteBackward:", nullptr);
    ASSERT_TRUE(layout->elements().empty());
    EXPECT_FALSE(web->isVisible());
    EXPECT_FALSE(cover->isVisible());
    view->performAction("undo:", nullptr);
    ASSERT_EQ(layout->elements().size(), 1u);
    EXPECT_TRUE(waitForEvents([&] { return web->isVisible() && cover->isVisible(); }, kStateWaitMs));
    layout->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, LinkToAPageThatDoesNotLoadAddsNothing)
{
    auto* f = new QVLayoutFile;
    showWindow(f);
    LayoutView* view = f->layoutView();
    const QUrl missing(QStringLiteral("http://127.0.0.1:%1/missing.html").arg(port));
    stopServer();
    for (const QUrl& url : {missing, pageURL()}) {
        PasteboardNS::general().clearContents();
        PasteboardNS::general().writeObjects({PasteboardWriterNS::string(url.toString())});
        view->performAction("paste:", nullptr);
        ASSERT_FALSE(view->findChildren<WebPage*>().isEmpty()) << "loading";
        EXPECT_TRUE(waitForEvents([&] { return view->findChildren<WebPage*>().isEmpty(); }, 60000)) << "the loading ends";
        EXPECT_TRUE(f->layout()->elements().empty());
    }
    // And a page the server answers with "not found".
    startServer();
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects(
        {PasteboardWriterNS::string(QStringLiteral("http://127.0.0.1:%1/missing.html").arg(port))});
    view->performAction("paste:", nullptr);
    EXPECT_TRUE(waitForEvents([&] { return view->findChildren<WebPage*>().isEmpty(); }, 60000));
    EXPECT_TRUE(f->layout()->elements().empty());
}

TEST_F(LayoutWebPageXvfb, PdfExportDrawsThePage)
{
    auto* f = new QVLayoutFile;
    showWindow(f);
    const auto e = pasteLink(f, pageURL());
    ASSERT_NE(e, nullptr);
    e->setDestRect(rectT<double>(40, 40, e->destRect().s.x, e->destRect().s.y));
    f->layoutView()->update();
    ASSERT_TRUE(waitForEvents(
        [&] {
            QWebEngineView* web = layoutWebViewOf(*e);
            return web && web->isVisible() && !layoutWebViewSnapshot(web).isNull() &&
                   isRed(layoutWebViewSnapshot(web).pixel(20, 20));
        },
        30000));
    const QString pdf = work.filePath("pages.pdf");
    ASSERT_EQ(f->layoutView()->exportToPDF(QUrl::fromLocalFile(pdf), false), 0);
    QPdfDocument doc;
    ASSERT_EQ(doc.load(pdf), QPdfDocument::Error::None);
    ASSERT_EQ(doc.pageCount(), 1);
    const QSizeF points = doc.pagePointSize(0);
    const QImage page = doc.render(0, QSize(int(points.width()), int(points.height())));
    ASSERT_FALSE(page.isNull());
    // The live view shows the page at a quarter size: its block covers the element's top left.
    EXPECT_TRUE(isRed(page.pixel(40 + 15, 40 + 15)));
    f->layout()->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, LayoutWithPicturesTextLinesAndAWebPageOnScreen)
{
    auto* f = new QVLayoutFile;
    showWindow(f);
    LayoutController* layout = f->layout();
    // A plot picture (vector: axes and a blue trace) and an image picture (a yellow bitmap).
    LayoutPicture plot;
    plot.data = pdfPageNS(QSizeF(220, 160), [](QPainter& g) {
        g.fillRect(QRectF(0, 0, 220, 160), Qt::white);
        g.setPen(QPen(Qt::black, 1.5));
        g.drawLine(QPointF(20, 140), QPointF(210, 140));
        g.drawLine(QPointF(20, 140), QPointF(20, 10));
        g.setPen(QPen(QColor(20, 40, 230), 4));
        for (int i = 0; i < 19; ++i)
            g.drawLine(QPointF(20 + i * 10, 140 - 100 * std::exp(-i / 5.0)),
                       QPointF(30 + i * 10, 140 - 100 * std::exp(-(i + 1) / 5.0)));
    });
    plot.size = vec2<double>(220, 160);
    QImage bitmap(160, 120, QImage::Format_RGB32);
    bitmap.fill(QColor(240, 220, 20));
    LayoutPicture image;
    QBuffer b(&image.data);
    b.open(QIODevice::WriteOnly);
    bitmap.save(&b, "PNG");
    image.size = vec2<double>(160, 120);
    const vec2<double> plotAt(30, 30), imageAt(280, 30);
    const auto plotElement = layout->addImage(plot, &plotAt, false);
    const auto imageElement = layout->addImage(image, &imageAt, false);
    ASSERT_TRUE(plotElement && imageElement);
    const vec2<double> textSize(330, 16);
    layout->addText(QStringLiteral("Figure 2: spine calcium and the protocol page"), QByteArray(), vec2<double>(30, 210),
                    &textSize);
    ASSERT_NE(layout->addLineAt(vec2<double>(30, 240)), nullptr);
    ASSERT_NE(layout->addRightArrowAt(vec2<double>(30, 270)), nullptr);
    const auto web = pasteLink(f, pageURL());
    ASSERT_NE(web, nullptr);
    web->setDestRect(rectT<double>(480, 30, web->destRect().s.x, web->destRect().s.y));
    f->layoutView()->update();
    LayoutView* view = f->layoutView();
    auto at = [&](double x, double y) { return view->mapToGlobal(QPoint(int(x), int(y))); };
    const rectT<double> im = imageElement->destRect(), pl = plotElement->destRect();
    const QImage shot = screenWhen([&](const QImage& s) {
        const QRgb c = s.pixel(at(im.o.x + im.s.x / 2, im.o.y + im.s.y / 2));
        return isRed(s.pixel(at(480 + 20, 30 + 20))) && qBlue(c) < 90 && qRed(c) > 200;
    });
    ASSERT_TRUE(shot.save(QDir(QV_BINARY_DIR).filePath("layout_web_xvfb_screenshot.png"), "PNG"));
    EXPECT_TRUE(isRed(shot.pixel(at(480 + 20, 30 + 20)))) << "the web page";
    const QRgb yellow = shot.pixel(at(im.o.x + im.s.x / 2, im.o.y + im.s.y / 2));
    EXPECT_TRUE(qRed(yellow) > 200 && qGreen(yellow) > 180 && qBlue(yellow) < 90) << "the image picture";
    int bluePixels = 0;
    for (int y = int(pl.o.y); y < int(pl.o.y + pl.s.y); ++y)
        for (int x = int(pl.o.x); x < int(pl.o.x + pl.s.x); ++x) {
            const QRgb c = shot.pixel(at(x, y));
            bluePixels += qBlue(c) > 160 && qRed(c) < 100;
        }
    EXPECT_GT(bluePixels, 20) << "the plot's trace";
    layout->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, ArchiveFileWrittenByAnotherProgramIsCopiedAndShown)
{
    // plistlib's archive of a page whose server is gone: its stylesheet is in the archive.
    const QString file = work.filePath("saved page.webarchive");
    const std::string script = R"(
import plistlib, sys
page = sys.argv[2].encode()
css = sys.argv[3].encode()
a = {"WebMainResource": {"WebResourceURL": "http://127.0.0.1:9/notes/index.html", "WebResourceMIMEType": "text/html",
                          "WebResourceTextEncodingName": "UTF-8", "WebResourceFrameName": "", "WebResourceData": page},
     "WebSubresources": [{"WebResourceURL": "http://127.0.0.1:9/notes/style.css", "WebResourceMIMEType": "text/css",
                          "WebResourceData": css}]}
open(sys.argv[1], "wb").write(plistlib.dumps(a, fmt=plistlib.FMT_BINARY))
)";
    std::string out;
    const QByteArray pageWithoutPicture = QByteArray(kPageHtml).replace("cell.png", "none.png");
    ASSERT_TRUE(runPythonScript(script.c_str(), "",
                                "'" + file.toStdString() + "' '" + pageWithoutPicture.toStdString() + "' '" +
                                    kPageCss.toStdString() + "'",
                                &out));
    auto* f = new QVLayoutFile;
    showWindow(f);
    LayoutController* layout = f->layout();
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects({PasteboardWriterNS::url(QUrl::fromLocalFile(file))});
    f->layoutView()->performAction("paste:", nullptr);
    ASSERT_TRUE(waitForEvents([&] { return !layout->elements().empty(); }, kStateWaitMs));
    auto e = std::dynamic_pointer_cast<LayoutElementFile>(layout->elements()[0]);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->isWebarchive());
    EXPECT_EQ(e->destRect().s.x, 200);
    EXPECT_EQ(e->destRect().s.y, 300);
    QFile copy(e->urlInFilePackage().toLocalFile());
    QFile original(file);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), original.readAll()) << "a copy in the package";
    ASSERT_TRUE(waitForEvents([&] { return layoutWebViewOf(*e) && layoutWebViewOf(*e)->isVisible(); }, kStateWaitMs));
    QWebEngineView* web = layoutWebViewOf(*e);
    const QPoint redAt = web->mapToGlobal(QPoint(20, 20));
    const QImage shot = screenWhen([&](const QImage& s) { return isRed(s.pixel(redAt)); });
    EXPECT_TRUE(isRed(shot.pixel(redAt)));
    layout->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, PageFromTheNetworkCopiesNoLocalFileIntoTheArchive)
{
    auto* f = new QVLayoutFile;
    showWindow(f);
    const auto e = pasteLink(f, QUrl(QStringLiteral("http://127.0.0.1:%1/leaky.html").arg(port)));
    ASSERT_NE(e, nullptr);
    const WebArchive archive = archiveOf(*e);
    QStringList urls;
    for (const WebArchiveResource& r : archive.subresources)
        urls << r.url.toString();
    EXPECT_EQ(urls, QStringList{QStringLiteral("http://127.0.0.1:%1/cell.png").arg(port)});
    f->layout()->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, LocalHtmlFileKeepsItsLocalResources)
{
    auto* f = new QVLayoutFile;
    showWindow(f);
    const QUrl local = QUrl::fromLocalFile(site.filePath("index.html"));
    stopServer();
    const auto e = pasteLink(f, local);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->filenameInPackage(), "index.webarchive");
    const WebArchive archive = archiveOf(*e);
    EXPECT_EQ(archive.mainResource.url, local);
    EXPECT_EQ(archive.mainResource.mimeType, "text/html");
    EXPECT_EQ(archive.mainResource.data, kPageHtml);
    const WebArchiveResource* css = archive.resourceFor(QUrl::fromLocalFile(site.filePath("style.css")));
    ASSERT_NE(css, nullptr);
    EXPECT_EQ(css->data, kPageCss);
    EXPECT_EQ(css->mimeType, "text/css");
    QImage snapshot;
    ASSERT_TRUE(snapshot.loadFromData(e->image().data));
    EXPECT_TRUE(isRed(snapshot.pixel(283, 150)));
    f->layout()->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, ServerThatNeverAnswersEndsTheLoadingAtItsTimeLimit)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    std::vector<QTcpSocket*> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = silent.nextPendingConnection())
            held.push_back(s); // read nothing, answer nothing
    });
    auto* page = new WebPage;
    QPointer<WebPage> alive(page);
    int calls = 0;
    QByteArray archive("not yet");
    page->webarchiveWithURL(QUrl(QStringLiteral("http://127.0.0.1:%1/slow.html").arg(silent.serverPort())),
                            [&](const QByteArray& a, const LayoutPicture&) {
                                ++calls;
                                archive = a;
                            },
                            1500);
    ASSERT_TRUE(waitForEvents([&] { return calls > 0 && !alive; }, 20000));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(archive.isEmpty());
    EXPECT_FALSE(held.empty()) << "the page was asked for";
}

TEST_F(LayoutWebPageXvfb, WindowClosedWhileItsPageLoadsEndsTheLoading)
{
    auto* f = new QVLayoutFile;
    showWindow(f);
    LayoutView* view = f->layoutView();
    PasteboardNS::general().clearContents();
    PasteboardNS::general().writeObjects({PasteboardWriterNS::string(pageURL().toString())});
    view->performAction("paste:", nullptr);
    const QList<WebPage*> loading = view->findChildren<WebPage*>();
    ASSERT_EQ(loading.size(), 1);
    QPointer<WebPage> page(loading[0]);
    lvtest::closeAllLayoutWindows();
    EXPECT_TRUE(page.isNull());
    // The request the engine had sent reaches the server, and nothing answers into the gone page.
    QString log;
    EXPECT_TRUE(waitForEvents(
        [&] {
            log += QString::fromUtf8(server.readAllStandardError());
            return log.contains(QStringLiteral("GET /index.html"));
        },
        20000));
}

TEST_F(LayoutWebPageXvfb, ResourcesNamedByFullAddressOfAnySiteComeFromTheArchive)
{
    // The stylesheet from another site (localhost is not 127.0.0.1 to the browser), the picture
    // by the page's own site written out.
    writeSiteFile("absolute.html",
                  QStringLiteral("<html><head><link rel=\"stylesheet\" href=\"http://localhost:%1/style.css\"></head>"
                                 "<body style=\"margin:0\"><div id=\"block\"></div><img src=\"http://127.0.0.1:%1/cell.png\""
                                 " width=\"200\" height=\"200\" style=\"display:block\"></body></html>")
                      .arg(port)
                      .toUtf8());
    const QString path = work.filePath("absolute.layout");
    {
        auto* f = new QVLayoutFile;
        showWindow(f);
        const auto e = pasteLink(f, QUrl(QStringLiteral("http://127.0.0.1:%1/absolute.html").arg(port)));
        ASSERT_NE(e, nullptr);
        const WebArchive archive = archiveOf(*e);
        EXPECT_NE(archive.resourceFor(QUrl(QStringLiteral("http://localhost:%1/style.css").arg(port))), nullptr);
        EXPECT_NE(archive.resourceFor(QUrl(QStringLiteral("http://127.0.0.1:%1/cell.png").arg(port))), nullptr);
        ASSERT_EQ(f->layout()->save(QUrl::fromLocalFile(path), false, false), 0);
        lvtest::closeAllLayoutWindows();
    }
    stopServer();
    LayoutWindowController* c = nullptr;
    auto e = openStoredPage(path, &c);
    ASSERT_NE(e, nullptr);
    QWebEngineView* web = layoutWebViewOf(*e);
    const QPoint redAt = web->mapToGlobal(QPoint(20, 20));
    const QPoint greenAt = web->mapToGlobal(QPoint(25, 100));
    const QImage shot = screenWhen([&](const QImage& s) { return isRed(s.pixel(redAt)) && isGreen(s.pixel(greenAt)); });
    EXPECT_TRUE(isRed(shot.pixel(redAt))) << "the other site's stylesheet";
    EXPECT_TRUE(isGreen(shot.pixel(greenAt))) << "the picture by its full address";
    c->layout()->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, PageBeingLoadedCannotReachAnArchiveShownInALayout)
{
    auto* f = new QVLayoutFile;
    showWindow(f);
    const auto shown = pasteLink(f, pageURL());
    ASSERT_NE(shown, nullptr);
    ASSERT_TRUE(waitForEvents(
        [&] { return layoutWebViewOf(*shown) && layoutWebViewOf(*shown)->url().scheme() == "qvwebarchive"; }, kStateWaitMs));
    const QUrl shownURL = layoutWebViewOf(*shown)->url();
    // A page that knows the shown archive's address asks for its green picture.
    QUrl picture = shownURL;
    picture.setPath(QStringLiteral("/cell.png"));
    writeSiteFile("peek.html", "<html><body style=\"margin:0\"><img src=\"" + picture.toEncoded() +
                                   "\" width=\"200\" height=\"200\" style=\"display:block\"></body></html>");
    const auto peek = pasteLink(f, QUrl(QStringLiteral("http://127.0.0.1:%1/peek.html").arg(port)));
    ASSERT_NE(peek, nullptr);
    QImage snapshot;
    ASSERT_TRUE(snapshot.loadFromData(peek->image().data));
    EXPECT_FALSE(isGreen(snapshot.pixel(100, 100)));
    f->layout()->setIsDirty(false);
}

TEST_F(LayoutWebPageXvfb, RotatedPageIsDrawnTurnedAndItsLiveViewComesBackUnturned)
{
    const QString path = work.filePath("turned.layout");
    {
        auto* f = new QVLayoutFile;
        showWindow(f);
        const auto e = pasteLink(f, pageURL());
        ASSERT_NE(e, nullptr);
        e->setDestRect(rectT<double>(200, 150, e->destRect().s.x, e->destRect().s.y));
        ASSERT_EQ(f->layout()->save(QUrl::fromLocalFile(path), false, false), 0);
        lvtest::closeAllLayoutWindows();
    }
    LayoutWindowController* c = nullptr;
    auto e = openStoredPage(path, &c);
    ASSERT_NE(e, nullptr);
    LayoutView* view = c->view();
    QWebEngineView* web = layoutWebViewOf(*e);
    QWidget* cover = view->findChild<QWidget*>(QStringLiteral("layoutWebViewCover"));
    ASSERT_NE(cover, nullptr);
    const rectT<double> r = e->destRect();
    const QPointF centre(r.o.x + r.s.x / 2, r.o.y + r.s.y / 2);
    // Let the live view have drawn the page once.
    const QPoint redAt = web->mapToGlobal(QPoint(20, 20));
    screenWhen([&](const QImage& s) { return isRed(s.pixel(redAt)); });

    // The rotation handle, 10 points above the top's middle, dragged to 30 degrees.
    view->mouseDown(lvtest::mouseEvent(view, EventTypeNS::LeftMouseDown, centre.x(), centre.y(), 0, 1, 100));
    view->mouseUp(lvtest::mouseEvent(view, EventTypeNS::LeftMouseUp, centre.x(), centre.y(), 0, 1, 100.05));
    ASSERT_TRUE(e->isSelected());
    view->mouseDown(lvtest::mouseEvent(view, EventTypeNS::LeftMouseDown, centre.x(), r.o.y - 10, 0, 1, 200));
    const QPointF to = centre + 200 * QPointF(std::cos(-M_PI / 3), std::sin(-M_PI / 3));
    view->mouseDragged(lvtest::mouseEvent(view, EventTypeNS::LeftMouseDragged, to.x(), to.y()));
    view->mouseUp(lvtest::mouseEvent(view, EventTypeNS::LeftMouseUp, to.x(), to.y(), 0, 1, 200.5));
    ASSERT_NEAR(e->rotationDeg(), 30, 0.5);

    // The live view cannot turn: it goes, and the page is drawn turned in its place.
    ASSERT_TRUE(waitForEvents([&] { return !web->isVisible() && !cover->isVisible(); }, kStateWaitMs));
    // The red block (the top left of the page as the live view shows it) along the turned
    // top edge: where the edge lies 0.1 and 0.4 of the width from the turned top-left corner,
    // the block's top lies lower by 0.3 of the width times sin 30 degrees.
    auto onScreen = [&](double x, double y) {
        return view->mapToGlobal(geomNS::widgetRectFromView(view, QRectF(x, y, 0, 0)).topLeft().toPoint());
    };
    const QRect area(onScreen(r.o.x - 150, r.o.y - 150), onScreen(r.o.x + r.s.x + 150, r.o.y + r.s.y + 150));
    const double th = M_PI / 6;
    auto alongTop = [&](double u) {
        const double x = -r.s.x / 2 + u, y = -r.s.y / 2;
        return onScreen(centre.x() + x * std::cos(th) - y * std::sin(th), centre.y() + x * std::sin(th) + y * std::cos(th));
    };
    const QPoint near = alongTop(0.1 * r.s.x), far = alongTop(0.4 * r.s.x);
    auto topOfRed = [&](const QImage& s, int x) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            if (isRed(s.pixel(x, y)))
                return y;
        return -1;
    };
    const double expected = far.y() - near.y();
    const QImage turned = screenWhen([&](const QImage& s) {
        const int a = topOfRed(s, near.x()), b = topOfRed(s, far.x());
        return a > 0 && b > 0 && std::abs((b - a) - expected) < 4;
    });
    turned.copy(area).save(QDir(QV_BINARY_DIR).filePath("layout_web_rotated_page.png"), "PNG");
    const int a = topOfRed(turned, near.x()), b = topOfRed(turned, far.x());
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NEAR(a, near.y(), 3) << "the page's top lies on the turned element's top edge";
    EXPECT_NEAR(b - a, expected, 4) << "the page is drawn turned by 30 degrees";

    // Turned back, the live view shows the page over the element again.
    e->setRotationDeg(0);
    view->update();
    const QRect want = geomNS::widgetRectFromView(view, QRectF(r.o.x, r.o.y, r.s.x, r.s.y)).toAlignedRect();
    EXPECT_TRUE(waitForEvents([&] { return web->isVisible() && cover->isVisible() && web->geometry() == want; }, kStateWaitMs));
    c->layout()->setIsDirty(false);
}

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

// A link dragged from a web browser and dropped on a layout becomes the page's archive at the
// drop point, as a pasted link does, whatever types the browser offers: Firefox's (the URL
// list, its own URL-and-title type, the link as HTML and as text), Chromium's (the URL list,
// HTML, text) or an address bar's text alone.
TEST_F(LayoutWebPageXvfb, LinkDroppedFromABrowserBecomesThePageAtTheDropPoint)
{
    enum Offer { Firefox, Chromium, AddressBarText };
    for (const Offer offer : {Firefox, Chromium, AddressBarText}) {
        SCOPED_TRACE(int(offer));
        auto* f = new QVLayoutFile;
        showWindow(f);
        LayoutController* layout = f->layout();
        LayoutView* view = f->layoutView();
        QMimeData mime;
        const QString link = pageURL().toString();
        if (offer != AddressBarText)
            mime.setUrls({pageURL()});
        if (offer == Firefox) {
            const QString mozUrl = link + QStringLiteral("\nSpines");
            mime.setData(QStringLiteral("text/x-moz-url"),
                         QByteArray(reinterpret_cast<const char*>(mozUrl.utf16()), mozUrl.size() * 2));
        }
        if (offer != AddressBarText)
            mime.setHtml(QStringLiteral("<meta charset=\"utf-8\"><a href=\"%1\">Spines</a>").arg(link));
        mime.setText(link);
        const QPointF local = geomNS::widgetRectFromView(view, QRectF(150, 120, 0, 0)).topLeft();
        const Qt::DropActions offered = Qt::CopyAction | Qt::LinkAction | Qt::MoveAction;
        QDragEnterEvent enter(local.toPoint(), offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        ASSERT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), offer == AddressBarText ? Qt::CopyAction : Qt::LinkAction);
        QDropEvent drop(local, offered, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &drop);
        EXPECT_TRUE(drop.isAccepted());
        ASSERT_TRUE(waitForEvents([&] { return !layout->elements().empty(); }, 60000));
        lvtest::flushEvents();
        ASSERT_EQ(layout->elements().size(), 1u) << "one element for the link, no text beside it";
        auto e = std::dynamic_pointer_cast<LayoutElementFile>(layout->elements()[0]);
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->isWebarchive());
        EXPECT_EQ(e->url(), pageURL());
        EXPECT_NEAR(e->destRect().o.x, 150, 0.5);
        EXPECT_NEAR(e->destRect().o.y, 120, 0.5);
        EXPECT_NEAR(e->destRect().s.y, 400, 0.5);
        const WebArchive archive = archiveOf(*e);
        EXPECT_EQ(archive.mainResource.url, pageURL());
        EXPECT_EQ(archive.mainResource.data, kPageHtml);
        lvtest::closeAllLayoutWindows();
    }
}
