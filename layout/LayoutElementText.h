#pragma once
// A text element: a block of rich text on a page. The model keeps the text as the keyed archive
// of its attributed string (what the record stores), so text written by any program passes
// through unchanged; the view builds its text view from it and hands back a new archive when
// the text is edited. Plain text is available for placards, searches and new elements.

#include "layout/LayoutElement.h"

#include "core/rtfCodec.h"

#include <QByteArray>

class LayoutElementText : public LayoutElement {
 public:
  static constexpr float kClassVersion = 3.0f;
  // The font name stored texts give the system font by (the oldest layouts' texts use it).
  static constexpr const char* kSystemFontName = ".AppleSystemUIFont";

  explicit LayoutElementText(LayoutController* layout);
  // The frame is `where` with the size, or 140 x 14; the plain text (when not null) or the
  // attributed archive (when not empty) becomes the text; frameSw from "layoutToolbartextFrame".
  LayoutElementText(LayoutController* layout, const QString& planeText, const QByteArray& attributedArchive,
                    const vec2<double>& where, const vec2<double>* size);
  ~LayoutElementText() override;

  bool frameSw() const { return frameSw_; }
  // A changed frame of a text read from an old record makes it an attributed string (the
  // old records up to 2.05 have no frame word).
  void setFrameSw(bool on);
  bool isEditing() const { return editing_; }
  void setEditing(bool on);

  // The stored archive: an attributed string (class version above 2.9) or, from old records,
  // a whole text view (see storesTextView). Empty when there is no text.
  const QByteArray& textArchive() const { return textArchive_; }
  bool storesTextView() const { return storesTextView_; }
  // False for an old record whose archived text view is missing or cannot be read: such an
  // element has no text and no frame to show, and nothing can be typed into it.
  bool hasTextView() const;
  // The stored text as it is, in either form, for undo: put back, it is written as it was read.
  struct StoredText {
    QByteArray archive;
    bool storesTextView = false;
    float version = kClassVersion;
  };
  StoredText storedText() const { return {textArchive_, storesTextView_, storedVersion_}; }
  void setStoredText(const StoredText& stored) {
    textArchive_ = stored.archive;
    storesTextView_ = stored.storesTextView;
    storedVersion_ = stored.version;
  }
  // Takes a new attributed-string archive (from the view after an edit).
  void setTextArchive(const QByteArray& attributedArchive);
  // The text without attributes (found in either archive form).
  QString plainText() const;
  // Replaces the text by plain text with no attributes.
  void setPlainText(const QString& text);

  // The text with every run's font, size, colours and style (plain text in the default font
  // for an old archived text view).
  RtfDocument richText() const;
  // Takes an edited text. Runs whose format the edit left as it was keep their stored
  // attributes exactly (what the rich-text model does not show included); a text that comes
  // back as it was leaves the archive untouched. False when nothing changed.
  bool setRichText(const RtfDocument& doc);

  // The text's font: the first run's name ("Helvetica-Bold") and size in points; false when the
  // text names none (it is drawn in the default font) or is an old archived text view.
  bool textFont(QString* name, double* size) const;
  // The whole text in that font (every run; other attributes stay). Nothing for a size not
  // above 0.
  void setTextFont(const QString& name, double size);
  // Every run that names a font gets its size plus `delta` points (never below 1). Both make a
  // text read from an old record (an archived text view) an attributed string first.
  void changeFontSize(double delta);

  // The font of new texts ("LayoutElementTextDefaultFont": the font chosen last); when none was
  // chosen yet, the user font (Helvetica) at 10 points, which is kept as the chosen one.
  static void defaultFont(QString* name, double* size);

  int flattenTag() const override { return kLayoutTagText; }
  void flattenRest(FlattenData& out) override;
  statusT deflattenRest(LayoutRecordCursor& cursor, QString* textSink) override;
  bool rotationAvail() const override { return false; }
  bool keepShapeInDrag() const override { return false; }
  int activeEdgeFlag() const override;
  uint32_t addSelectionFlag(uint32_t flags) const override { return LayoutElement::addSelectionFlag(flags) | 16u; }
  // "textFrameSwitch": the frame on when the value is non-zero; "fontSizeStepper": every font
  // run's size changed by the value (the stepper is relative).
  void toolbarAction(const QString& identifier, const QVariant& value) override {
    if (identifier == QLatin1String("textFrameSwitch")) setFrameSw(value.toInt() != 0);
    if (identifier == QLatin1String("fontSizeStepper")) changeFontSize(value.toDouble());
  }
  // Editing ends when the element is deselected.
  void setSelected(bool selected) override;
  void defocus() override { setEditing(false); }

 private:
  // The text as an attributed string whatever form it was read in; nothing for one already so.
  void adoptTextStorage();
  // Stores the text, keeping the stored attributes of runs whose format is unchanged.
  void storeRichText(const RtfDocument& doc);

  QByteArray textArchive_;
  bool storesTextView_ = false;
  float storedVersion_ = kClassVersion;
  bool frameSw_ = false;
  bool editing_ = false;
};

// The keyed-archive object of an attributed string holding plain text, and the plain text of
// an archived attributed string or text view.
QVariant layoutAttributedStringObject(const QString& text);
QString layoutPlainTextOfArchiveObject(const QVariant& object);
