// A preference file opened from File › Open whose contents cannot be read: the program takes
// nothing from it and leaves the file and its folder as they were (no copy of it beside it).
#include "tests/app/main/journey.h"

#include <QDir>
#include <QFile>
#include <QStringList>

using namespace journey;

namespace qvj_journeysPreferenceFileOpenedDamaged {

namespace damagedPreferenceJourney {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    check(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size(), QStringLiteral("written: ") + path);
}

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace damagedPreferenceJourney

// "colleague.qvpref" (a property list cut short) opened, then "note.txt" from a second
// File › Open: once the note's window is there the first open is over (the main thread does one
// at a time), and the folder holds the two files only, the preference file byte for byte as
// written.
JOURNEY(a_damaged_preference_file_opened_is_left_as_it_is)
{
    using namespace damagedPreferenceJourney;
    const QString files = folder() + QStringLiteral("/files");
    check(QDir().mkpath(files), QStringLiteral("the files' folder"));
    const QString pref = files + QStringLiteral("/colleague.qvpref");
    const QByteArray damaged("bplist00\xd4\x01\x02\x03\x04\x05\x06", 15);
    writeBytes(pref, damaged);
    const QString txt = files + QStringLiteral("/note.txt");
    writeBytes(txt, "cells at 20 C\n");

    start();
    waitWindow(QStringLiteral("Log"));
    waitWindowGone(QStringLiteral("About Qorvane"));
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({pref});
    chooseMenu({QStringLiteral("File"), QStringLiteral("Open")});
    answerOpenPanel({txt});
    waitWindow(QStringLiteral("note.txt"));

    const QStringList there = QDir(files).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    check(there == (QStringList{QStringLiteral("colleague.qvpref"), QStringLiteral("note.txt")}),
          QStringLiteral("only the two files in their folder: ") + there.join(QStringLiteral(", ")));
    check(readBytes(pref) == damaged, QStringLiteral("the preference file is as it was written"));
    quit();
}

} // namespace qvj_journeysPreferenceFileOpenedDamaged
