// File › Save as... of an A/D record window with its panel's "auto name" pressed, then another
// data file chosen to append to: the record's packets go into that file. The button moved the
// window's record onto the automatic name, a file that does not exist yet, and the append then
// looked for the packets in that file instead of the record's own and failed.
#include "tests/app/main/journey.h"
#include "tests/app/main/journeySteps.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>

using namespace journey;

namespace qvj_journeysAdSaveAsAutoNameAppend {

namespace adSaveAsAutoNameJourney {

const QString kPanel = QStringLiteral("Select (to append) or Input a file name");

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The name field of the open save panel.
QString panelName()
{
    return onMain([] {
        for (QWidget* w : windows(kPanel))
            if (auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                return edit->text();
        return QString();
    });
}

} // namespace adSaveAsAutoNameJourney

using namespace adSaveAsAutoNameJourney;

JOURNEY(ad_save_as_auto_name_then_an_existing_file_appends_the_record)
{
    journeySteps::startAndOpenToneRecord();
    // The file to append to: another data file of one record.
    const QString other = folder() + QStringLiteral("/other.DTA");
    const QString record = folder() + QStringLiteral("/tone.DTA");
    const QByteArray packet = fileBytes(record);
    check(packet.size() > 692 && QFile::copy(record, other), QStringLiteral("the second record file written"));
    // Typed as the program's A/D data files are (type 'qvAd', creator 'qvRn'), as one it saved.
    python(QStringLiteral("import os, sys\n"
                          "os.setxattr(sys.argv[1], 'user.com.apple.FinderInfo', b'qvAdqvRn' + bytes(24))\n"),
           {other});

    step(QStringLiteral("Save as..., auto name, then the other file chosen"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Save as...")});
    waitWindow(kPanel);
    // A user's clicks reach the panel once it is the active window.
    waitFor(QStringLiteral("the panel taking the clicks"), [] {
        return onMain([] {
            QWidget* w = window(kPanel);
            return w && w->isActiveWindow();
        });
    });
    click(kPanel, QStringLiteral("auto name"));
    // The day's first numbered name: year digit, month (1-9, O, N, D), day, then 01.
    const QDate today = QDate::currentDate();
    const QString automatic = QString::asprintf("%d%c%02d01.dta", today.year() % 10,
                                                "123456789OND"[today.month() - 1], today.day());
    waitFor(QStringLiteral("the panel showing the automatic name"), [automatic] { return panelName() == automatic; });
    answerSavePanel(other);
    const QString asked = answerAlert(QStringLiteral("Ok"));
    check(asked == QStringLiteral("Appending the data to an existing file."), QStringLiteral("the append question: ") + asked);
    // The record's packets offered with the shown one selected.
    waitWindow(QStringLiteral("Select packets"));
    click(QStringLiteral("Select packets"), QStringLiteral("OK"));
    waitWindowGone(QStringLiteral("Select packets"));

    // The other file now holds its own packet and then the record's, byte for byte.
    waitFor(QStringLiteral("the record appended to the other file"), [other, packet] {
        return QFile(other).size() == 2 * packet.size() && programIdle();
    });
    const QByteArray both = fileBytes(other);
    check(both.left(packet.size()) == packet, QStringLiteral("the other file's own packet unchanged"));
    check(both.mid(packet.size()) == packet, QStringLiteral("the appended packet is the record's"));
    check(!QFile::exists(QDir(folder()).filePath(automatic)), QStringLiteral("no file made under the automatic name"));
    check(fileBytes(record) == packet, QStringLiteral("the record's own file unchanged"));
    quit();
}

} // namespace qvj_journeysAdSaveAsAutoNameAppend
