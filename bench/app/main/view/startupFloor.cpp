// The floor of the start-up benchmark: the least a Qt program does before its first window is
// on screen, a QApplication showing one QMainWindow with a menu bar of a few menus. Given a TIFF,
// it shows the file's first page in the window as well (read through Qt's image reader, which
// reads that page alone), the least a viewer does before its first frame is on screen.
#include <QApplication>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("floor"));
    for (const char* title : {"File", "Edit", "Window", "Help"}) {
        QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(title));
        menu->addAction(QStringLiteral("Item"));
    }
    if (argc > 1) {
        QImageReader reader(QString::fromLocal8Bit(argv[1]));
        QImage page = reader.read();
        // The reader keeps the page's 16 bits; the screen shows 8.
        page = page.convertToFormat(QImage::Format_Grayscale8);
        auto* label = new QLabel;
        label->setPixmap(QPixmap::fromImage(page));
        window.setCentralWidget(label);
        window.setWindowTitle(QString::fromLocal8Bit(argv[1]).section(QLatin1Char('/'), -1));
    }
    window.resize(600, 600);
    window.show();
    return app.exec();
}
