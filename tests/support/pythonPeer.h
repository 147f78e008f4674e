#pragma once
// Runs Debian's Python (/usr/bin/python3, which has numpy and scipy) on a script with bytes on
// its standard input, for tests that compare with a reference computed there. The peer modules
// (numpy, scipy, stfio, neo, igor …) are in scripts/debian-packages.txt, so a missing one fails.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pypeer_server {

// A test process runs Python hundreds of times, and each run imported numpy, scipy and the rest
// anew: over half of some tests' processor time under the sanitizers. So one Python stays up for
// the test process, imports once what each script imports, and forks a fresh child for every
// run: the child takes the script's command line, standard input, output and error files, working
// folder and environment, runs it as `python3` would (as __main__; a SystemExit's status, or 1
// after a traceback) and exits, so no run sees another's state. The server writes nothing on its
// own output; a run it cannot take (another option than -c, - or a script) answers -1 and is run
// the plain way.
inline const char* const kServerSource = R"PY(
import atexit, builtins, json, os, re, shlex, struct, sys, threading, traceback, types, warnings
requests, replies = os.dup(0), os.dup(1)
null = os.open(os.devnull, os.O_RDONLY)
os.dup2(null, 0)
os.close(null)
os.dup2(2, 1)
imported = set()
IMPORT = re.compile(r"(?:^|;)[ \t]*(?:import\s+([\w.]+(?:\s+as\s+\w+)?(?:\s*,\s*[\w.]+(?:\s+as\s+\w+)?)*)|from\s+([\w.]+)\s+import)", re.M)
def preimport(code):
    names = []
    for m in IMPORT.finditer(code):
        if m.group(1):
            names += [part.split()[0] for part in m.group(1).split(",")]
        else:
            names.append(m.group(2))
    for name in names:
        if name in imported or name.startswith("."):
            continue
        imported.add(name)
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                __import__(name)
        except BaseException:
            pass
def readexact(n):
    data = b""
    while len(data) < n:
        part = os.read(requests, n - len(data))
        if not part:
            sys.exit(0)
        data += part
    return data
def run(argv, code, path):
    main = types.ModuleType("__main__")
    main.__dict__["__builtins__"] = builtins
    main.__dict__["__annotations__"] = {}
    sys.modules["__main__"] = main
    sys.argv = argv
    if path is None and argv[0] == "-c":
        sys.path[0] = ""
        name = "<string>"
    else:
        sys.path[0] = "" if path is None else os.path.dirname(os.path.abspath(path))
        name = "<stdin>" if path is None else path
        main.__dict__["__file__"] = name
        main.__dict__["__cached__"] = None
    exec(compile(code, name, "exec"), main.__dict__)
def child(request, argv, code, path):
    os.close(requests)
    os.close(replies)
    for fd, name, flags in ((0, "stdin", os.O_RDONLY), (1, "stdout", os.O_WRONLY | os.O_TRUNC), (2, "stderr", os.O_WRONLY | os.O_TRUNC)):
        if request.get(name):
            f = os.open(request[name], flags)
            os.dup2(f, fd)
            os.close(f)
    os.chdir(request["cwd"])
    os.environ.clear()
    os.environ.update(request["env"])
    atexit._clear()
    status = 0
    try:
        run(argv, code, path)
    except SystemExit as e:
        if e.code is None:
            status = 0
        elif isinstance(e.code, int):
            status = e.code
        else:
            print(e.code, file=sys.stderr)
            status = 1
    except BaseException:
        kind, value, tb = sys.exc_info()
        # The traceback starts at the script, as python3's own does.
        for _ in range(2):
            tb = tb.tb_next if tb is not None and tb.tb_next is not None else tb
        traceback.print_exception(kind, value, tb)
        status = 1
    try:
        threading._shutdown()
        atexit._run_exitfuncs()
        sys.stdout.flush()
        sys.stderr.flush()
    except BaseException:
        traceback.print_exc()
        status = status or 120
    os._exit(status & 0xff)
while True:
    request = json.loads(readexact(struct.unpack("<I", readexact(4))[0]))
    argv = request["argv"] if "argv" in request else shlex.split(request["line"])
    code = path = None
    if len(argv) >= 2 and argv[0] == "-c":
        code, argv = argv[1], ["-c"] + argv[2:]
    elif argv and argv[0] == "-" and request.get("stdin"):
        with open(request["stdin"], "rb") as f:
            code = f.read().decode()
        request["stdin"] = os.devnull
    elif argv and not argv[0].startswith("-"):
        path = argv[0]
        try:
            with open(path, "rb") as f:
                code = f.read().decode()
        except OSError:
            code = None
    if code is None:
        os.write(replies, struct.pack("<i", -1))
        continue
    preimport(code)
    sys.stdout.flush()
    sys.stderr.flush()
    pid = os.fork()
    if pid == 0:
        child(request, argv, code, path)
    _, status = os.waitpid(pid, 0)
    os.write(replies, struct.pack("<i", os.waitstatus_to_exitcode(status) if os.WIFEXITED(status) else 256))
)PY";

// Quotes `text` as a JSON string.
inline std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// True when the shell would read `line` as plain words (quotes and backslashes only): no
// variable, substitution, pattern, redirection or operator, which the server does not take.
inline bool plainWords(const std::string& line)
{
    char quote = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else if (c == '$' || c == '`' || c == '\\' || c == '!')
                return false;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '\\') {
            ++i;
        } else if (std::strchr("|&;<>()$`*?[]~#{}!\n", c)) {
            return false;
        }
    }
    return quote == 0;
}

struct Server {
    std::mutex lock;
    pid_t pid = -1;
    int requests = -1;
    int replies = -1;
    bool broken = false;

    ~Server()
    {
        if (requests >= 0)
            ::close(requests);
        if (replies >= 0)
            ::close(replies);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }

    bool start()
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return false;
        if (::pipe2(out, O_CLOEXEC) != 0) {
            ::close(in[0]);
            ::close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        char python[] = "/usr/bin/python3";
        char option[] = "-c";
        std::string source = kServerSource;
        char* argv[] = {python, option, source.data(), nullptr};
        const bool spawned = posix_spawn(&pid, python, &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        if (!spawned) {
            pid = -1;
            ::close(in[1]);
            ::close(out[0]);
            return false;
        }
        requests = in[1];
        replies = out[0];
        return true;
    }

    // The exit status of the run, -1 when the server cannot take it (then nothing ran).
    int run(const std::string& request)
    {
        const std::lock_guard<std::mutex> held(lock);
        if (broken || (pid < 0 && !start())) {
            broken = true;
            return -1;
        }
        const uint32_t n = uint32_t(request.size());
        std::string message(reinterpret_cast<const char*>(&n), 4);
        message += request;
        // A server that died leaves the pipe without a reader: the write fails instead of
        // stopping the test process.
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, &old);
        size_t at = 0;
        while (at < message.size()) {
            const ssize_t put = ::write(requests, message.data() + at, message.size() - at);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            at += size_t(put);
        }
        ::sigaction(SIGPIPE, &old, nullptr);
        int32_t status = 0;
        size_t got = 0;
        while (at == message.size() && got < 4) {
            const ssize_t r = ::read(replies, reinterpret_cast<char*>(&status) + got, 4 - got);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            got += size_t(r);
        }
        if (got < 4) {
            broken = true;
            return -1;
        }
        return status;
    }
};

inline Server& server()
{
    static Server s;
    return s;
}

// The request for a run: the command line (`line` read as the shell reads plain words, or
// `argv`), the files for standard input, output and error (empty: /dev/null, the file, or the
// test's own error output), the working folder and the environment.
inline std::string request(const std::string& line, const std::vector<std::string>& argv, const std::string& in,
                           const std::string& out, const std::string& err)
{
    std::string r = "{";
    if (argv.empty()) {
        r += "\"line\":" + jsonString(line);
    } else {
        r += "\"argv\":[";
        for (size_t i = 0; i < argv.size(); ++i)
            r += (i ? "," : "") + jsonString(argv[i]);
        r += "]";
    }
    r += ",\"stdin\":" + jsonString(in.empty() ? std::string("/dev/null") : in);
    r += ",\"stdout\":" + jsonString(out);
    if (!err.empty())
        r += ",\"stderr\":" + jsonString(err);
    char cwd[4096];
    r += ",\"cwd\":" + jsonString(::getcwd(cwd, sizeof cwd) ? cwd : "/");
    r += ",\"env\":{";
    bool first = true;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq)
            continue;
        r += (first ? "" : ",") + jsonString(std::string(*e, size_t(eq - *e))) + ":" + jsonString(eq + 1);
        first = false;
    }
    return r + "}}";
}

// Reads and removes the file at `path`.
inline std::string takeFile(const char* path)
{
    std::string data;
    if (FILE* f = std::fopen(path, "rb")) {
        char buf[65536];
        size_t got;
        while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
            data.append(buf, got);
        std::fclose(f);
    }
    std::remove(path);
    return data;
}

} // namespace pypeer_server

// `arguments` follow the interpreter on its command line (fixed text of the test, quoted by
// the caller). True when Python ran and exited with 0; `output` then holds what it printed.
inline bool runPython(const std::string& arguments, const std::string& input, std::string* output)
{
    char path[] = "/tmp/qvPythonInputXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, input.data(), input.size()) == ssize_t(input.size());
    ::close(fd);
    bool ok = false;
    if (written && pypeer_server::plainWords(arguments)) {
        char outPath[] = "/tmp/qvPythonOutputXXXXXX";
        const int outFd = mkstemp(outPath);
        if (outFd >= 0) {
            ::close(outFd);
            const int status =
                pypeer_server::server().run(pypeer_server::request(arguments, {}, path, outPath, {}));
            const std::string out = pypeer_server::takeFile(outPath);
            if (status >= 0) {
                std::remove(path);
                output->append(out);
                return status == 0;
            }
        }
    }
    if (written) {
        const std::string cmd = "/usr/bin/python3 " + arguments + " < '" + path + "'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[65536];
            size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
                output->append(buf, got);
            ok = pclose(p) == 0;
        }
    }
    std::remove(path);
    return ok;
}
// Runs the Python source `script` (written to a private temporary file) with `arguments` after
// it and `input` on its standard input; as runPython.
inline bool runPythonScript(const char* script, const std::string& input, const std::string& arguments,
                            std::string* output)
{
    char path[] = "/tmp/qvPythonScriptXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const size_t n = std::char_traits<char>::length(script);
    const bool written = ::write(fd, script, n) == ssize_t(n);
    ::close(fd);
    const bool ran = written && runPython(std::string(path) + " " + arguments, input, output);
    std::remove(path);
    return ran;
}

namespace pypeer {

// True when every module of the comma-separated list imports. A list found once is not asked of
// Python again in the same process: the tests of a file ask for the same modules before each test.
inline bool hasModules(const QString& modules)
{
    static std::mutex lock;
    static std::set<QString> found;
    {
        const std::lock_guard<std::mutex> held(lock);
        if (found.count(modules))
            return true;
    }
    bool imported = false;
    char outPath[] = "/tmp/qvPythonOutputXXXXXX";
    const int outFd = mkstemp(outPath);
    int status = -1;
    if (outFd >= 0) {
        ::close(outFd);
        status = pypeer_server::server().run(
            pypeer_server::request({}, {"-c", "import " + modules.toStdString()}, {}, outPath, "/dev/null"));
        std::remove(outPath);
    }
    if (status >= 0) {
        imported = status == 0;
    } else {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import ") + modules});
        imported = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    if (imported) {
        const std::lock_guard<std::mutex> held(lock);
        found.insert(modules);
    }
    return imported;
}

// Runs the script with the arguments (sys.argv[1:]); standard output, or the error output with
// "ERROR: " in front when the script failed.
inline QString run(const QString& script, const QStringList& args = {})
{
    const QString code = QStringLiteral("import warnings\nwarnings.simplefilter('ignore')\n") + script;
    {
        std::vector<std::string> argv{"-c", code.toStdString()};
        for (const QString& a : args)
            argv.push_back(a.toStdString());
        char outPath[] = "/tmp/qvPythonOutputXXXXXX";
        char errPath[] = "/tmp/qvPythonErrorXXXXXX";
        const int outFd = mkstemp(outPath);
        const int errFd = outFd >= 0 ? mkstemp(errPath) : -1;
        if (errFd >= 0) {
            ::close(outFd);
            ::close(errFd);
            const int status = pypeer_server::server().run(pypeer_server::request({}, argv, {}, outPath, errPath));
            const std::string out = pypeer_server::takeFile(outPath);
            const std::string err = pypeer_server::takeFile(errPath);
            if (status == 0)
                return QString::fromStdString(out);
            if (status > 0)
                return QStringLiteral("ERROR: ") + QString::fromStdString(err);
        } else if (outFd >= 0) {
            ::close(outFd);
            std::remove(outPath);
        }
    }
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral("-c"), QStringLiteral("import warnings\nwarnings.simplefilter('ignore')\n") + script} +
                args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("ERROR: time-out");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("ERROR: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace pypeer

// Fails the running test when a peer module is missing: the test command installs every peer.
#define QV_REQUIRE_PYTHON_MODULES(modules)                                                       \
    do {                                                                                          \
        if (!pypeer::hasModules(QStringLiteral(modules)))                                          \
            GTEST_FAIL() << "Debian python modules missing (see scripts/debian-packages.txt): " << modules; \
    } while (0)
