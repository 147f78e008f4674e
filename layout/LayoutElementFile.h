#pragma once
// A file element puts a file on a page: a copy kept inside the layout package (or only a
// reference, an alias), or a picture handed over by another window and kept as "image.jpeg" or
// "image.pdf" in the package. Its record stores only the names of its file.
//
// The package folder is the layout's URL when that names an existing folder, else the layout's
// temporary folder (made on first need in the system's temporary directory).
// Web pages are loaded and web archives shown by the window layer's web engine; the model keeps
// their files.

#include "layout/LayoutElementImage.h"

#include <filesystem>
#include <functional>
#include <memory>

// The local path a URL names, and whether it names an existing folder.
std::filesystem::path layoutLocalPath(const QUrl& u);
bool layoutIsFolder(const QUrl& u);
// A name that stays inside a folder: not empty, ".", "..", and without separators or NUL.
bool isPlainPackageFileName(const QString& name);

class LayoutElementFile : public LayoutElementImage {
 public:
  static constexpr float kClassVersion = 2.1f;

  explicit LayoutElementFile(LayoutController* layout);
  // The image element's initialisation, storeAsJpeg, then storeInFilePackage.
  LayoutElementFile(LayoutController* layout, const LayoutPicture& image, const vec2<double>* loc,
                    const char* pageTitle, bool autoPositionElement, const QUrl& url, int64_t fpos,
                    const QString& dataID, bool asJpeg);
  // Removes the package file when deleteFileOnDeallocFlag is set.
  ~LayoutElementFile() override;

  // ---- fields ----
  int32_t compressionType() const { return compressionType_; }
  const QByteArray& wrapArchive() const { return wrapArchive_; }
  const QString& originalFilename() const { return originalFilename_; }
  void setOriginalFilename(const QString& n) { originalFilename_ = n; }
  const QString& filenameInPackage() const { return filenameInPackage_; }
  void setFilenameInPackage(const QString& n) { filenameInPackage_ = n; }
  bool fileHoldsImage() const { return fileHoldsImage_; }
  void setFileHoldsImage(bool on) { fileHoldsImage_ = on; }
  bool storeAsJpeg() const { return storeAsJpeg_; }
  void setStoreAsJpeg(bool on) { storeAsJpeg_ = on; }

  bool isAlias() const;
  // A web page is being loaded for the element.
  bool isLoadingWebPage() const { return loadingWebPage_; }
  bool isWebarchive() const;
  bool isNSImageFile();

  // ---- the package file ----
  // The package folder (see above); made when the layout has none yet. Empty when none can be had.
  QUrl packageFolder();
  // Folder + filenameInPackage (the folder itself for an empty name; none without name, and
  // none for a name that is not a plain name: a separator, ".." or ".").
  QUrl urlInFilePackage();
  // Records the name (its last component; "file" when that is no plain name), picks a free name in the package ("a 1.pdf", "notes 1") and answers
  // urlInFilePackage.
  QUrl adjustUrlInFilePackage(const QString& filename);
  // Writes the data as a new package file: 256 without data or when the write fails.
  statusT putDataToFilePackage(const QByteArray& data, const QString& filename);
  // Copies the file into the package under its own (unique) name: 256 without URL.
  statusT putFileToFilePackage(const QUrl& url);
  // Sets fileHoldsImage from whether the file reads as a picture; drops image and imageArchive then.
  void testHoldingImage(const QUrl& url);
  // image when present; none without package file; else the picture read from the file.
  LayoutPicture loadImageIfNecessary();
  // Writes the picture into the package (JPEG 0.7 or PDF) and drops it from memory.
  void storeInFilePackage();
  // Shows the given file or web page (copied into the package unless an alias); `done` runs when
  // the element is ready. A web page (http, https, html) is loaded by the web engine
  // (layoutWebHooks) and kept as a ".webarchive" file with the page's snapshot as picture, later
  // on the main thread; `done` gets false when it did not load or no engine is installed (and
  // for an element not held by a shared pointer, which the loading must keep alive).
  void putFile(const QUrl& url, bool asAlias, const std::function<void(bool ok)>& done);

  // Opens the referenced file (found where it lies or one folder below), else the package copy,
  // as a document of the program or by the desktop; a web page in the browser. Always true.
  bool handleDoubleClick() override;
  void releaseReconstructableImage() override;
  void saveWillStart() override;
  bool keepShapeInDrag() const override;
  bool exportToFileAvail() const override { return true; }
  statusT exportToFile(const QUrl& url) override;
  QString defaultExportPathExtension() const override;
  QString textForPlacard() const override;
  bool isPlacardItalic() const override { return isAlias(); }

  int flattenTag() const override { return kLayoutTagFile; }
  void flattenRest(FlattenData& out) override;
  statusT deflattenRest(LayoutRecordCursor& cursor, QString* textSink) override;
  // Reads a record of the older image element kind (tag 1510) and keeps its picture as a
  // package file.
  statusT deflattenRestForLayoutElementImage(LayoutRecordCursor& cursor, QString* textSink);
  // int32 n + the archive of urlInFilePackage.
  void flattenMoreForPasteboard(FlattenData& out) override;
  statusT deflatMoreForPasteboard(LayoutRecordCursor& cursor) override;
  void collectPackageFileNames(QStringList* names) const override;

 private:
  // The finishing step of putFile: the picture from the file (scaled to 400 on its longer side),
  // else the name's size; then `done`.
  void finishPutFile(const std::function<void(bool ok)>& done);
  statusT putWrapperArchiveToFilePackage(const QByteArray& wrapperArchive);

  int32_t compressionType_ = 0;
  QByteArray wrapArchive_;
  QString originalFilename_;
  QString filenameInPackage_;
  QUrl fileInPackage__;
  // The claim of the temporary folder `fileInPackage__` lies in (empty for a saved package).
  std::weak_ptr<const void> tempFolderClaim_;
  bool fileHoldsImage_ = false;
  bool storeAsJpeg_ = false;
  bool loadingWebPage_ = false;
};
