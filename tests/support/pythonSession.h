#pragma once
// A Python peer that a benchmark keeps running beside it, so that ours and the peer are timed in
// turn, on the same core and beside the same work on the machine's other cores, instead of the
// peer once at another moment (pythonPeerTimes.h).

#include <csignal>
#include <cstdio>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The peer, started with /usr/bin/python3 (the default python3 may lack Debian's modules):
// each line written to it is answered by one "name value" line.
class PythonSession {
public:
    PythonSession(const std::string& script, const std::vector<std::string>& arguments)
    {
        std::signal(SIGPIPE, SIG_IGN);   // a peer that died answers nothing instead
        int in[2], out[2];
        if (pipe(in) != 0)
            return;
        if (pipe(out) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        std::vector<std::string> words{"/usr/bin/python3", script};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        if (pid_ < 0) {
            close(in[1]);
            close(out[0]);
            return;
        }
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    ~PythonSession()
    {
        if (to_)
            std::fclose(to_);   // the peer ends at the end of its input
        if (from_)
            std::fclose(from_);
        if (pid_ > 0)
            waitpid(pid_, nullptr, 0);
    }
    PythonSession(const PythonSession&) = delete;
    PythonSession& operator=(const PythonSession&) = delete;

    // The value the peer answers to `line`; NaN when it gives none.
    double ask(const char* line)
    {
        double v = std::numeric_limits<double>::quiet_NaN();
        char name[64];
        if (!to_ || !from_ || std::fprintf(to_, "%s\n", line) < 0 || std::fflush(to_) != 0 ||
            std::fscanf(from_, "%63s %lf", name, &v) != 2)
            return std::numeric_limits<double>::quiet_NaN();
        return v;
    }

private:
    pid_t pid_ = -1;
    std::FILE* to_ = nullptr;
    std::FILE* from_ = nullptr;
};

// A temporary file that holds a peer's input, written piece by piece; removed with the object.
class PeerInputFile {
public:
    PeerInputFile() { fd_ = mkstemp(path_); }
    ~PeerInputFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            std::remove(path_);
        }
    }
    PeerInputFile(const PeerInputFile&) = delete;
    PeerInputFile& operator=(const PeerInputFile&) = delete;

    void append(const void* data, size_t bytes)
    {
        ok_ = ok_ && fd_ >= 0 && ::write(fd_, data, bytes) == ssize_t(bytes);
    }
    // Whether every piece was written.
    bool ok() const { return ok_ && fd_ >= 0; }
    std::string path() const { return path_; }

private:
    char path_[32] = "/tmp/qvPeerInputXXXXXX";
    int fd_ = -1;
    bool ok_ = true;
};
