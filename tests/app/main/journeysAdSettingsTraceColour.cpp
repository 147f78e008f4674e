// A/D Option › "misc settings...": the colour taken in the colour picker of channel 1's well is the
// colour the open A/D window draws its trace in once the settings are accepted; a colour taken in
// the picker as it was offered stays the colour it was, to the last of its 16 bits; and the picker
// stands above the dialog on a desktop's window manager.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include "ephys/windows/AdWindowSettings.h"

#include <QApplication>
#include <QColor>
#include <QColorDialog>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

using namespace journey;

namespace qvj_journeysAdSettingsTraceColour {

namespace adSettingsTraceColourJourney {

const QString kSettingsDialog = QStringLiteral("A/D settings");

bool traceBlue(const QColor& c) { return c.blue() > 150 && c.red() < 80 && c.green() < 80; }

struct TraceInk {
    int red = -1, blue = -1;
};

// The red and the blue pixels of the ramp's drawn sweep (main thread); -1 each before it shows.
TraceInk rampTraceInk()
{
    TraceInk ink;
    const QImage picture = journeySteps::adSweepPicture(QStringLiteral("ramp"));
    if (picture.isNull())
        return ink;
    ink.red = ink.blue = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            ink.red += journeySteps::isTraceRed(c);
            ink.blue += traceBlue(c);
        }
    return ink;
}

// A/D Option › "misc settings..." from the window in front, its dialog waited for, and the colour
// well with the tag clicked.
void clickSettingsColourWell(int tag)
{
    chooseMenu({QStringLiteral("A/D Option"), QStringLiteral("misc settings...")});
    waitDialogTakesInput(kSettingsDialog);
    click(kSettingsDialog, tag);
}

// OK in the open colour picker, then OK in the settings dialog, each waited for to close.
void acceptPickerAndSettings()
{
    journeySteps::acceptTheColourPicker();

    waitDialogTakesInput(kSettingsDialog);
    click(kSettingsDialog, QStringLiteral("OK"));
    waitWindowGone(kSettingsDialog);
}

} // namespace adSettingsTraceColourJourney

using namespace adSettingsTraceColourJourney;

JOURNEY(ad_settings_picked_colour_redraws_the_open_trace)
{
    journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    TraceInk before;
    waitFor(QStringLiteral("the ramp drawn in channel 1's red"), [&before] {
        before = onMain(rampTraceInk);
        return before.red > 50;
    });
    check(before.blue == 0, QStringLiteral("no blue in the sweep before (%1 pixels)").arg(before.blue));

    clickSettingsColourWell(4); // channel 1's colour well

    // Channel 1 is ffff/0a00/0a00 until a user changes it.
    const QColor offered = journeySteps::colourPickerOffers();
    check(offered.red() == 255 && offered.green() == qRound(0x0a00 / 257.0) && offered.blue() == qRound(0x0a00 / 257.0),
          QStringLiteral("the picker offers channel 1's colour (%1)").arg(offered.name()));
    // The user's choice in the picker: pure blue.
    runOnMain([] { journeySteps::shownColourPicker()->setCurrentColor(QColor(0, 0, 255)); });
    acceptPickerAndSettings();

    const RGB16 stored = onMain([] { return adWindowSettings().channelColors[0]; });
    check(stored.red == 0 && stored.green == 0 && stored.blue == 0xffff,
          QStringLiteral("channel 1's colour is %1/%2/%3").arg(stored.red, 0, 16).arg(stored.green, 0, 16).arg(stored.blue, 0, 16));
    TraceInk after;
    waitFor(QStringLiteral("the ramp drawn anew in blue"), [&after] {
        after = onMain(rampTraceInk);
        return after.blue > 50 && after.red == 0;
    });
    step(QStringLiteral("%1 blue pixels, none red (%2 red before)").arg(after.blue).arg(before.red));
    quit();
}

// Channel 2's colour 0c63/56b7/7684 is offered to the picker, which holds 8 bits a component;
// taken unchanged it comes back as it was.
JOURNEY(ad_settings_colour_taken_as_offered_stays_as_it_was)
{
    journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    clickSettingsColourWell(5); // channel 2's colour well

    const QColor offered = journeySteps::colourPickerOffers();
    check(offered.red() == qRound(0x0c63 / 257.0) && offered.green() == qRound(0x56b7 / 257.0) &&
              offered.blue() == qRound(0x7684 / 257.0),
          QStringLiteral("the picker offers channel 2's colour (%1)").arg(offered.name()));
    acceptPickerAndSettings();
    const RGB16 stored = onMain([] { return adWindowSettings().channelColors[1]; });
    check(stored.red == 0x0c63 && stored.green == 0x56b7 && stored.blue == 0x7684,
          QStringLiteral("channel 2's colour is %1/%2/%3").arg(stored.red, 0, 16).arg(stored.green, 0, 16).arg(stored.blue, 0, 16));
    quit();
}

// Under a window manager the picker stands above the settings dialog it was asked from (the
// dialog keeps its modal level between its turns; a picker of no window was stacked beneath it,
// its lower corner hidden).
// needs: xvfb 1600x1000
JOURNEY(ad_settings_colour_picker_stands_above_its_dialog)
{
    journeySteps::startWindowManager();
    journeySteps::startAndOpenRampRecord();
    bringToFront(QStringLiteral("ramp"));
    clickSettingsColourWell(4); // channel 1's colour well
    waitFor(QStringLiteral("the colour picker open"),
            [] { return onMain([] { return journeySteps::shownColourPicker() != nullptr; }); });
    const QString settingsId = QString::number(onMain([] { return window(kSettingsDialog)->winId(); }), 16);
    const QString pickerId = QString::number(onMain([] { return journeySteps::shownColourPicker()->winId(); }), 16);
    // The window manager's stacking, bottom first: "... window id # 0x400006, 0x400022, ...".
    QString stacking;
    waitFor(QStringLiteral("the picker stacked above the A/D settings"), [&] {
        stacking = run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")});
        QStringList ids;
        for (const QString& part : stacking.section(QLatin1Char('#'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            ids << part.trimmed().remove(QStringLiteral("0x"));
        const qsizetype settingsAt = ids.indexOf(settingsId), pickerAt = ids.indexOf(pickerId);
        return settingsAt >= 0 && pickerAt > settingsAt;
    });
    step(stacking.trimmed());
    const QString pickerTitle = onMain([] { return journeySteps::shownColourPicker()->windowTitle(); });
    click(pickerTitle, QStringLiteral("Cancel"));
    waitFor(QStringLiteral("the colour picker closed"),
            [] { return onMain([] { return journeySteps::shownColourPicker() == nullptr; }); });
    waitDialogTakesInput(kSettingsDialog);
    click(kSettingsDialog, QStringLiteral("Cancel"));
    waitWindowGone(kSettingsDialog);
    quit();
}

} // namespace qvj_journeysAdSettingsTraceColour
