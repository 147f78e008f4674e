#pragma once
// The library's log written to a file of the test's own while the object lives (logging on or
// off as asked, each entry flushed); afterwards closed and off again, as the next test finds it.

#include "lib/QvNeuron/ns/src/std/nsfile.h"

#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

struct NsTestLog {
    QTemporaryDir dir;
    std::string path = dir.filePath(QStringLiteral("log")).toStdString();
    explicit NsTestLog(bool enabled = true)
    {
        ns_log_construct(enabled, true, 204800);
        (void)ns_log_open(path.c_str());
    }
    ~NsTestLog()
    {
        ns_log_close();
        ns_log_set_enabled(false);
    }
    NsTestLog(const NsTestLog&) = delete;
    NsTestLog& operator=(const NsTestLog&) = delete;
    // What the file holds now (empty when it was never written).
    std::string text() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
