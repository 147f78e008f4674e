#pragma once
// Keyed archives: the object graph that the Cocoa keyed archiver writes, as a binary
// property list ($archiver "NSKeyedArchiver", $version 100000, $top with "root", $objects
// with "$null" first and one class record per class). Preference files and records written
// here read on a Mac, and archives written on a Mac read here.
//
// Values map to QtCore types:
//   NSDictionary / NSMutableDictionary  <->  QVariantMap (keys are strings)
//   NSArray / NSMutableArray / NSSet    <->  QVariantList (a set reads as a list)
//   NSString / NSMutableString          <->  QString
//   NSData / NSMutableData              <->  QByteArray
//   NSNumber                            <->  bool, qint64, double
//   NSURL                               <->  QUrl
//   NSDate                              <->  QDateTime (UTC)
//   nil ($null)                         <->  an invalid QVariant
// An object of any other class reads as a QVariantMap of its keyed values plus the entries
// "$classname" (QString) and "$classes" (QStringList); such a map is written back as an
// object of that class, so what this program does not know passes through unchanged.

#include <QByteArray>
#include <QVariant>

#include <QVariantMap>

// The archive of the root object (top-level key "root"); empty when it cannot be archived.
QByteArray keyedArchive(const QVariant& root);

// Reads an archive's root object (top-level key "root", else its first top-level key).
// False (and *root left invalid) when the bytes are no binary property list, no keyed
// archive, or a damaged one (references out of range, loops, wrong shapes).
bool keyedUnarchive(const QByteArray& bytes, QVariant* root);

// The same with top-level keys of one's own, as an archiver that encodes several objects
// under names writes them (for example "textStorage").
QByteArray keyedArchiveTop(const QVariantMap& topLevel);
bool keyedUnarchiveTop(const QByteArray& bytes, QVariantMap* topLevel);

// Reads a plain property list (XML or binary, no keyed-archive object graph) as Qt values:
// dictionaries as QVariantMap, arrays as QVariantList, strings, integers, reals, booleans.
// False for bytes that are no property list, or a binary one libplist cannot read safely.
bool readPropertyList(const QByteArray& bytes, QVariant* root);

// The text of a libplist string node (a plist_t), read with its stored length; empty for a null
// node or one of another type. Every reader of property lists takes strings through this:
// libplist's own getter stops the program on a string that holds U+0000.
QString plistStringValue(void* node);
