#pragma once
// TMPDIR pointed at a folder for the life of the object: a new folder of its own, or the one
// given. Tests run in parallel processes, and files a program keeps in the temporary folder
// (such as R's "Rdat") must not be shared between them.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class PrivateTmpDir {
public:
    PrivateTmpDir() : saved_(qgetenv("TMPDIR")) { qputenv("TMPDIR", dir_.path().toUtf8()); }
    explicit PrivateTmpDir(const QString& path) : saved_(qgetenv("TMPDIR")) { qputenv("TMPDIR", path.toUtf8()); }
    PrivateTmpDir(const PrivateTmpDir&) = delete;
    PrivateTmpDir& operator=(const PrivateTmpDir&) = delete;
    ~PrivateTmpDir()
    {
        if (saved_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", saved_);
    }

private:
    QTemporaryDir dir_;
    QByteArray saved_;
};
