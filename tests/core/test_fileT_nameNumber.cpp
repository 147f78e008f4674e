// Trailing numbers of file names and the path extension of references.

#include <gtest/gtest.h>

#include "core/fileT.h"
#include "tests/core/fileTestSupport.h"

namespace {

struct NumberCase {
  const char* name;
  long step;
  bool keepWidth;
  statusT status;
  const char* after;
};

}  // namespace

TEST(FileTNameNumber, StepsTheNumberBeforeTheExtension) {
  const NumberCase cases[] = {
      {"cell_007.tif", 1, true, 0, "cell_008.tif"},
      {"cell_007.tif", -1, true, 0, "cell_006.tif"},
      {"cell_009.tif", 1, true, 0, "cell_010.tif"},
      {"cell_099.tif", 1, true, 0, "cell_100.tif"},
      {"cell_999.tif", 1, true, 0, "cell_1000.tif"},  // the width is a minimum
      {"cell_007.tif", 1, false, 0, "cell_8.tif"},
      {"cell_010.tif", -1, false, 0, "cell_9.tif"},
      {"img12", 3, true, 0, "img15"},                   // no extension
      {"run1.2.tif", 1, true, 0, "run1.3.tif"},         // only the last extension is kept aside
      {"007.tif", 1, true, 0, "008.tif"},               // the whole stem is the number
      {"cell.tif", 1, true, 256, "cell.tif"},           // no trailing number
      {"cell7a.tif", 1, true, 256, "cell7a.tif"},       // digits not at the end of the stem
      {"cell_12.TIF", -2, true, 0, "cell_10.TIF"},
      {"", 1, true, 256, ""},
      {"n1234567890123456789.tif", 1, true, 256, "n1234567890123456789.tif"},  // more than a long holds
      {"cell\u0661.tif", 1, true, 256, "cell\u0661.tif"},  // only the ASCII digits make a number
  };
  for (const NumberCase& c : cases) {
    QString name = QString::fromUtf8(c.name);
    EXPECT_EQ(c.status, fileT::incrementNameNumber(name, c.step, c.keepWidth)) << c.name;
    EXPECT_EQ(QString::fromUtf8(c.after), name) << c.name;
  }
}

TEST(FileTNameNumber, AReferenceMovesToItsNeighbourInTheSameFolder) {
  FileTestFolder folder;
  fileT f(folder.url("cell_007.tif"));
  EXPECT_EQ(0, f.incrementNameNumber(1));
  EXPECT_EQ(QString("cell_008.tif"), f.fileName());
  f.setupURL();
  EXPECT_EQ(QString::fromStdString(folder.file("cell_008.tif")), f.url.toLocalFile());

  fileT plain(folder.url("cell.tif"));
  EXPECT_EQ(256, plain.incrementNameNumber(1));
  EXPECT_EQ(QString("cell.tif"), plain.fileName());

  fileT empty;
  EXPECT_EQ(256, empty.incrementNameNumber(1));
}

TEST(FileTNameNumber, PathExtensionOfURLsAndNames) {
  FileTestFolder folder;
  struct Case {
    const char* name;
    const char* extension;
  } const byUrl[] = {
      {"image.tif", "tif"}, {"IMAGE.TIF", "TIF"}, {"a.tar.gz", "gz"}, {"noext", ""},
      {".qvpref", ""},      {"trailing.", ""},    {"cell.lse.xml", "xml"},
  };
  for (const Case& c : byUrl) {
    fileT f(folder.url(c.name));
    EXPECT_EQ(QString(c.extension), f.pathExtension()) << c.name;
  }
  // Without a URL: the text after the last dot of the stored name.
  FSRef parent;
  ASSERT_EQ(noErr, FSPathMakeRef(folder.path(), &parent, nullptr));
  for (const Case& c : {Case{"run.dta", "dta"}, Case{"noext", ""}, Case{".qvpref", "qvpref"}}) {
    fileT f;
    f.parentRef = parent;
    f.fname = QString(c.name);
    f.isParentRefAndFnameValid = true;
    EXPECT_EQ(QString(c.extension), f.pathExtension()) << c.name;
  }
  fileT empty;
  EXPECT_EQ(QString(""), empty.pathExtension());
}
