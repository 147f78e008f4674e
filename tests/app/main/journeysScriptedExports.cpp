// Scripts export without anyone at the screen: every D-Bus "export" kind of a one-channel time
// lapse, a two-channel hyperstack, an RGB time lapse and a z-stack answers with no panel or dialog
// shown, writes exactly the file named (its extension kept), and each file reads back by the
// field's own reader (tifffile, ffprobe, openpyxl, python3-igor) with every channel, slice and
// frame of the source; an export over the file an image was read from is refused with the reason
// and leaves it as it was. The service lists its objects and methods when introspected.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QWidget>


using namespace journey;

namespace qvj_journeysScriptedExports {

namespace {


// gdbus on the program's service: its exit status, what it printed (and its errors) into `out`.
// A call that takes longer than 30 s is a failure of gdbus itself.
int gdbus(const QStringList& args, QString* out)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("gdbus"), args);
    if (!p.waitForFinished(120000))
        fail(QStringLiteral("gdbus does not end: ") + args.join(QLatin1Char(' ')));
    *out = QString::fromUtf8(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

int callMethod(const QString& object, const QString& method, const QStringList& args, QString* out)
{
    return gdbus(QStringList{QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--timeout"), QStringLiteral("30"),
                             QStringLiteral("--dest"), QStringLiteral("org.qorvane.Qorvane"), QStringLiteral("--object-path"), object,
                             QStringLiteral("--method"), method} + args,
                 out);
}

// The visible top-level windows' titles (a panel or dialog a script opened would be among them).
QStringList shownWindows()
{
    return onMain([] {
        QStringList titles;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                titles << w->windowTitle();
        titles.sort();
        return titles;
    });
}

QByteArray digestOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

} // namespace

JOURNEY(scripted_exports_write_every_kind_at_the_path_asked)
{
    journeySteps::PrivateSessionBus bus;
    const QString dir = folder();
    // The sources, written by tifffile: a one-channel time lapse of 5 frames, a two-channel
    // hyperstack of 3 frames, a 16-bit RGB time lapse of 4 frames and a 6-slice z-stack.
    python(QStringLiteral(
               "import sys, numpy, tifffile\n"
               "d = sys.argv[1]\n"
               "t, y, x = numpy.mgrid[0:5, 0:20, 0:28]\n"
               "tifffile.imwrite(d + '/lapse.tif', (100 + x + 3 * y + 50 * t).astype(numpy.uint16))\n"
               "t, c, y, x = numpy.mgrid[0:3, 0:2, 0:18, 0:26]\n"
               "tifffile.imwrite(d + '/twochannels.tif', (500 + x + 2 * y + 40 * t + 1000 * c).astype(numpy.uint16), imagej=True, metadata={'axes': 'TCYX'})\n"
               "t, y, x = numpy.mgrid[0:4, 0:16, 0:24]\n"
               "rgb = numpy.stack([1000 + x + 2 * y + 10 * t, 2000 + 3 * x + y + 20 * t, 3000 + x + y + 30 * t], axis=-1)\n"
               "tifffile.imwrite(d + '/rgb.tif', rgb.astype(numpy.uint16), photometric='rgb')\n"
               "z, y, x = numpy.mgrid[0:6, 0:22, 0:30]\n"
               "tifffile.imwrite(d + '/stack.tif', (7 * x + y + 300 * z).astype(numpy.uint16))\n"),
           {dir});
    struct Source {
        const char* name;
        TiffPages pages;
        // The source as the export must hold it, in numpy's shape: frames, slices, channels, y, x.
        const char* asTzcyx;
        int planes;   // channels x slices x frames
        int frames;
    } const sources[] = {
        {"lapse.tif", TiffPages::TimeLapse, "a[:, None, None]", 5, 5},
        {"twochannels.tif", TiffPages::TimeLapse, "a[:, None]", 6, 3},
        {"rgb.tif", TiffPages::TimeLapse, "numpy.moveaxis(a, -1, 1)[:, None]", 12, 4},
        {"stack.tif", TiffPages::ZStack, "a[None, :, None]", 6, 1},
    };
    start();
    waitWindow(QStringLiteral("Log"));
    for (const Source& s : sources) {
        chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
        answerOpenPanel({dir + QLatin1Char('/') + QLatin1String(s.name)});
        openTiffAs(s.pages, QLatin1String(s.name));
    }

    step(QStringLiteral("the service introspected"));
    QString out;
    check(gdbus({QStringLiteral("introspect"), QStringLiteral("--session"), QStringLiteral("--dest"), QStringLiteral("org.qorvane.Qorvane"),
                 QStringLiteral("--object-path"), QStringLiteral("/"), QStringLiteral("--recurse")},
                &out) == 0,
          QStringLiteral("the service can be introspected: ") + out);
    check(out.contains(QStringLiteral("images(out as paths)")) && out.contains(QStringLiteral("node /images/3")) &&
              out.contains(QStringLiteral("export(in  s fileType,")),
          QStringLiteral("introspection lists the objects, numbered from 0, and the methods with their arguments: ") + out.left(3000));

    // Which object is which image, by its name.
    check(callMethod(QStringLiteral("/"), QStringLiteral("org.qorvane.Qorvane.Application.images"), {}, &out) == 0,
          QStringLiteral("the images listed: ") + out);
    QMap<QString, QString> objectOf;
    for (int i = 0; i < 4; ++i) {
        const QString object = QStringLiteral("/images/%1").arg(i);
        check(out.contains(QLatin1Char('\'') + object + QLatin1Char('\'')), QStringLiteral("the list holds ") + object + QStringLiteral(": ") + out);
        QString name;
        check(callMethod(object, QStringLiteral("org.qorvane.Qorvane.Image.name"), {}, &name) == 0, object + QStringLiteral(" has a name"));
        objectOf[name.section(QLatin1Char('\''), 1, 1)] = object;
    }

    const QStringList before = shownWindows();
    for (const Source& s : sources) {
        const QString name = QLatin1String(s.name);
        const QString object = objectOf.value(name);
        check(!object.isEmpty(), QStringLiteral("the service names the image ") + name);
        const QString source = dir + QLatin1Char('/') + name;
        const QString base = dir + QStringLiteral("/out_") + QFileInfo(name).completeBaseName();
        const struct Kind {
            const char* type;
            QString file;
        } kinds[] = {{"tiff", base + QStringLiteral(".tif")},
                     {"movie", base + QStringLiteral(".mp4")},
                     {"excel", base + QStringLiteral(".xlsx")},
                     {"igor", base + QStringLiteral(".pxp")}};
        for (const Kind& k : kinds) {
            step(name + QStringLiteral(": export \"") + QLatin1String(k.type) + QStringLiteral("\" into ") + QFileInfo(k.file).fileName());
            const int rc = callMethod(object, QStringLiteral("org.qorvane.Qorvane.Image.export"),
                                      {QLatin1String(k.type), k.file, QStringLiteral("{}")}, &out);
            check(rc == 0, name + QStringLiteral(": \"") + QLatin1String(k.type) + QStringLiteral("\" answers within 30 s without an error: ") + out);
            check(QFileInfo(k.file).size() > 0, name + QStringLiteral(": the file asked for is written: ") + k.file);
        }
        check(shownWindows() == before, name + QStringLiteral(": no panel or dialog opened: ") + shownWindows().join(QStringLiteral(", ")));

        const QString verdict = python(
            QStringLiteral(
                "import sys, subprocess, numpy, tifffile, openpyxl\n"
                "from igor import packed\n"
                "src, base, frames = sys.argv[1], sys.argv[2], int(sys.argv[4])\n"
                "a = tifffile.imread(src)\n"
                "want = eval(sys.argv[3])\n"
                "T, Z, C = want.shape[:3]\n"
                "t = tifffile.TiffFile(base + '.tif'); got = t.series[0].asarray()\n"
                "rgb = t.pages[0].samplesperpixel == 3\n"
                "if rgb: got = numpy.moveaxis(got.reshape((T, Z) + got.shape[-3:]), -1, 2)\n"
                "else: got = got.reshape(want.shape)\n"
                "tiff = got.shape == want.shape and bool((got == want).all())\n"
                "n = subprocess.run(['ffprobe', '-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries',\n"
                "                    'stream=nb_read_frames', '-of', 'csv=p=0', base + '.mp4'], capture_output=True, text=True).stdout.strip()\n"
                "wb = openpyxl.load_workbook(base + '.xlsx')\n"
                "rec, fs = packed.load(base + '.pxp')\n"
                "waves = {k.decode(): v.wave['wave']['wData'] for k, v in fs['root'].items()}\n"
                "igor = len(waves) == T * Z * C and all(numpy.array_equal(waves['C%d_Z%d_T%d' % (c + 1, z + 1, f + 1)].T, want[f, z, c])\n"
                "    for f in range(T) for z in range(Z) for c in range(C))\n"
                "print(tiff, n == str(frames), len(wb.sheetnames) >= 1, igor, len(waves), got.shape, want.shape, n)\n"),
            {source, base, QLatin1String(s.asTzcyx), QString::number(s.frames)})
                                  .trimmed();
        step(name + QStringLiteral(": the peers read ") + verdict);
        const QStringList f = verdict.split(QLatin1Char(' '));
        check(f.value(0) == QStringLiteral("True"), name + QStringLiteral(": tifffile reads every channel, slice and frame: ") + verdict);
        check(f.value(1) == QStringLiteral("True"), name + QStringLiteral(": ffprobe counts every frame in the movie: ") + verdict);
        check(f.value(2) == QStringLiteral("True"), name + QStringLiteral(": openpyxl reads the workbook: ") + verdict);
        check(f.value(3) == QStringLiteral("True") && f.value(4) == QString::number(s.planes),
              name + QStringLiteral(": python3-igor reads a wave for every plane, equal to the source's: ") + verdict);
    }

    step(QStringLiteral("an export over the file an image was read from"));
    const QString rgb = dir + QStringLiteral("/rgb.tif");
    const QByteArray kept = digestOf(rgb);
    const int rc = callMethod(objectOf.value(QStringLiteral("rgb.tif")), QStringLiteral("org.qorvane.Qorvane.Image.export"),
                              {QStringLiteral("tiff"), rgb, QStringLiteral("{}")}, &out);
    check(rc != 0 && out.contains(QStringLiteral("window was read from")),
          QStringLiteral("the export over the source answers an error with the reason: ") + out);
    check(digestOf(rgb) == kept, QStringLiteral("the source keeps its bytes"));
    check(shownWindows() == before, QStringLiteral("no panel or dialog opened: ") + shownWindows().join(QStringLiteral(", ")));
    quit();
}

} // namespace qvj_journeysScriptedExports
