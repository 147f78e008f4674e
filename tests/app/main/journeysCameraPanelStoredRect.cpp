// The camera panel's stored rectangle: with the panel window open, File › Update Preference
// file stores in record 2201 (camera panel 0) the rectangle of the panel's content where the
// screen shows it (top, left, bottom, right), read here from the window itself and the record
// by Python, not the outer frame around it.
#include "tests/app/main/journey.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPoint>
#include <QScrollArea>
#include <QWidget>

using namespace journey;

namespace qvj_journeysCameraPanelStoredRect {

// Python's reading of record 2201 of the keyed archive: its first four 16-bit words.
const char* const kStoredRect = R"PY(
import plistlib, struct, sys
archive = plistlib.loads(open(sys.argv[1], 'rb').read())
objects = archive['$objects']
def deref(v):
    return objects[v.data] if isinstance(v, plistlib.UID) else v
root = deref(archive['$top']['root'])
found = [v for k, v in zip(root['NS.keys'], root['NS.objects'])
         if isinstance(deref(k), str) and deref(k).startswith('qvrnPref_') and deref(k).endswith('_2201')]
if len(found) != 1:
    print('records', len(found))
    sys.exit(0)
block = deref(found[0])
data = bytes(block['NS.data'] if isinstance(block, dict) else block)
print(*struct.unpack_from('<4h', data, 0))
)PY";

// The panel's content on screen as "top left bottom right"; empty while it is not shown.
QString contentOnScreen(const QString& panel)
{
    return onMain([panel] {
        QWidget* w = window(panel);
        auto* scroll = w ? w->findChild<QScrollArea*>(QStringLiteral("panelScroll")) : nullptr;
        QWidget* content = scroll ? scroll->parentWidget() : nullptr;
        if (!content || !content->isVisible())
            return QString();
        const QPoint at = content->mapToGlobal(QPoint(0, 0));
        return QStringLiteral("%1 %2 %3 %4")
            .arg(at.y())
            .arg(at.x())
            .arg(at.y() + content->height())
            .arg(at.x() + content->width());
    });
}

JOURNEY(camera_panel_stores_its_content_rectangle_in_the_preference_file)
{
    const QString pref = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    const QString panel = QStringLiteral("CCD");
    start();
    waitWindow(QStringLiteral("Log"));
    chooseMenu({QStringLiteral("Window"), panel});
    waitWindow(panel);
    waitFor(QStringLiteral("the panel's content shown"), [&] { return !contentOnScreen(panel).isEmpty(); });
    const QString shown = contentOnScreen(panel);
    step(QStringLiteral("the panel's content on screen (top left bottom right): ") + shown);

    step(QStringLiteral("File › Update Preference file"));
    const QDateTime before = QFileInfo(pref).exists() ? QFileInfo(pref).lastModified() : QDateTime();
    chooseMenu({QStringLiteral("File"), QStringLiteral("Update Preference file")});
    waitFor(QStringLiteral("the preference file written"),
            [&] { return QFileInfo(pref).exists() && QFileInfo(pref).lastModified() != before; });
    waitFileWritten(pref);
    const QString stored = python(QString::fromLatin1(kStoredRect), {pref}).trimmed();
    step(QStringLiteral("record 2201's rectangle as Python reads it: ") + stored);
    check(stored == shown, QStringLiteral("the record stores the content rectangle ") + shown + QStringLiteral(": ") + stored);
    quit();
}

} // namespace qvj_journeysCameraPanelStoredRect
