// The neuron tracer's saved defaults (the "settings" group of its configuration file) with a voxel
// size of 0 and an emptied value, as a hand-edited file may hold: those two are refused, and the
// other saved defaults still reach the tracer, shown in Run › Settings... of an image that has no
// settings of its own.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "tests/support/testPaths.h"

#include "lib/QvNeuron/ns/src/gui/nsstartup.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QWidget>

#include <cmath>

using namespace journey;

namespace qvj_journeysTracerSavedDefaultsWithUnusableValues {

namespace tracerUnusableDefaultsJourney {

// The tracer's data folder of the journey's home: the program's data folder holds "QvNeuron".
QString tracerFolder()
{
    return folder() + QStringLiteral("/data/Qorvane/QvNeuron");
}

// The text of the field `name` ("neurites/1022") of the Settings dialog, empty without it.
QString settingsField(const QString& name)
{
    return onMain([name] {
        QWidget* w = window(QStringLiteral("Settings"));
        auto* field = w ? w->findChild<QLineEdit*>(name) : nullptr;
        return field ? field->text() : QString();
    });
}

} // namespace tracerUnusableDefaultsJourney

using namespace tracerUnusableDefaultsJourney;

// The shipped configuration with saved defaults of a minimum neurite length of 7.5 µm, a z voxel
// size of 0 and an empty attachment ratio: the Settings dialog offers 7.5, not the built-in 3,
// the built-in attachment ratio 1.3 and a z size above 0.
JOURNEY(tracer_saved_defaults_with_unusable_values_keep_their_other_values)
{
    const QString data = tracerFolder();
    check(QDir().mkpath(data), QStringLiteral("the tracer's folder made: ") + data);
    QFile shipped(QString::fromUtf8(QV_SOURCE_DIR) + QStringLiteral("/app/resources/QvNeuron/config"));
    check(shipped.open(QIODevice::ReadOnly), QStringLiteral("the shipped configuration read"));
    QByteArray config = shipped.readAll();
    check(!config.contains("[settings]"), QStringLiteral("the shipped configuration has no saved defaults"));
    config += "\n[settings]\nnml=7.5\nvsz=0\nnar=\n";
    QFile out(data + QStringLiteral("/config"));
    check(out.open(QIODevice::WriteOnly) && out.write(config) == config.size(), QStringLiteral("the configuration written"));
    out.close();

    const QString tracer = journeySteps::openStackInTheTracer(journeySteps::writeTracerLineStack(QStringLiteral("line.tif")));
    const QString used = onMain([] { return nsTracerPaths().folder; });
    step(QStringLiteral("the tracer's folder: ") + used);
    check(QDir(used) == QDir(data), QStringLiteral("the tracer read the configuration written here"));

    bringToFront(tracer);
    chooseMenu({QStringLiteral("Run"), QStringLiteral("Settings...")});
    waitWindow(QStringLiteral("Settings"));
    const QString minLength = settingsField(QStringLiteral("neurites/1022"));
    const QString ratio = settingsField(QStringLiteral("neurites/1021"));
    const QString zSize = settingsField(QStringLiteral("volume/1013"));
    step(QStringLiteral("minimum length offered: ") + minLength + QStringLiteral(", attachment ratio: ") + ratio +
         QStringLiteral(", z voxel size: ") + zSize);
    check(minLength == QStringLiteral("7.500"), QStringLiteral("the saved minimum length 7.5 offered"));
    check(ratio == QStringLiteral("1.300"), QStringLiteral("the built-in attachment ratio 1.3 offered"));
    bool ok = false;
    const double z = zSize.toDouble(&ok);
    check(ok && std::isfinite(z) && z > 0, QStringLiteral("a z voxel size above 0 offered"));
    click(QStringLiteral("Settings"), QStringLiteral("Cancel"));
    waitWindowGone(QStringLiteral("Settings"));
    quit();
}

} // namespace qvj_journeysTracerSavedDefaultsWithUnusableValues
