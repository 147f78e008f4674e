#pragma once
// A records window opened on a file as its opener opens it, for the A/D window tests.

#include "core/fileT.h"
#include "ephys/windows/view/AdMeta.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace adfix {

// A new records window (`m`) on the file `f`: the file scanned, the window made, the file set,
// the record at `fpos` chosen without overwriting the header, and the scan waited for. The test
// fails when the scan, the window or the choice fails.
inline void openMetaWindowAt(AdMeta*& m, fileT f, int64_t fpos)
{
    m = new AdMeta;
    ASSERT_EQ(0, m->scanDataFile(f));
    ASSERT_EQ(0, m->createWindow());
    m->setFile(f);
    m->fpos = fpos;
    m->header_overwritable = false;
    ASSERT_EQ(0, m->selectRecordAtPosition(1, 0, 0));
    m->waitForScan();
}

} // namespace adfix
