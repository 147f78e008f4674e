#pragma once
// An image element shows a picture and remembers its source: the data file, the packet
// position of the record shown and its data ID. Stored records of this class (tag 1510) are
// read back as file elements (LayoutElementFile), which read this class part first.

#include "layout/LayoutElement.h"

#include <QUrl>

class LayoutElementImage : public LayoutElement {
 public:
  static constexpr float kClassVersion = 3.3f;

  explicit LayoutElementImage(LayoutController* layout);
  // The base initialisation, the picture, its placement (at `loc` scaled by 0.37, or chosen by
  // the layout's automatic placement with the page title), autoPosition and the source.
  LayoutElementImage(LayoutController* layout, const LayoutPicture& image, const vec2<double>* loc,
                     const char* pageTitle, bool autoPositionElement, const QUrl& url, int64_t fpos,
                     const QString& dataID);
  ~LayoutElementImage() override;

  const LayoutPicture& image() const { return image_; }
  void setImage(const LayoutPicture& p) { image_ = p; }
  const QUrl& url() const { return url_; }
  void setUrl(const QUrl& u) { url_ = u; }
  int64_t fpos() const { return fpos_; }
  void setFpos(int64_t p) { fpos_ = p; }
  const QString& dataID() const { return dataID_; }
  void setDataID(const QString& id) { dataID_ = id; }
  // The picture item exactly as last written or read (empty = none): an unchanged picture is
  // written back from it byte for byte.
  const QByteArray& imageArchive() const { return imageArchive_; }
  void setImageArchive(const QByteArray& a) { imageArchive_ = a; }
  // Last path component of url.
  QString filename() const;

  // Makes the picture from QuickDraw PICT data (kept as bytes; the view decodes what it can).
  void setWithPict(const QByteArray& pict, double size);

  int flattenTag() const override { return kLayoutTagImage; }
  void flattenRest(FlattenData& out) override;
  statusT deflattenRest(LayoutRecordCursor& cursor, QString* textSink) override;
  // "%@ [%@]" of the file name and the data ID; the file name alone; none without url.
  QString textForPlacard() const override;
  // Reopens the source: the file named like url's last component in url's folder or one level
  // of its subfolders, opened as a document at fpos with additionalData as options. False
  // without url or when no such file is found.
  bool handleDoubleClick() override;
  // The source file where it lies, else under its name one folder below (a data folder moved
  // with its files); empty when not found or not a local file.
  static QUrl findReferencedFile(const QUrl& url);

  // The stored relative path (from the document's location) and bookmark last read.
  const QString& storedRelativePath() const { return relativePath_; }

 protected:
  // Places the element at creation (see the constructor).
  void placeAtCreation(const vec2<double>* loc, const char* pageTitle);

  LayoutPicture image_;
  QByteArray imageArchive_;
  QUrl url_;
  int64_t fpos_ = 0;
  QString dataID_;
  QString relativePath_;
};

// The keyed-archive object of a picture (an image object holding the picture's bytes and size)
// and back. A picture archived by another program is found by its first data member.
QVariant layoutPictureToArchiveObject(const LayoutPicture& picture);
LayoutPicture layoutPictureFromArchiveObject(const QVariant& object);
// The relative path from the document location `base` (a package folder or a file) to `target`;
// empty when either is not a local file.
QString layoutRelativePath(const QUrl& base, const QUrl& target);
