// qorvane-layout-extract: prints the title and the text of a saved layout or lab notebook.
//
//   qorvane-layout-extract FILE             title (the file name) on the first line, then the text
//   qorvane-layout-extract --html FILE      the same as an HTML document (what Recoll indexes)
//   qorvane-layout-extract --mime-type FILE the layout type for a layout stream, else what
//                                           "file -b --mime-type" says about the file
//
// FILE may be a layout package (".layout", ".dizirez"): its "parameters" stream is read. The exit
// status is 0 when text was found, 1 when the file holds none, 2 on a usage error.

#include "importer/layoutTextCollect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <cstdio>

namespace {

void print(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

QString streamOf(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        const QString inside = QDir(path).filePath(QStringLiteral("parameters"));
        if (QFileInfo(inside).isFile())
            return inside;
    }
    return path;
}

// The title is the name of the document: the package for its "parameters" stream.
QString titleOf(const QString& path)
{
    QFileInfo info(path);
    if (info.fileName() == QLatin1String("parameters")) {
        const QFileInfo package(info.absolutePath());
        const QString ext = package.suffix().toLower();
        if (ext == QLatin1String("layout") || ext == QLatin1String("dizirez"))
            return package.fileName();
    }
    return info.fileName();
}

int mimeType(const QString& path)
{
    if (isLayoutStream(streamOf(path))) {
        print(QString::fromLatin1(kLayoutStreamMimeType) + QLatin1Char('\n'));
        return 0;
    }
    // Not ours: the answer Recoll would have had without us. The path goes as one argument
    // after "--", never through a shell.
    const QString file = QStandardPaths::findExecutable(QStringLiteral("file"));
    if (file.isEmpty())
        return 1;
    QProcess p;
    p.start(file, {QStringLiteral("-b"), QStringLiteral("--mime-type"), QStringLiteral("--"), path});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(1000);
        return 1;
    }
    const QByteArray answer = p.readAllStandardOutput();
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    return p.exitCode() == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString mode;
    QString path;
    if (args.size() == 2 && !args[1].startsWith(QLatin1String("--"))) {
        path = args[1];
    } else if (args.size() == 3 && (args[1] == QLatin1String("--html") || args[1] == QLatin1String("--mime-type"))) {
        mode = args[1];
        path = args[2];
    } else {
        std::fputs("usage: qorvane-layout-extract [--html | --mime-type] FILE\n", stderr);
        return 2;
    }
    if (mode == QLatin1String("--mime-type"))
        return mimeType(path);

    QString text;
    CollectTextForSpotlight(streamOf(path), &text);
    const QString title = titleOf(path);
    if (mode == QLatin1String("--html")) {
        print(QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
                             "<title>%1</title></head><body><pre>%2</pre></body></html>\n")
                  .arg(title.toHtmlEscaped(), text.toHtmlEscaped()));
    } else {
        print(title + QLatin1Char('\n') + text + QLatin1Char('\n'));
    }
    return text.isEmpty() ? 1 : 0;
}
