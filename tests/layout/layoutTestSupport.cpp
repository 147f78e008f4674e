#include "tests/layout/layoutTestSupport.h"

namespace layouttest {

rectT<double> RecordingView::frame() const { return frame_; }

statusT RecordingView::exportPDF(const QUrl& url) {
  pdfs.push_back(url);
  return 0;
}

void LayoutTest::SetUp() {
  ApplicationObject::shared().setDelegate(&delegate);
  setLayoutClock([this] { return now; });
  ASSERT_TRUE(dir.isValid());
  // Unsaved layouts number their folders in the temporary folder; tests running side by side
  // each get one of their own, so that no test sees another's numbers.
  savedTmp = qgetenv("TMPDIR");
  ASSERT_TRUE(QDir(dir.path()).mkpath("tmp"));
  qputenv("TMPDIR", dir.filePath("tmp").toUtf8());
}

void LayoutTest::TearDown() {
  qvDrainMainQueue();
  setLayoutClock(nullptr);
  ApplicationObject::shared().setDelegate(nullptr);
  if (savedTmp.isNull())
    qunsetenv("TMPDIR");
  else
    qputenv("TMPDIR", savedTmp);
}

}  // namespace layouttest
