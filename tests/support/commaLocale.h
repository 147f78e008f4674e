#pragma once
// A locale whose decimal separator is a comma (German), for the tests that check a number is read
// or written with a point whatever the desktop's locale. It is made with localedef in a folder of
// the test's own, so it does not depend on which locales the machine has generated (localedef's
// sources come with the locales package, in the project's package list); LOCPATH points the C
// library at that folder while the object lives, and LC_NUMERIC and LOCPATH are as they were
// afterwards.
#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace testlocale {

class CommaLocale {
public:
    CommaLocale()
    {
        const char* previous = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = previous ? previous : "C";
        oldPath_ = qgetenv("LOCPATH");
        const QString made = dir_.filePath(QStringLiteral("de_DE.UTF-8"));
        if (!dir_.isValid()
            || QProcess::execute(QStringLiteral("localedef"),
                                 {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"),
                                  QStringLiteral("UTF-8"), made}) < 0
            || !QFile::exists(made))
            return;
        qputenv("LOCPATH", dir_.path().toUtf8());
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            return;
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 0.5);
        active_ = std::strcmp(probe, "0,5") == 0;
    }
    ~CommaLocale()
    {
        std::setlocale(LC_NUMERIC, saved_.c_str());
        if (oldPath_.isNull())
            qunsetenv("LOCPATH");
        else
            qputenv("LOCPATH", oldPath_);
    }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    // Whether the comma locale is in force: a number printed now shows "0,5".
    bool active() const { return active_; }

private:
    QTemporaryDir dir_;
    std::string saved_;
    QByteArray oldPath_;
    bool active_ = false;
};

} // namespace testlocale
