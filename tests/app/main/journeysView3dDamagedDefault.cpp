// A preference file whose default 3-D view settings (record 2205) hold a sampling step of 0, as a
// damaged file may: the 3-D settings of an image, opened through ImageOption(each image) › 3D ›
// "3D View of a 2D image...", offer the program's own first settings (20 particles at most, of
// 10 pixels at least, the limit ticked), not a view left without any.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QWidget>

using namespace journey;

namespace qvj_journeysView3dDamagedDefault {

namespace {

// Python's access to record 2205 of the keyed archive: sets its first 16-bit word (the sampling
// step x) to 0 and writes the file in its own format.
const char* const kDamagedStep = R"PY(
import plistlib, struct, sys
path = sys.argv[1]
raw = open(path, 'rb').read()
archive = plistlib.loads(raw)
objects = archive['$objects']
def deref(v):
    return objects[v.data] if isinstance(v, plistlib.UID) else v
root = deref(archive['$top']['root'])
found = [v for k, v in zip(root['NS.keys'], root['NS.objects'])
         if isinstance(deref(k), str) and deref(k).startswith('qvrnPref_') and deref(k).endswith('_2205')]
if len(found) != 1:
    print('records', len(found))
    sys.exit(0)
ref = found[0]
block = deref(ref)
inner = isinstance(block, dict)
data = bytearray(block['NS.data'] if inner else block)
struct.pack_into('<h', data, 0, 0)
if inner:
    block['NS.data'] = bytes(data)
elif isinstance(ref, plistlib.UID):
    objects[ref.data] = bytes(data)
else:
    sys.exit('the record is not an object of the archive')
fmt = plistlib.FMT_BINARY if raw.startswith(b'bplist') else plistlib.FMT_XML
open(path, 'wb').write(plistlib.dumps(archive, fmt=fmt))
print('length', len(data), 'step', struct.unpack_from('<h', data, 0)[0])
)PY";

const QString kView3dSettings = QStringLiteral("3D view settings");

// The settings dialog's field of `tag` as shown; empty while it is not shown (main thread asked).
QString damagedDefaultField(int tag)
{
    return onMain([tag] {
        for (QWidget* w : windows(kView3dSettings))
            if (auto* f = w->findChild<QLineEdit*>(QStringLiteral("setting%1").arg(tag)); f && f->isVisible())
                return f->text();
        return QString();
    });
}

// The particle limit's check box, ticked or not; false while it is not shown.
bool damagedDefaultLimitTicked()
{
    return onMain([] {
        for (QWidget* w : windows(kView3dSettings))
            for (QCheckBox* b : w->findChildren<QCheckBox*>())
                if (b->isVisible() && b->text() == QStringLiteral("limit particles"))
                    return b->isChecked();
        return false;
    });
}

} // namespace

JOURNEY(view3d_settings_of_a_damaged_stored_default_offer_the_first_settings)
{
    const QString pref = folder() + QStringLiteral("/config/Qorvane/Qorvane.pref");
    journeySteps::firstRunEndedBySessionEnd();
    const QString damaged = python(QString::fromLatin1(kDamagedStep), {pref}).trimmed();
    check(damaged == QStringLiteral("length 232 step 0"), QStringLiteral("record 2205's step x set to 0: ") + damaged);

    const QString title = journeySteps::startAndOpenTwoPacketSeries();
    step(QStringLiteral("ImageOption(each image) › 3D › 3D View of a 2D image..."));
    bringToFront(title);
    chooseMenu({QStringLiteral("ImageOption(each image)"), QStringLiteral("3D"),
                QStringLiteral("3D View of a 2D image...")});
    waitWindow(kView3dSettings);
    waitFor(QStringLiteral("the particle fields shown"),
            [] { return !damagedDefaultField(27).isEmpty() && !damagedDefaultField(30).isEmpty(); });
    const QString offered = damagedDefaultField(27) + QLatin1Char(' ') + damagedDefaultField(30) +
                            (damagedDefaultLimitTicked() ? QStringLiteral(" limited") : QStringLiteral(" unlimited"));
    step(QStringLiteral("the settings offer (max particles, min pixels, limit): ") + offered);
    check(offered == QStringLiteral("20 10 limited"),
          QStringLiteral("20 particles of 10 pixels at least, limited: ") + offered);
    click(kView3dSettings, QStringLiteral("Cancel"));
    waitWindowGone(kView3dSettings);
    quit();
}

} // namespace qvj_journeysView3dDamagedDefault
