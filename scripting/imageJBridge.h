#pragma once
// ImageJ and Fiji macros run as child processes.
//
// ImageJ here is Debian's: the Java launcher "java" (found on the PATH) started with the
// package's ij.jar, directly and without a shell, so no text of a macro, argument or path can
// change the command. Its folder of plug-ins and macros ("-ijpath") is the user's own ImageJ
// folder, "~/.imagej", the one Debian's "imagej" starts with, so plug-ins installed for one serve
// the other.
//
// A macro is written to a file of its own (a unique name in this user's private temporary
// folder), run with "-batch" or "-macro" and the file, followed by the quit line so that ImageJ
// ends with the macro, and the file is removed when the run is over. The caller waits, but never
// without end: a run has a time limit, and cancel() (from any thread) or the wait hook ends it.
//
// Status codes: 0 once ImageJ has run the macro and ended (what the macro did inside ImageJ is
// not checked: a macro reports through the files it writes); 266 when ImageJ is missing or
// cannot be started, with the text stored; 256 when the macro file cannot be written; 268 when
// the time limit ran out; 257 when the run was cancelled. ImageJ is stopped in the last two cases.
//
// Fiji is the launcher named by the setting "FijiLauncherPath" when that names a program, else
// "fiji" or "ImageJ-linux64" on the PATH, else the "ImageJ-linux64" of a "Fiji.app" unpacked in
// the home folder or in /opt. Without one every Fiji call answers 266.

#include "core/qvStatus.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace imagej {

// Where ImageJ is: the Java launcher and ij.jar. Either is empty when it is missing.
struct Installation {
    QString java;
    QString jar;
    bool usable() const;
};

// The Java launcher on the PATH and Debian's "/usr/share/java/ij.jar" (each only when present).
Installation findInstallation();
// The user's ImageJ folder: "<home>/.imagej".
QString defaultUserFolder();

// "run(\"Quit\");\n": appended to every macro.
QString quitLine();
// A text as an ImageJ macro string literal, quotes included: backslashes and double quotes
// escaped, line breaks as \n, so a path or a name cannot end the string or add a statement.
QString macroString(const QString& text);

class ImageJController {
public:
    static constexpr int kDefaultTimeLimitMs = 30 * 60 * 1000;

    // This computer's ImageJ and the user's ImageJ folder.
    ImageJController();
    ImageJController(Installation installation, QString userFolder);
    ImageJController(const ImageJController&) = delete;
    ImageJController& operator=(const ImageJController&) = delete;

    const Installation& installation() const { return install_; }
    const QString& userFolder() const { return userFolder_; }

    // The start of every command line after the launcher: "-jar", ij.jar, "-ijpath", the user's
    // ImageJ folder.
    QStringList shellScriptHeader() const;

    // The longest a run may take, in milliseconds (at least 1).
    void setTimeLimit(int milliseconds);
    int timeLimit() const { return timeLimitMs_; }
    // Called on the waiting thread about every 50 ms while ImageJ runs (a window can keep its
    // progress and its Cancel button alive there); false cancels the run.
    void setWaitHook(std::function<bool()> keepWaiting) { waitHook_ = std::move(keepWaiting); }
    // The wait hook every controller made afterwards starts with (the program's start-up installs
    // one that keeps the windows drawn and lets Command-period cancel); empty: none.
    static void setDefaultWaitHook(std::function<bool()> keepWaiting);
    static std::function<bool()> defaultWaitHook();

    // Runs the macro (its text, the quit line added) with "-batch" (asBatch) or "-macro"; a
    // non-empty argument follows the macro file as one more process argument (getArgument() in
    // the macro). Blocks until ImageJ has ended; see the status codes above.
    statusT runMacro(const QString& macro, const QString& argument, bool asBatch);
    statusT runMacro(const QString& macro, const QString& argument = QString()) { return runMacro(macro, argument, false); }
    statusT runBatch(const QString& macro, const QString& argument = QString()) { return runMacro(macro, argument, true); }

    // Runs one menu command ("-run" and the command as one argument); the output is read to its
    // end and dropped. The same status codes, without 256.
    statusT doCommand(const QString& command);

    // Makes sure the plug-in `name` from the source file `source` is installed and compiled in
    // the user's ImageJ folder, as "plugins/<name>/<name>_.java": an equal installed copy whose
    // class file is newer is left alone; an equal copy without a newer class file is compiled; a
    // different or missing copy is replaced, then compiled (through ImageJ's "Compile and Run...").
    // 0, or the status of the copy (256) or of the compile run.
    statusT installPluginIfNot(const QString& name, const QString& source);

    // Ends the present run, if any, from any thread; the run answers 257.
    void cancel() { cancelled_.store(true); }
    // True while ImageJ runs.
    bool isRunning() const { return running_.load(); }

private:
    statusT runImageJ(const QStringList& arguments);

    Installation install_;
    QString userFolder_;
    int timeLimitMs_ = kDefaultTimeLimitMs;
    std::function<bool()> waitHook_;
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> running_{false};
};

// The Fiji launcher as described above; empty when there is none.
QString findFiji();
// The setting that names the Fiji launcher.
inline constexpr const char* kFijiLauncherPref = "FijiLauncherPath";

// Fiji started directly (no shell), its output read to the end, with the same time limit, wait
// hook and cancel as ImageJ's runs, and the same status codes; without a launcher both calls
// store "Fiji is not available on this computer." and answer 266.
class FijiController {
public:
    // This computer's Fiji, looked for once here and then kept.
    FijiController();
    explicit FijiController(QString launcher);
    FijiController(const FijiController&) = delete;
    FijiController& operator=(const FijiController&) = delete;

    // The program every run starts (empty when there is no Fiji).
    const QString& shellScriptHeader() const { return launcher_; }

    // Runs Fiji with "--headless" and the argument; `output` gets what it printed (UTF-8),
    // empty when it could not run.
    statusT runHeadless(const QString& argument, QString* output);
    // Writes the macro to a file of its own and runs Fiji with the option (when not empty, as
    // one argument) and that file; the output is read and dropped, and the file removed.
    statusT runWithMacro(const QString& macro, const QString& option);

    void cancel() { cancelled_.store(true); }

private:
    statusT runFiji(const QStringList& arguments, QByteArray* output);

    QString launcher_;
    const int timeLimitMs_ = ImageJController::kDefaultTimeLimitMs;
    // The one the program's start-up installs for every run (ImageJ's default).
    const std::function<bool()> waitHook_;
    std::atomic<bool> cancelled_{false};
};

} // namespace imagej
