#pragma once
// fileT: the program's file reference.
//
// A value object that names one file or folder in one of three forms, converted only
// when asked: a URL; the file-system reference of an existing item (`isFrefValid`); or the
// reference of the parent folder plus a name (`isParentRefAndFnameValid`), which is how a
// file that does not exist yet is named before it is created. The forms are looked at in
// that order. While a data fork is open, `refnum` holds its number; copies never share it
// and the destructor does not close it (the owner closes it first).
//
// Status codes: 0 success, 256 empty reference or missing form, 266 with a stored message,
// 257 Command-period, 260 short read, 263 short write, -108 out of memory, and the file
// system's (Mac) error numbers.

#include "platform/files/fileManager.h"
#include "core/qvStatus.h"
#include "core/sprintfNS.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>

class cstring;
template <class T> class heapT;

class fileT {
 public:
  QUrl url;                               // empty when the reference is held in the other forms
  FSIORefNum refnum = 0;                  // the open fork, 0 when none is open
  bool isFrefValid = false;               // `fref` names an existing item
  bool isParentRefAndFnameValid = false;  // `parentRef` and `fname` are set
  FSRef fref;                             // the item itself
  FSRef parentRef;                        // the folder that holds (or will hold) it
  QString fname;                          // null when unset

  fileT() = default;
  explicit fileT(const QUrl& u);
  // An empty reference `set` from the other (never its open fork).
  fileT(const fileT& other);
  fileT& operator=(const fileT& other);
  virtual ~fileT();

  // Clears every form (not the fork number).
  void reset();
  // Resets and holds the URL. 0.
  statusT setURL(const QUrl& u);
  // Copies one form of the other: its URL, else its file reference, else parent and name.
  void set(const fileT& other);
  // Resets and holds the item a classic alias record points to, resolved relative to
  // `relativeTo`'s folder when given (when the recorded path no longer exists). The file
  // system's status: paramErr for a record that cannot be read, fnfErr when no item is found.
  statusT resolveAlias(const QByteArray& alias, fileT* relativeTo);
  // Resets and holds the item that bookmark data names: the path a Mac bookmark holds, or a
  // path written by this program (relative to `relativeTo`'s folder unless absolute). When
  // nothing is there, a file of the same name in `relativeTo`'s folder or up to three folder
  // levels below it. paramErr when the data names no path, fnfErr when no item is found.
  statusT resolveBookmark(const QByteArray& bookmark, fileT* relativeTo);

  // ---- conversion between forms ----
  // Makes `url` from the other forms when it is missing; nothing changes when it cannot.
  void setupURL();
  // Makes the file reference (see the .cpp for the rules). 0, 256, or 266 with
  // "Directory \"...\" does not exist." when the folder of a URL is missing.
  statusT setupFSRef();
  // The folder's reference into `out`. 0 when nothing is known (then `out` is untouched).
  statusT getParentDir(FSRef* out);

  // ---- names and paths ----
  QString fileName();
  QString nameWOext();
  statusT setName(const QString& name);
  statusT setName(const char* name);
  template <class... A>
  statusT setNamef(const char* format, const A&... args) {
    char buf[1024];
    if (!format) return setName(static_cast<const char*>(nullptr));
    if (qvfmt::formatToBuffer(buf, sizeof buf, format, args...) < 0) buf[0] = 0;
    return setName(static_cast<const char*>(buf));
  }
  // Makes the current reference the folder and `name` the file inside it.
  statusT setFilenameToDirectory(const QString& name);
  // Replaces the extension (null or empty removes it).
  statusT setPathExtension(const char* extension);
  // The extension: with a URL that of its last path component (none for a name that starts
  // with its only dot or ends in a dot); without one the text after the last "." of the name.
  // "" when there is none.
  QString pathExtension();
  // Changes the decimal number that ends `name` (the digits just before its extension) by
  // `step` and writes it back with the same number of digits ("%0*ld") when `keepWidth`, else
  // plainly ("%ld"); the extension stays. 256, with the name unchanged, when the name does not
  // end in digits (or in more digits than a number holds).
  static statusT incrementNameNumber(QString& name, long step, bool keepWidth);
  // The same on this reference's name, keeping the digit width: the reference then names that
  // file in the same folder. 256 when the name ends in no number.
  statusT incrementNameNumber(long step);
  // True when the full path (URL) or the name ends with `suffix`. An empty reference: true.
  bool isFnameEnd(const char* suffix, bool ignoreCase);
  // The path as text: with ':' the names of the path's folders and the item joined by ':'
  // (empty when the item does not exist), else the POSIX path. 0.
  statusT getFullPath(cstring* out, char separator);
  // Creation and modification dates in whole seconds since 1904-01-01 00:00 UTC; 0 when the
  // item has no dates (it does not exist, or the reference is empty).
  uint64_t getCreationTime();
  uint64_t getLastModificationTime();

  // ---- existence and creation ----
  bool isExist();
  // Creates the file with the four-character codes (0 leaves a code unchanged).
  statusT create(uint32_t creator, uint32_t type);
  // Creates the folder named by the reference; `out` (may be null) becomes a copy.
  statusT createFolder(fileT* out);
  statusT deleteFile();

  // ---- data fork ----
  // Opens the data fork for reading into `refnum`.
  statusT open();
  // Opens the data fork for reading and writing into `refnum`, keeping its contents.
  statusT openForUpdate();
  // Opens the data fork for writing into `refnum` and cuts it to length 0.
  statusT openDataFork();
  // Closes the open fork, if any; `refnum` becomes 0. The status of the close.
  statusT close();
  // Writes at the open fork's position in pieces (forkIO.h).
  statusT write(int64_t count, const void* buffer);
  // Formats printf-style (at most 99,999 bytes) and writes the text. A null format writes nothing.
  template <class... A>
  statusT writef(const char* format, const A&... args) {
    if (!format) return 0;
    char* buf = formatBuffer();
    long long n = qvfmt::formatToBuffer(buf, kWritefBuffer, format, args...);
    if (n < 0) return 256;
    return write(n, buf);
  }
  // The file's size in bytes: from the file system's attributes when the reference holds a
  // URL, else the open fork's size; -1 when it cannot be read (no such file, a folder, no fork).
  int64_t dataForkSize();
  // Reads `count` bytes at the open fork's position into `out` (text bytes, then a NUL).
  statusT readStr(int64_t count, cstring* out);
  // Opens, reads the whole data fork into `buf` (sized to the file's length) and closes it.
  statusT readEntireFile(heapT<unsigned char>* buf);

  // True when both name the same item.
  bool operator==(fileT& other);

  static constexpr size_t kWritefBuffer = 100000;

 private:
  static char* formatBuffer();
  // The local path of the URL (empty when the URL is not a file URL).
  QString urlPath() const;
};
