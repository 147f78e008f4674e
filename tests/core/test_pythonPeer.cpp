// The tests' Python peer runs scripts in children of one long-lived Python: each run must give
// what a fresh /usr/bin/python3 gives (output, exit status, command line, input, working folder,
// environment) and see nothing of the runs before it.
#include "tests/support/pythonPeer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A fresh interpreter on the same command line, through the shell: the reference.
bool freshPython(const std::string& arguments, const std::string& input, std::string* output, int* status)
{
    char path[] = "/tmp/qvPeerReferenceXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, input.data(), input.size()) == ssize_t(input.size());
    ::close(fd);
    bool ran = false;
    if (written) {
        const std::string cmd = "/usr/bin/python3 " + arguments + " < '" + path + "'";
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t got;
            while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
                output->append(buf, got);
            const int w = pclose(p);
            ran = w != -1 && WIFEXITED(w);
            *status = ran ? WEXITSTATUS(w) : -1;
        }
    }
    std::remove(path);
    return ran;
}

}  // namespace

TEST(PythonPeer, EachRunGivesWhatAFreshInterpreterGives)
{
    struct Case {
        std::string arguments;
        std::string input;
    };
    const Case cases[] = {
        {"-c 'import sys; print(sys.argv, sys.stdin.read())' one 'two words' \"three\"", "the input"},
        {"-c 'import sys\nsys.exit(3)'", ""},
        {"-c 'import sys; sys.exit(\"a message\")'", ""},
        {"-c 'raise ValueError(7)'", ""},
        {"-c 'print(sorted(globals()), __name__, __builtins__)'", ""},
        {"- 'one arg'", "print(sorted(globals()), __file__, __name__)\n"},
        {"-c 'import sys; sys.stdout.buffer.write(bytes(range(256))); print(len(sys.stdin.buffer.read()))'",
         std::string(1000, 'x')},
        {"- first second", "import sys\nprint(sys.argv, sys.stdin.read())\n"},
        {"-c 'import atexit; atexit.register(print, \"at exit\"); print(\"before\")'", ""},
        {"-c 'import numpy as np, sys; print(np.arange(int(sys.argv[1])).sum())' 10", ""},
        {"-c 'print(1)' 2>/dev/null", ""},
    };
    for (const Case& c : cases) {
        std::string expected;
        int expectedStatus = -1;
        ASSERT_TRUE(freshPython(c.arguments, c.input, &expected, &expectedStatus)) << c.arguments;
        std::string got;
        const bool ok = runPython(c.arguments, c.input, &got);
        EXPECT_EQ(ok, expectedStatus == 0) << c.arguments;
        EXPECT_EQ(got, expected) << c.arguments;
    }
}

TEST(PythonPeer, AScriptFileRunsAsMainWithItsArguments)
{
    std::string out;
    ASSERT_TRUE(runPythonScript("import sys\nprint(__name__, sys.argv[1:], sys.path[0] == '/tmp', sys.stdin.read())\n",
                                "in", "x 'y z'", &out));
    EXPECT_EQ(out, "__main__ ['x', 'y z'] True in\n");
}

// What one run changes (a module's state, a global, the interpreter's modules) is gone in the next.
TEST(PythonPeer, ARunSeesNothingOfTheRunsBefore)
{
    std::string out;
    ASSERT_TRUE(runPython("-c 'import json, sys; json.leftOver = 1; sys.modules[\"made\"] = json; print(\"set\")'", "",
                          &out));
    EXPECT_EQ(out, "set\n");
    out.clear();
    ASSERT_TRUE(runPython("-c 'import json, sys; print(hasattr(json, \"leftOver\"), \"made\" in sys.modules, "
                          "\"leftOver\" in globals())'",
                          "", &out));
    EXPECT_EQ(out, "False False False\n");
}

// The working folder and the environment are the caller's at the time of each run.
TEST(PythonPeer, ARunTakesTheCallersFolderAndEnvironment)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ::setenv("QV_PYTHON_PEER_PROBE", "first", 1);
    std::string out;
    const bool ran = runPython("-c 'import os; print(os.getcwd(), os.environ[\"QV_PYTHON_PEER_PROBE\"])'", "", &out);
    ::setenv("QV_PYTHON_PEER_PROBE", "second", 1);
    const bool ranAgain = pypeer::run(QStringLiteral("import os\nprint(os.environ['QV_PYTHON_PEER_PROBE'])")) ==
                          QStringLiteral("second\n");
    ::unsetenv("QV_PYTHON_PEER_PROBE");
    QDir::setCurrent(before);
    ASSERT_TRUE(ran);
    EXPECT_EQ(out, QDir(dir.path()).canonicalPath().toStdString() + " first\n");
    EXPECT_TRUE(ranAgain);
}

TEST(PythonPeer, ErrorsAndMissingModulesAreReported)
{
    const QString failed = pypeer::run(QStringLiteral("import sys\nprint('out')\nraise KeyError('the key')"));
    EXPECT_TRUE(failed.startsWith(QStringLiteral("ERROR: Traceback"))) << failed.toStdString();
    EXPECT_TRUE(failed.contains(QStringLiteral("KeyError: 'the key'"))) << failed.toStdString();
    EXPECT_EQ(pypeer::run(QStringLiteral("import sys\nprint(sys.argv[1:])"), {QStringLiteral("a b"), QStringLiteral("c")}),
              QStringLiteral("['a b', 'c']\n"));
    EXPECT_TRUE(pypeer::hasModules(QStringLiteral("json, numpy")));
    EXPECT_FALSE(pypeer::hasModules(QStringLiteral("json, qv_no_such_module")));
    EXPECT_FALSE(pypeer::hasModules(QStringLiteral("qv_no_such_module")));
}
