// Start-up as a user waits on it: from the program's process started to its first window on
// screen (mapped and drawn), and to the first frame of a TIFF of 2,000 plain 512 x 512 16-bit
// pages (1 GB, written by libtiff) named on its command line, the read options' OK pressed as
// soon as they are drawn. The floor in this binary is a bare QApplication showing one
// QMainWindow with a menu bar, started and watched the same way, and, given the same TIFF, the
// same window showing the file's first page.
//
// Every process runs on a private X server (Xvfb, started by the benchmark, black root) with
// the benchmark's own core affinity, so `taskset -c 12 app_startup_bench` puts the program, the
// server and the watcher on one core. A window counts as drawn once the patch at its centre no
// longer shows the root's black (the program's windows have no background of their own); the
// TIFF's frame counts once the patch at the image window's centre shows the page's ramp (more
// than one grey level). Each run starts with the same settings folder, written by a first run
// that is not counted, and the file in the page cache, as a user's second start finds them.
// Each benchmark reports the median, smallest and largest of its runs in milliseconds.
// BM_TiffOkToFirstFrame times the same TIFF start from the moment the read options' Return is
// sent to the moment the image window shows the ramp (what a user waits on after OK), beside
// libtiff in this binary opening the same file and reading its first page (BM_LibtiffFirstPage).
// The …BesideFloor and …BesideLibtiff benchmarks run each comparison's two sides in turn in one
// benchmark, for a ratio that holds while the machine's load changes.
// QV_STARTUP_BASELINE=<another build's program> adds the same two starts of that program
// (BM_Baseline…), for a comparison in one run.
#include <benchmark/benchmark.h>

#include <tiffio.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSide = 512;
constexpr int kPages = 2000;
constexpr int kRuns = 11;
constexpr int kTurnRuns = 21;   // iterations of a comparison in turn: 21 starts of each side
constexpr auto kDeadline = std::chrono::seconds(60);

double msBetween(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::milli>(b - a).count();
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    std::vector<std::string> env = extraEnv;
    for (char** e = environ; *e; ++e) {
        const std::string kv(*e);
        const std::string key = kv.substr(0, kv.find('='));
        const bool replaced = std::any_of(extraEnv.begin(), extraEnv.end(),
                                          [&](const std::string& x) { return x.compare(0, key.size() + 1, key + "=") == 0; });
        if (!replaced)
            env.push_back(kv);
    }
    std::vector<char*> argv, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    return pid;
}

// Ends a child as the end of a session does (the program then quits as its Quit item does, the
// floor as Qt's default signal handling does), and waits for it.
void endChild(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    const auto until = Clock::now() + kDeadline;
    while (Clock::now() < until) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return;
        ::usleep(2000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

// The private X server and the watcher's connection to it.
class XServer {
public:
    XServer()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid_ = spawn({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1600x1200x24", "-br",
                      "-nolisten", "tcp", "-noreset"},
                     {});
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty())
            return;
        display_ = ":" + number;
        conn_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return;
        }
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(conn_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(conn_);
        utf8String_ = atom("UTF8_STRING");
        netWmName_ = atom("_NET_WM_NAME");
    }
    ~XServer()
    {
        for (xcb_generic_event_t* ev : queued_)
            std::free(ev);
        if (conn_)
            xcb_disconnect(conn_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ok() const { return conn_ != nullptr; }
    const std::string& display() const { return display_; }

    // Windows mapped since the last call, in order.
    std::vector<xcb_window_t> takeMapped()
    {
        std::vector<xcb_window_t> out;
        auto next = [this]() -> xcb_generic_event_t* {
            if (!queued_.empty()) {
                xcb_generic_event_t* ev = queued_.front();
                queued_.erase(queued_.begin());
                return ev;
            }
            return xcb_poll_for_event(conn_);
        };
        while (xcb_generic_event_t* ev = next()) {
            if ((ev->response_type & 0x7f) == XCB_MAP_NOTIFY) {
                const auto* m = reinterpret_cast<xcb_map_notify_event_t*>(ev);
                if (!m->override_redirect)
                    out.push_back(m->window);
            }
            std::free(ev);
        }
        return out;
    }
    // Waits at most `ms` for an event from the server. An event the connection already read
    // (with the reply of a request made since the last look) ends the wait at once: the socket
    // no longer holds it, and a wait on the socket alone slept through it for up to `ms`.
    void waitForEvent(int ms)
    {
        if (xcb_generic_event_t* ev = xcb_poll_for_queued_event(conn_)) {
            queued_.push_back(ev);
            return;
        }
        pollfd p{xcb_get_file_descriptor(conn_), POLLIN, 0};
        ::poll(&p, 1, ms);
    }

    std::string title(xcb_window_t w)
    {
        std::string out;
        for (const xcb_atom_t name : {netWmName_, xcb_atom_t(XCB_ATOM_WM_NAME)}) {
            const xcb_atom_t type = name == netWmName_ ? utf8String_ : xcb_atom_t(XCB_ATOM_STRING);
            auto* r = xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, name, type, 0, 1024), nullptr);
            if (r) {
                out.assign(static_cast<const char*>(xcb_get_property_value(r)), size_t(xcb_get_property_value_length(r)));
                std::free(r);
            }
            if (!out.empty())
                break;
        }
        return out;
    }

    // The grey levels of the 16 x 16 patch at the window's centre (an empty list when the window
    // is gone or not viewable).
    std::vector<uint32_t> centrePatch(xcb_window_t w)
    {
        std::vector<uint32_t> px;
        auto* g = xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, w), nullptr);
        if (!g)
            return px;
        const int x = g->width / 2 - 8, y = g->height / 2 - 8;
        std::free(g);
        auto* img = xcb_get_image_reply(
            conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(std::max(x, 0)), int16_t(std::max(y, 0)), 16, 16, ~0u),
            nullptr);
        if (!img)
            return px;
        const int n = xcb_get_image_data_length(img) / 4;
        const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(img));
        px.assign(data, data + n);
        std::free(img);
        for (uint32_t& p : px)
            p &= 0xffffffu;
        return px;
    }

    // A Return key press and release sent to the window, as the keyboard sends it.
    void pressReturn(xcb_window_t w)
    {
        const xcb_keycode_t code = 36;   // Return in the server's default keymap
        for (const uint8_t type : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t e{};
            e.response_type = type;
            e.detail = code;
            e.time = xcb_timestamp_t(XCB_CURRENT_TIME);
            e.root = root_;
            e.event = w;
            e.child = XCB_NONE;
            e.same_screen = 1;
            xcb_send_event(conn_, 1, w, type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&e));
        }
        xcb_flush(conn_);
    }

private:
    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(conn_, xcb_intern_atom(conn_, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    pid_t pid_ = -1;
    std::string display_;
    xcb_connection_t* conn_ = nullptr;
    std::vector<xcb_generic_event_t*> queued_;   // taken from the connection by waitForEvent
    xcb_window_t root_ = 0;
    xcb_atom_t utf8String_ = 0, netWmName_ = 0;
};

XServer& server()
{
    static XServer s;
    return s;
}

// A folder of its own for the runs' settings, desktop and documents.
struct Home {
    std::filesystem::path dir;
    Home()
    {
        std::string t = (std::filesystem::temp_directory_path() / "qv-startup-bench-XXXXXX").string();
        if (::mkdtemp(t.data()))
            dir = t;
        std::filesystem::create_directories(dir / "Desktop");
        std::filesystem::create_directories(dir / "config");
        std::filesystem::create_directories(dir / "data");
        std::filesystem::create_directories(dir / "runtime");
        std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
    }
    ~Home()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::vector<std::string> env() const
    {
        return {"DISPLAY=" + server().display(), "HOME=" + dir.string(), "XDG_CONFIG_HOME=" + (dir / "config").string(),
                "XDG_DATA_HOME=" + (dir / "data").string(), "XDG_RUNTIME_DIR=" + (dir / "runtime").string(),
                "QT_QPA_PLATFORM=xcb"};
    }
};

Home& home()
{
    static Home h;
    return h;
}

// The TIFF, written once: every page a ramp over its pixels, so that its picture shows more than
// one grey level wherever a patch of it lies.
const std::string& stackFile()
{
    static std::string path;
    if (!path.empty())
        return path;
    path = (home().dir / "stack2000.tif").string();
    TIFF* t = TIFFOpen(path.c_str(), "w");
    std::vector<uint16_t> page(size_t(kSide) * kSide);
    for (int n = 0; t && n < kPages; ++n) {
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                page[size_t(y) * kSide + size_t(x)] = uint16_t((x + y) * 64 + n);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
        TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kSide));
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
        TIFFWriteEncodedStrip(t, 0, page.data(), tmsize_t(page.size() * 2));
        TIFFWriteDirectory(t);
    }
    if (t)
        TIFFClose(t);
    return path;
}

bool drawn(const std::vector<uint32_t>& patch)
{
    return std::any_of(patch.begin(), patch.end(), [](uint32_t p) { return p != 0; });
}

bool showsRamp(const std::vector<uint32_t>& patch)
{
    if (patch.empty())
        return false;
    return std::any_of(patch.begin(), patch.end(), [&](uint32_t p) { return p != patch.front(); });
}

// Where a start's time is counted from: the spawn, or the Return sent to the dialog.
enum class From { Spawn, Return };

// One start: the time from the spawn (or from the Return, see From) to the moment the window
// `target` picks is seen in the state `done` asks for; windows titled `dialogTitle` get a Return
// once drawn. Nothing when the deadline passes first, or when the time is counted from a Return
// that was never sent.
std::optional<double> timeOneStart(const std::vector<std::string>& args,
                                   const std::function<bool(const std::string& title)>& target,
                                   const std::function<bool(const std::vector<uint32_t>&)>& done,
                                   const std::string& dialogTitle = std::string(), From from = From::Spawn)
{
    XServer& x = server();
    x.takeMapped();
    const Clock::time_point t0 = Clock::now();
    const pid_t pid = spawn(args, home().env());
    if (pid <= 0)
        return std::nullopt;
    std::vector<xcb_window_t> watched, dialogs;
    std::optional<double> result;
    std::optional<Clock::time_point> returnSent;
    while (!result && Clock::now() - t0 < kDeadline) {
        for (const xcb_window_t w : x.takeMapped()) {
            const std::string title = x.title(w);
            if (!dialogTitle.empty() && title == dialogTitle)
                dialogs.push_back(w);
            else if (target(title))
                watched.push_back(w);
        }
        for (auto it = dialogs.begin(); it != dialogs.end();) {
            if (drawn(x.centrePatch(*it))) {
                x.pressReturn(*it);
                if (!returnSent)
                    returnSent = Clock::now();
                it = dialogs.erase(it);
            } else {
                ++it;
            }
        }
        for (const xcb_window_t w : watched) {
            if (done(x.centrePatch(w))) {
                if (from == From::Spawn)
                    result = msBetween(t0, Clock::now());
                else if (returnSent)
                    result = msBetween(*returnSent, Clock::now());
                break;
            }
        }
        if (!result && from == From::Return && !watched.empty() && !returnSent)
            break;   // the window came up without the dialog's Return: nothing to count
        // Between looks at a window being drawn, a short wait; otherwise the next event.
        x.waitForEvent(watched.empty() && dialogs.empty() ? 50 : 1);
    }
    endChild(pid);
    return result;
}

void runStarts(benchmark::State& state, const std::vector<std::string>& args,
               const std::function<bool(const std::string&)>& target,
               const std::function<bool(const std::vector<uint32_t>&)>& done, const std::string& dialogTitle = {},
               From from = From::Spawn)
{
    if (!server().ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    // The first start writes the settings a later start reads, and brings the files into the
    // page cache: not counted.
    if (!timeOneStart(args, target, done, dialogTitle, from)) {
        state.SkipWithError("the window was not seen within the deadline");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const std::optional<double> t = timeOneStart(args, target, done, dialogTitle, from);
        if (!t) {
            state.SkipWithError("the window was not seen within the deadline");
            return;
        }
        ms.push_back(*t);
        state.SetIterationTime(*t / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
}

// One side of a start-up comparison: what is started and the state its time runs to.
struct StartKind {
    std::vector<std::string> args;
    std::function<bool(const std::string&)> target;
    std::function<bool(const std::vector<uint32_t>&)> done;
    std::string dialogTitle;
    From from = From::Spawn;
    std::optional<double> time() const { return timeOneStart(args, target, done, dialogTitle, from); }
};

void setSpreadCounters(benchmark::State& state, const std::string& name, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    state.counters[name + "_ms"] = ms[ms.size() / 2];
    state.counters[name + "_min_ms"] = ms.front();
    state.counters[name + "_max_ms"] = ms.back();
}

// Ours and its floor started in turn in every iteration, the side that starts first changing from
// one iteration to the next, so that both meet the machine as it is at that moment (the floor run
// in a benchmark of its own met another moment: 38-48 ms in runs a few minutes apart). Their
// medians ("ours_ms", "floor_ms"), their ratio and each side's smallest and largest, in ms. The
// first start of each writes the settings a later start reads and brings the files into the page
// cache: not counted. "starts_seen" counts the starts of both sides that reached their state.
void runStartsInTurn(benchmark::State& state, const StartKind& ours, const StartKind& floor)
{
    if (!server().ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    if (!ours.time() || !floor.time()) {
        state.SkipWithError("the window was not seen within the deadline");
        return;
    }
    std::vector<double> oursMs, floorMs;
    int64_t round = 0;
    for (auto _ : state) {
        std::optional<double> a, b;
        if (round++ % 2 == 0) {
            a = ours.time();
            b = floor.time();
        } else {
            b = floor.time();
            a = ours.time();
        }
        if (!a || !b) {
            state.SkipWithError("the window was not seen within the deadline");
            return;
        }
        oursMs.push_back(*a);
        floorMs.push_back(*b);
        state.SetIterationTime(*a / 1000.0);
    }
    setSpreadCounters(state, "ours", oursMs);
    setSpreadCounters(state, "floor", floorMs);
    state.counters["ratio"] = state.counters["ours_ms"] / state.counters["floor_ms"];
    state.counters["starts_seen"] = double(oursMs.size() + floorMs.size());
}

// libtiff opening the TIFF (every page's directory stays unread but the first) and reading its
// first page into `page`, from the page cache: its time in ms, nothing when it failed.
std::optional<double> libtiffFirstPage(const std::string& path, std::vector<uint16_t>& page)
{
    const tmsize_t bytes = tmsize_t(page.size() * 2);
    const Clock::time_point t0 = Clock::now();
    TIFF* t = TIFFOpen(path.c_str(), "rc");
    const bool ok = t && TIFFReadEncodedStrip(t, 0, page.data(), bytes) == bytes;
    if (t)
        TIFFClose(t);
    const double took = msBetween(t0, Clock::now());
    benchmark::DoNotOptimize(page.data());
    if (!ok)
        return std::nullopt;
    return took;
}

const auto anyWindow = [](const std::string&) { return true; };
const auto stackWindow = [](const std::string& title) { return title.find("stack2000") != std::string::npos; };

void BM_FirstWindow(benchmark::State& state) { runStarts(state, {QV_PROGRAM}, anyWindow, drawn); }

void BM_FloorFirstWindow(benchmark::State& state) { runStarts(state, {QV_FLOOR}, anyWindow, drawn); }

void BM_TiffFirstFrame(benchmark::State& state)
{
    runStarts(state, {QV_PROGRAM, stackFile()}, stackWindow, showsRamp, "TIFF read options");
}

void BM_FloorTiffFirstFrame(benchmark::State& state)
{
    runStarts(state, {QV_FLOOR, stackFile()}, stackWindow, showsRamp);
}

void BM_TiffOkToFirstFrame(benchmark::State& state)
{
    runStarts(state, {QV_PROGRAM, stackFile()}, stackWindow, showsRamp, "TIFF read options", From::Return);
}

void BM_FirstWindowBesideFloor(benchmark::State& state)
{
    runStartsInTurn(state, {{QV_PROGRAM}, anyWindow, drawn, {}, From::Spawn}, {{QV_FLOOR}, anyWindow, drawn, {}, From::Spawn});
}

void BM_TiffFirstFrameBesideFloor(benchmark::State& state)
{
    runStartsInTurn(state, {{QV_PROGRAM, stackFile()}, stackWindow, showsRamp, "TIFF read options", From::Spawn},
                    {{QV_FLOOR, stackFile()}, stackWindow, showsRamp, {}, From::Spawn});
}

// The time after OK beside libtiff's first page, in turn: in every iteration one start counted
// from the Return, and 101 libtiff reads of the first page (before the start or after it, in
// turn). "ours_ms" is the starts' median, "libtiff_ms" that of every read; the peer in a
// benchmark of its own read whatever the core's neighbours did then (0.070 or 0.105 ms in two runs
// of the table). "pages_equal" is 1 when every read gave the page the file was written with.
void BM_TiffOkToFirstFrameBesideLibtiff(benchmark::State& state)
{
    const StartKind ours{{QV_PROGRAM, stackFile()}, stackWindow, showsRamp, "TIFF read options", From::Return};
    if (!server().ok()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    if (!ours.time()) {
        state.SkipWithError("the window was not seen within the deadline");
        return;
    }
    std::vector<uint16_t> page(size_t(kSide) * kSide);
    std::vector<double> oursMs, libtiffMs;
    bool equal = true;
    auto reads = [&] {
        for (int i = 0; i < 101; ++i) {
            const std::optional<double> t = libtiffFirstPage(stackFile(), page);
            if (!t)
                return false;
            libtiffMs.push_back(*t);
        }
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                equal = equal && page[size_t(y) * kSide + size_t(x)] == uint16_t((x + y) * 64);
        return true;
    };
    int64_t round = 0;
    for (auto _ : state) {
        bool read = true;
        std::optional<double> t;
        if (round++ % 2 == 0) {
            read = reads();
            t = ours.time();
        } else {
            t = ours.time();
            read = reads();
        }
        if (!t || !read) {
            state.SkipWithError(!t ? "the window was not seen within the deadline" : "libtiff could not read the first page");
            return;
        }
        oursMs.push_back(*t);
        state.SetIterationTime(*t / 1000.0);
    }
    setSpreadCounters(state, "ours", oursMs);
    setSpreadCounters(state, "libtiff", libtiffMs);
    state.counters["ratio"] = state.counters["ours_ms"] / state.counters["libtiff_ms"];
    state.counters["pages_equal"] = equal ? 1 : 0;
}

// The peer of the time after OK: libtiff opening the file (every page's directory stays unread
// but the first) and reading the first page into a buffer of its own, from the page cache. Its
// median is taken over 1,001 reads (about 80 ms): over 101 (8 ms) it read whatever the core's
// neighbours did at that moment, 0.073 or 0.109 ms in two runs of the table.
void BM_LibtiffFirstPage(benchmark::State& state)
{
    std::vector<uint16_t> page(size_t(kSide) * kSide);
    std::vector<double> ms;
    for (auto _ : state) {
        const std::optional<double> took = libtiffFirstPage(stackFile(), page);
        if (!took) {
            state.SkipWithError("libtiff could not read the first page");
            return;
        }
        ms.push_back(*took);
        state.SetIterationTime(*took / 1000.0);
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
}

const char* baseline() { return std::getenv("QV_STARTUP_BASELINE"); }

void BM_BaselineFirstWindow(benchmark::State& state) { runStarts(state, {baseline()}, anyWindow, drawn); }

void BM_BaselineTiffFirstFrame(benchmark::State& state)
{
    runStarts(state, {baseline(), stackFile()}, stackWindow, showsRamp, "TIFF read options");
}

const bool baselineRegistered = [] {
    if (baseline() && *baseline()) {
        benchmark::RegisterBenchmark("BM_BaselineFirstWindow", BM_BaselineFirstWindow)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
        benchmark::RegisterBenchmark("BM_BaselineTiffFirstFrame", BM_BaselineTiffFirstFrame)
            ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
    }
    return true;
}();

} // namespace

BENCHMARK(BM_FirstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_FloorFirstWindow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_TiffFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_FloorTiffFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_TiffOkToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kRuns);
BENCHMARK(BM_FirstWindowBesideFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTurnRuns);
BENCHMARK(BM_TiffFirstFrameBesideFloor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTurnRuns);
BENCHMARK(BM_TiffOkToFirstFrameBesideLibtiff)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(kTurnRuns);
BENCHMARK(BM_LibtiffFirstPage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1001);

BENCHMARK_MAIN();
