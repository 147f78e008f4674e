#include "layout/LayoutElementText.h"

#include "layout/LayoutController.h"
#include "core/attributedTextArchive.h"
#include "core/pref.h"

#include <QStringList>

#include <algorithm>
#include <QVariantList>
#include <QVariantMap>

LayoutElementText::LayoutElementText(LayoutController* layout) : LayoutElement(layout) {}

LayoutElementText::LayoutElementText(LayoutController* layout, const QString& planeText,
                                     const QByteArray& attributedArchive, const vec2<double>& where,
                                     const vec2<double>* size)
    : LayoutElement(layout) {
  const rectT<double> frame(where.x, where.y, size ? size->x : 140.0, size ? size->y : 14.0);
  if (!planeText.isNull()) setPlainText(planeText);
  if (!attributedArchive.isEmpty()) setTextArchive(attributedArchive);
  if (textArchive_.isEmpty()) setPlainText(QString(""));
  if (attributedArchive.isEmpty()) {
    // A text given without its attributes is set in the font new texts take.
    QString name;
    double pointSize = 0;
    defaultFont(&name, &pointSize);
    setTextFont(name, pointSize);
  }
  editing_ = false;
  frameSw_ = Pref(QStringLiteral("layoutToolbartextFrame")).getBool(false);
  setDestRect(frame);
}

LayoutElementText::~LayoutElementText() = default;

bool LayoutElementText::hasTextView() const { return !storesTextView_ || layoutUnarchive(textArchive_).isValid(); }

void LayoutElementText::setEditing(bool on) {
  // A lab-notebook text past its grace period cannot be edited any more.
  // Nor can an old record's text view that could not be read.
  if (on && (gracePeriodForDizirezExpired() || !hasTextView())) return;
  editing_ = on;
}

void LayoutElementText::setSelected(bool selected) {
  LayoutElement::setSelected(selected);
  if (!selected) defocus();
}

void LayoutElementText::setFrameSw(bool on) {
  if (on != frameSw_) adoptTextStorage();
  frameSw_ = on;
}

int LayoutElementText::activeEdgeFlag() const { return editing_ ? 3 : LayoutElement::activeEdgeFlag(); }

void LayoutElementText::setTextArchive(const QByteArray& attributedArchive) {
  textArchive_ = attributedArchive;
  storesTextView_ = false;
  storedVersion_ = kClassVersion;
}

QString LayoutElementText::plainText() const {
  return layoutPlainTextOfArchiveObject(layoutUnarchive(textArchive_));
}

void LayoutElementText::setPlainText(const QString& text) { setTextArchive(layoutArchive(layoutAttributedStringObject(text))); }

namespace {

const QString kTextAttributes = QStringLiteral("NSAttributes");
const QString kTextFont = QStringLiteral("NSFont");

QVariantMap textFontObject(const QString& name, double size) {
  QVariantMap f;
  f.insert(QStringLiteral("$classname"), QStringLiteral("NSFont"));
  f.insert(QStringLiteral("$classes"), QStringList{QStringLiteral("NSFont"), QStringLiteral("NSObject")});
  f.insert(QStringLiteral("NSName"), name);
  f.insert(QStringLiteral("NSSize"), size);
  f.insert(QStringLiteral("NSfFlags"), 16);
  return f;
}

// Calls `edit` on every attribute dictionary of the archived attributed string (one for the
// whole text, or the list of distinct ones the runs index); false when the object is not one.
template <class Edit>
bool editTextAttributes(QVariantMap* root, Edit edit) {
  if (!root->contains(QStringLiteral("NSString"))) return false;
  const QVariant attributes = root->value(kTextAttributes);
  if (attributes.typeId() == QMetaType::QVariantList) {
    QVariantList list = attributes.toList();
    for (QVariant& a : list) {
      QVariantMap m = a.toMap();
      edit(m);
      a = m;
    }
    root->insert(kTextAttributes, list);
  } else {
    QVariantMap m = attributes.toMap();
    edit(m);
    root->insert(kTextAttributes, m);
  }
  return true;
}

}  // namespace

namespace {

// The first dictionary of the archived object, breadth first and a few levels down, that
// `wanted` (given the dictionary and its depth) takes; empty when none does.
template <class Wanted>
QVariantMap firstDictionary(const QVariant& root, Wanted wanted) {
  QVariantList level{root};
  for (int depth = 0; depth < 12 && !level.isEmpty(); ++depth) {
    QVariantList next;
    for (const QVariant& v : level) {
      if (v.typeId() == QMetaType::QVariantMap) {
        const QVariantMap m = v.toMap();
        if (wanted(m, depth)) return m;
        for (auto it = m.begin(); it != m.end(); ++it)
          if (!it.key().startsWith(QLatin1Char('$'))) next.append(it.value());
      } else if (v.typeId() == QMetaType::QVariantList) {
        next.append(v.toList());
      }
    }
    level = next;
  }
  return {};
}

// The attributed string of the archive: its root, or the text storage inside an archived text
// view. Empty when there is none.
QVariantMap attributedStringIn(const QVariant& root) {
  return firstDictionary(root, [](const QVariantMap& m, int depth) {
    return m.contains(QStringLiteral("NSString")) &&
           (depth == 0 || m.contains(kTextAttributes) || m.contains(QStringLiteral("NSAttributeInfo")));
  });
}

}  // namespace

RtfDocument LayoutElementText::richText() const {
  RtfDocument doc;
  if (!attributedTextFromArchiveObject(attributedStringIn(layoutUnarchive(textArchive_)), &doc)) {
    doc = RtfDocument();
    doc.appendText(plainText());
  }
  return doc;
}

namespace {

// The classes a new archive of the text is written with: the stored attributed string's own, or
// those of a new one for an archived text view.
QStringList archiveClassesFor(const QVariantMap& old, bool storesTextView) {
  QStringList classes = storesTextView ? QStringList() : old.value(QStringLiteral("$classes")).toStringList();
  if (classes.isEmpty())
    classes = layoutAttributedStringObject(QString()).toMap().value(QStringLiteral("$classes")).toStringList();
  return classes;
}

}  // namespace

bool LayoutElementText::setRichText(const RtfDocument& doc) {
  const QStringList classes =
      archiveClassesFor(attributedStringIn(layoutUnarchive(textArchive_)), storesTextView_);
  if (attributedTextArchiveObject(doc, classes) == attributedTextArchiveObject(richText(), classes)) return false;
  storeRichText(doc);
  return true;
}

void LayoutElementText::adoptTextStorage() {
  // An old record's archived text view has no frame word (up to 2.05) and no font runs the
  // element can change in place: a changed text is written as an attributed string instead.
  // Without a text view there is nothing to write in the current form.
  if (storesTextView_ && hasTextView()) storeRichText(richText());
}

void LayoutElementText::storeRichText(const RtfDocument& doc) {
  const QVariantMap old = attributedStringIn(layoutUnarchive(textArchive_));
  QVariantMap made = attributedTextArchiveObject(doc, archiveClassesFor(old, storesTextView_));

  // The stored dictionaries of the old text, by what an editor shows of them.
  QList<QPair<QVariantMap, QVariantMap>> stored;
  const QVariant oldAttributes = old.value(kTextAttributes);
  const QVariantList oldList = oldAttributes.typeId() == QMetaType::QVariantList ? oldAttributes.toList()
                               : oldAttributes.typeId() == QMetaType::QVariantMap ? QVariantList{oldAttributes}
                                                                                  : QVariantList();
  for (const QVariant& a : oldList) {
    const QVariantMap m = a.toMap();
    stored.append({canonicalTextAttributes(m), m});
  }
  auto keep = [&](const QVariant& fresh) -> QVariant {
    const QVariantMap f = fresh.toMap();
    for (const auto& s : stored)
      if (s.first == f) return s.second;
    return fresh;
  };
  const QVariant attributes = made.value(kTextAttributes);
  if (attributes.typeId() == QMetaType::QVariantList) {
    QVariantList list = attributes.toList();
    for (QVariant& a : list) a = keep(a);
    made.insert(kTextAttributes, list);
  } else if (attributes.typeId() == QMetaType::QVariantMap) {
    made.insert(kTextAttributes, keep(attributes));
  } else if (!made.contains(kTextAttributes)) {
    made.insert(kTextAttributes, QVariantMap());  // an empty text
  }
  setTextArchive(layoutArchive(made));
}

bool LayoutElementText::textFont(QString* name, double* size) const {
  if (storesTextView_) return false;
  const QVariantMap root = layoutUnarchive(textArchive_).toMap();
  const QVariant attributes = root.value(kTextAttributes);
  const QVariantMap first = attributes.typeId() == QMetaType::QVariantList
                                ? (attributes.toList().isEmpty() ? QVariantMap() : attributes.toList().front().toMap())
                                : attributes.toMap();
  const QVariantMap font = first.value(kTextFont).toMap();
  const QString n = font.value(QStringLiteral("NSName")).toString();
  const double s = font.value(QStringLiteral("NSSize")).toDouble();
  if (n.isEmpty() || !(s > 0)) return false;
  *name = n;
  *size = s;
  return true;
}

void LayoutElementText::setTextFont(const QString& name, double size) {
  if (name.isEmpty() || !(size > 0)) return;
  adoptTextStorage();
  QVariantMap root = layoutUnarchive(textArchive_).toMap();
  if (editTextAttributes(&root, [&](QVariantMap& a) { a.insert(kTextFont, textFontObject(name, size)); }))
    setTextArchive(layoutArchive(root));
}

void LayoutElementText::changeFontSize(double delta) {
  if (delta == 0) return;
  adoptTextStorage();
  QVariantMap root = layoutUnarchive(textArchive_).toMap();
  const bool edited = editTextAttributes(&root, [&](QVariantMap& a) {
    if (!a.contains(kTextFont)) return;
    QVariantMap font = a.value(kTextFont).toMap();
    font.insert(QStringLiteral("NSSize"), std::max(1.0, font.value(QStringLiteral("NSSize")).toDouble() + delta));
    a.insert(kTextFont, font);
  });
  if (edited) setTextArchive(layoutArchive(root));
}

void LayoutElementText::defaultFont(QString* name, double* size) {
  Pref pref(QStringLiteral("LayoutElementTextDefaultFont"));
  const QVariantMap stored = pref.value().toMap();
  *name = stored.value(QStringLiteral("NSName")).toString();
  *size = stored.value(QStringLiteral("NSSize")).toDouble();
  if (!name->isEmpty() && *size > 0) return;
  *name = QStringLiteral("Helvetica");
  *size = 10.0;
  pref.setValue(QVariantMap{{QStringLiteral("NSName"), *name}, {QStringLiteral("NSSize"), *size}});
}

void LayoutElementText::flattenRest(FlattenData& out) {
  // A text read from an old record keeps its archived text view and is written back in that
  // form, so a reader of either kind finds what it expects.
  const float version = storesTextView_ ? storedVersion_ : kClassVersion;
  out.addFloat32(version);
  out.addArchive(textArchive_, false);
  if (double(version) > 2.05) out.addInt32(frameSw_ ? 1 : 0);
}

statusT LayoutElementText::deflattenRest(LayoutRecordCursor& cursor, QString* textSink) {
  const float V = cursor.readFloat32();
  const double v = double(V);
  textArchive_ = deflatArchive(cursor, false);
  storesTextView_ = !(v > 2.9);
  storedVersion_ = storesTextView_ ? V : kClassVersion;
  if (textSink) *textSink += plainText() + QLatin1Char(' ');
  frameSw_ = v > 2.05 ? cursor.readInt32() != 0 : false;
  return 0;
}

QVariant layoutAttributedStringObject(const QString& text) {
  QVariantMap m;
  m.insert(QStringLiteral("$classname"), QStringLiteral("NSMutableAttributedString"));
  m.insert(QStringLiteral("$classes"), QStringList{QStringLiteral("NSMutableAttributedString"),
                                                    QStringLiteral("NSAttributedString"), QStringLiteral("NSObject")});
  m.insert(QStringLiteral("NSString"), text);
  m.insert(QStringLiteral("NSAttributes"), QVariantMap());
  return m;
}

namespace {

// The string of a dictionary's "NSString" (a plain or a mutable string), or null.
QString archivedStringOf(const QVariantMap& m) {
  const QVariant s = m.value(QStringLiteral("NSString"));
  if (s.typeId() == QMetaType::QString) return s.toString();
  if (s.typeId() == QMetaType::QVariantMap) {
    const QVariant inner = s.toMap().value(QStringLiteral("NS.string"));
    if (inner.typeId() == QMetaType::QString) return inner.toString();
  }
  return QString();
}

// Breadth first: the attributed string's own "NSString" lies nearer the root than any string
// inside its attributes; a text view holds its text storage a few levels down.
QString findString(const QVariant& root) {
  return archivedStringOf(firstDictionary(root, [](const QVariantMap& m, int) { return !archivedStringOf(m).isNull(); }));
}

}  // namespace

QString layoutPlainTextOfArchiveObject(const QVariant& object) {
  if (object.typeId() == QMetaType::QString) return object.toString();
  return findString(object);
}
