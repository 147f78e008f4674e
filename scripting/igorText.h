#pragma once
// Hand-overs to Igor Pro as Igor Text files. Igor Pro has no Linux version, so what the program
// would send it — waves and command lines — is collected per export (one hand-over) and written
// as one ".itx" file: a WAVES/BEGIN/END block per wave and an "X " line per command, in the
// order they were sent. Igor Pro runs the file when it is opened (File › Load Waves, or a
// double-click). Pictures handed over with the commands are written beside the file.
//
// The files go into one folder, asked for once and kept in the preferences ("igorTextFolder";
// default "Qorvane Igor" in the user's documents). Every file is written aside and renamed into
// place without replacing a file already there; the Log names each file.

#include "core/qvStatus.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One wave: the Igor number type (2 float32, 4 float64, 8 int8, 16 int16, 32 int32, with 64 for
// unsigned; 0 for a text wave), up to four dimensions (rows, columns, layers, chunks; 0 = unused)
// and the points in Igor's order (rows fastest, then columns, layers, chunks).
struct IgorTextWave {
    QString name;  // made a legal Igor name when the wave is added
    int32_t numberType = 2;
    int64_t dims[4] = {0, 0, 0, 0};
    std::vector<unsigned char> data;  // point values, element size × points bytes
    QStringList text;                 // the points of a text wave
    QString dataUnits, xUnits, yUnits;
    double xDelta = 1.0, xOffset = 0.0, yDelta = 1.0, yOffset = 0.0;
    bool fullScaleValid = false;
    double fullScaleBottom = 0.0, fullScaleTop = 1.0;
    bool overwrite = true;

    // rows × columns × layers × chunks (unused dimensions count 1); 0 when rows is 0.
    int64_t pointCount() const;
    // Bytes per point of the number type; 0 for a text wave or an unknown type.
    int elementSize() const;
    // Sets a 1-D numeric wave from `points` values at `values` (element size × points bytes).
    void setNumeric(int32_t type, int64_t points, const void* values);
};

// The Igor Text of one hand-over: the waves and commands in the order they came.
class IgorTextHandOver {
public:
    explicit IgorTextHandOver(QString title = QString());

    const QString& title() const { return title_; }
    bool isEmpty() const { return items_.empty() && pictures_.empty(); }

    // Adds a wave block: 0; 256 when the data's size does not match the dimensions and type.
    statusT addWave(IgorTextWave wave);
    // Adds a command as Igor Pro receives it. A Redimension that only reshapes a wave of this
    // hand-over or makes its integers unsigned changes the wave's block instead (its values are
    // written as they were sent); one that starts a line of several commands does so too, the
    // commands after it staying a line. An AppendToLayout before any command of the hand-over made a
    // layout becomes "Layout /C=1" with the same arguments. Line breaks outside string literals start a new
    // command line; inside a string they become the \r and \n escapes, so that no text of a
    // command can turn into a line of another kind.
    void addCommand(const QString& command);
    // A picture written beside the file as "<name>.pdf" (name made safe for a file name, a number
    // added when taken); the answer is that file name. A command that names it in double quotes
    // ("\"<file name>\"") is pointed at the file written, as Igor's colon-separated path.
    QString addPicture(const QString& name, const QByteArray& pdf);

    // The file's text ("IGOR" line, then the blocks and lines).
    std::string text() const;

    // Writes the file (and its pictures) into `folder`: "<title>.itx", " 2", " 3"... added to the
    // name while one exists. 0 and the file's path in `path`; the file layer's status otherwise
    // (nothing left behind).
    statusT writeInto(const QString& folder, QString* path) const;
    // The same at exactly `path` (replaced when it exists, only once everything is written),
    // the pictures under free names in its folder.
    statusT writeAt(const QString& path) const;

    // The pictures, by the file names they are written under.
    struct Picture {
        QString fileName;
        QByteArray bytes;
    };
    const std::vector<Picture>& pictures() const { return pictures_; }

private:
    // writeInto and writeAt: the pictures into `folder`, then the text under a free name made
    // of the title or, when `exactPath` is given, at that path.
    statusT writeFiles(const QString& folder, const QString& exactPath, QString* path) const;
    struct Item {
        bool isWave = false;
        IgorTextWave wave;
        std::vector<std::string> lines;  // X lines of a command
    };
    // Folds a reshape or sign change of a wave of this hand-over into its block; true when done.
    bool foldRedimension(const QString& command);
    QString title_;
    bool madeLayout_ = false;
    std::vector<Item> items_;
    std::vector<Picture> pictures_;
};

// Appends one wave's WAVES/BEGIN/END block and its scaling X line.
void appendIgorTextWave(std::string* out, const IgorTextWave& wave);
// The command split into X-line bodies (see addCommand).
std::vector<std::string> igorTextCommandLines(const QString& command);
// A text made safe as a file name: separators, control characters and characters other shells
// or file systems treat specially become "_", leading dots and blanks are dropped, at most 120
// characters; "Igor export" when nothing is left.
QString igorTextSafeFileName(const QString& name);

// ---- the current hand-over ----
//
// Every wave and command sent to Igor Pro goes into the current hand-over. An export opens one
// with IgorHandOverScope for its whole run; the outermost scope writes the file when it ends.
// Anything sent outside a scope is gathered into one hand-over written when the main loop next
// runs (or at once, when there is no main loop).

class IgorHandOverScope {
public:
    explicit IgorHandOverScope(const QString& title);
    // A script's hand-over, which names its file: when this is the outermost scope, the Igor
    // Text is written at exactly `path` (an existing file replaced) with its pictures beside it,
    // and no folder is asked for.
    IgorHandOverScope(const QString& title, const QString& path);
    ~IgorHandOverScope();
    IgorHandOverScope(const IgorHandOverScope&) = delete;
    IgorHandOverScope& operator=(const IgorHandOverScope&) = delete;

    // Ends the scope now (the file is written when it is the outermost one): 0 and the file's
    // path in `path` (empty when nothing was handed over), else the status of the write.
    statusT finish(QString* path = nullptr);
    // Ends the scope after an export that answered `status`: that status when it is not 0, else
    // the write's.
    statusT end(statusT status)
    {
        const statusT written = finish();
        return status != 0 ? status : written;
    }

private:
    bool open_ = true;
};

// Adds to the current hand-over (opening the gathered one outside a scope). The command road
// of the Igor bridge, the wave transfers and the picture transfers end here.
statusT igorTextCommand(const QString& command);
statusT igorTextWave(IgorTextWave wave);
// The picture's file name (beside the .itx) for a picture handed over as PDF bytes.
QString igorTextPicture(const QString& name, const QByteArray& pdf);

// Writes the gathered hand-over (the one outside any scope) now; 0 when there was none.
statusT igorTextFlush(QString* path = nullptr);

// The folder of the files: the preference "igorTextFolder" when set; otherwise the asker is
// shown once (with the default folder suggested) and its answer kept; without an asker the
// default folder is used and kept. The folder is made when missing. 0; 257 when the asker was
// cancelled; 256 when the folder cannot be made.
statusT igorTextFolder(QString* folder);
QString igorTextDefaultFolder();  // "<documents>/Qorvane Igor"

// The folder asker (a folder chooser, installed by the application at start-up): the suggested
// folder in, the chosen one out (empty for cancel).
void setIgorTextFolderAsker(std::function<QString(const QString& suggested)> asker);
// The Log line of each written file (installed by the application at start-up).
void setIgorTextLogger(std::function<void(const QString& line)> logger);
// The Log line for a written file.
QString igorTextLogLine(const QString& path);

// Whether the last hand-over write failed: its status (0 when it succeeded or none ran).
statusT igorTextLastWriteStatus();
