#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "curve/curve.h"
#include "generated_curves.h"
#include "silent_stdout.h"
#include "temp_dir.h"

extern char** environ;

namespace {

enum class Kind { smooth, random };

const char* kind_name(Kind kind) {
    return kind == Kind::smooth ? "smooth" : "random";
}

// The run's folder: the curve files, written once each on first use, and the tool's pictures.
TempDir& run_dir() {
    static TempDir dir;
    return dir;
}

const std::string& curve_file(Kind kind, int lines) {
    static std::map<std::pair<Kind, int>, std::string> paths;
    auto found = paths.find({kind, lines});
    if (found != paths.end())
        return found->second;
    std::string text =
        kind == Kind::smooth ? smooth_curve_text(lines) : random_curve_text(lines, 1);
    std::string name = std::string(kind_name(kind)) + "-" + std::to_string(lines) + ".curve";
    return paths[{kind, lines}] = run_dir().write(name, text);
}

// Moves size bytes through a pipe, however many calls of io (::read or ::write) it takes;
// false at an error or at the pipe's end.
template <typename Io, typename Byte> bool move_all(Io io, int fd, Byte* bytes, std::size_t size) {
    while (size > 0) {
        ssize_t n = io(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool write_all(int fd, const void* data, std::size_t size) {
    return move_all(::write, fd, static_cast<const char*>(data), size);
}

bool read_all(int fd, void* data, std::size_t size) {
    return move_all(::read, fd, static_cast<char*>(data), size);
}

bool write_string(int fd, const std::string& s) {
    std::uint32_t size = static_cast<std::uint32_t>(s.size());
    return write_all(fd, &size, sizeof size) && write_all(fd, s.data(), s.size());
}

bool read_string(int fd, std::string& s) {
    std::uint32_t size = 0;
    if (!read_all(fd, &size, sizeof size))
        return false;
    s.resize(size);
    return read_all(fd, &s[0], size);
}

// One run of a program, as the launcher saw it.
struct ProgramRun {
    int spawn_error = 0;   // errno of a program that did not start, else 0
    int wait_status = 0;   // as wait4 gives it
    long peak_rss_kib = 0; // the program's ru_maxrss (KiB on Linux)
    double seconds = 0.0;  // wall clock from spawn until the program was reaped
};

// Starts the tool, or the loader in a process of its own, and waits for it, from a small
// process forked at start-up.
//
// A child's ru_maxrss starts from what it inherited: on many kernels a process forked or spawned
// from this one, once it has held a million-line curve, reports that memory as its own. The
// launcher is forked before anything is loaded, so a program's figure is its own peak; it never
// reads below the launcher's own couple of MiB, far under what the programs need for the files
// here.
class Launcher {
  public:
    Launcher() {
        int requests[2];
        int answers[2];
        if (::pipe2(requests, O_CLOEXEC) != 0)
            return;
        if (::pipe2(answers, O_CLOEXEC) != 0) {
            ::close(requests[0]);
            ::close(requests[1]);
            return;
        }
        pid = ::fork();
        if (pid == 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            serve(requests[0], answers[1]);
            ::_exit(0);
        }
        ::close(requests[0]);
        ::close(answers[1]);
        if (pid < 0) {
            ::close(requests[1]);
            ::close(answers[0]);
            return;
        }
        to_launcher = requests[1];
        from_launcher = answers[0];
        // A launcher that is gone shows as a failed write, not as this program dying of SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
    }
    ~Launcher() {
        if (to_launcher >= 0)
            ::close(to_launcher);
        if (from_launcher >= 0)
            ::close(from_launcher);
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
    }
    Launcher(const Launcher&) = delete;
    Launcher& operator=(const Launcher&) = delete;

    // Runs args[0] with the arguments after it; false when the launcher is gone.
    bool run(const std::vector<std::string>& args, ProgramRun& result) {
        std::uint32_t count = static_cast<std::uint32_t>(args.size());
        if (to_launcher < 0 || !write_all(to_launcher, &count, sizeof count))
            return false;
        for (const std::string& arg : args) {
            if (!write_string(to_launcher, arg))
                return false;
        }
        return read_all(from_launcher, &result, sizeof result);
    }

  private:
    pid_t pid = -1;
    int to_launcher = -1;
    int from_launcher = -1;

    void serve(int requests, int answers) {
        std::uint32_t count = 0;
        while (read_all(requests, &count, sizeof count)) {
            std::vector<std::string> args(count);
            for (std::string& arg : args) {
                if (!read_string(requests, arg))
                    return;
            }
            ProgramRun result = spawn(args);
            if (!write_all(answers, &result, sizeof result))
                return;
        }
    }

    static ProgramRun spawn(std::vector<std::string> args) {
        ProgramRun result;
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        // The findings of a million lines are not for the benchmark's console.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        auto start = std::chrono::steady_clock::now();
        pid_t child = -1;
        result.spawn_error =
            ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
        if (result.spawn_error == 0) {
            struct rusage usage {};
            while (::wait4(child, &result.wait_status, 0, &usage) < 0 && errno == EINTR) {
            }
            auto end = std::chrono::steady_clock::now();
            result.seconds = std::chrono::duration<double>(end - start).count();
            result.peak_rss_kib = usage.ru_maxrss;
        }
        posix_spawn_file_actions_destroy(&actions);
        return result;
    }
};

// The programs the launcher starts.
struct Programs {
    Launcher* launcher;
    std::string tool;
    std::string load_once;
};

// The game's loader in this process, file after file: warm caches, memory already mapped.
void BM_Loader(benchmark::State& state, Kind kind, int lines) {
    const std::string& path = curve_file(kind, lines);
    SilentStdout silent;
    Curve curve;
    for (auto _ : state) {
        curve.load(path);
        benchmark::DoNotOptimize(curve.points.data());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}

// Runs a program once through the launcher; on success gives its exit status and records its
// time and peak memory, else stops the benchmark with the reason.
bool run_once(benchmark::State& state, Launcher& launcher, const std::vector<std::string>& args,
              int& status, long& peak_rss_kib) {
    ProgramRun run;
    if (!launcher.run(args, run)) {
        state.SkipWithError("the process that starts the programs is gone");
        return false;
    }
    if (run.spawn_error != 0) {
        std::string message = "cannot run " + args[0] + ": " + std::strerror(run.spawn_error);
        state.SkipWithError(message.c_str());
        return false;
    }
    if (!WIFEXITED(run.wait_status)) {
        std::string message =
            args[0] + " ended by signal " + std::to_string(WTERMSIG(run.wait_status));
        state.SkipWithError(message.c_str());
        return false;
    }
    status = WEXITSTATUS(run.wait_status);
    state.SetIterationTime(run.seconds);
    peak_rss_kib = std::max(peak_rss_kib, run.peak_rss_kib);
    return true;
}

// The game's loader as the game runs it: once, in a process of its own that starts, loads the
// file and exits. This is what the tool, a process too, is held against.
void BM_LoaderProcess(benchmark::State& state, Programs programs, Kind kind, int lines) {
    const std::string& path = curve_file(kind, lines);
    long peak_rss_kib = 0;
    for (auto _ : state) {
        int status = 0;
        if (!run_once(state, *programs.launcher, {programs.load_once, path}, status,
                      peak_rss_kib)) {
            return;
        }
        if (status != 0) {
            state.SkipWithError("curve_load_once could not load the file");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["peak_rss_kib"] = static_cast<double>(peak_rss_kib);
}

// The whole run of the tool, from start to exit, on the file the loaders read.
void BM_Tool(benchmark::State& state, Programs programs, Kind kind, int lines) {
    if (run_dir().path.empty()) {
        state.SkipWithError("no temporary folder for the curve files");
        return;
    }
    const std::string& path = curve_file(kind, lines);
    std::string svg = run_dir().path + "/" + kind_name(kind) + "-" + std::to_string(lines) + ".svg";
    long peak_rss_kib = 0;
    int status = 0;
    for (auto _ : state) {
        // Each run writes its picture afresh, as a first run does.
        std::remove(svg.c_str());
        if (!run_once(state, *programs.launcher, {programs.tool, path, "-o", svg}, status,
                      peak_rss_kib)) {
            break;
        }
        if (status > 1) {
            std::string message = "curve_preview exited with status " + std::to_string(status);
            state.SkipWithError(message.c_str());
            break;
        }
        // A smooth curve with findings means the tool judges good files wrongly, and its time
        // would not be the time of the job it is meant to do.
        if (kind == Kind::smooth && status != 0) {
            state.SkipWithError("curve_preview reported findings in the smooth curve (exit "
                                "status 1); it should find nothing there");
            break;
        }
    }
    std::error_code error;
    std::uintmax_t svg_bytes = std::filesystem::file_size(svg, error);
    std::remove(svg.c_str());
    if (state.error_occurred())
        return;
    state.SetItemsProcessed(state.iterations() * lines);
    state.counters["peak_rss_kib"] = static_cast<double>(peak_rss_kib);
    state.counters["svg_bytes"] = error ? 0.0 : static_cast<double>(svg_bytes);
    state.counters["exit_status"] = status;
}

// The loaders and the tool side by side at each size. A second of runs is plenty for the small
// files and leaves a slow million-line run at one iteration, so the whole program takes about
// a minute with a tool that keeps up with the loader.
void register_benchmarks(const Programs& programs) {
    for (Kind kind : {Kind::smooth, Kind::random}) {
        for (int lines : {10000, 100000, 1000000}) {
            std::string suffix = std::string("/") + kind_name(kind) + "/" + std::to_string(lines);
            benchmark::RegisterBenchmark(("BM_Loader" + suffix).c_str(), BM_Loader, kind, lines)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
            benchmark::RegisterBenchmark(("BM_LoaderProcess" + suffix).c_str(), BM_LoaderProcess,
                                         programs, kind, lines)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0)
                ->UseManualTime();
            benchmark::RegisterBenchmark(("BM_Tool" + suffix).c_str(), BM_Tool, programs, kind,
                                         lines)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0)
                ->UseManualTime();
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // Forked before anything is loaded; see Launcher.
    Launcher launcher;
    // CURVE_PREVIEW measures another build of the tool (an older one, say) with this program.
    const char* from_environment = std::getenv("CURVE_PREVIEW");
    Programs programs{&launcher,
                      from_environment != nullptr && from_environment[0] != '\0'
                          ? from_environment
                          : CURVE_PREVIEW_PATH,
                      CURVE_LOAD_ONCE_PATH};
    benchmark::AddCustomContext("curve_preview", programs.tool);
    register_benchmarks(programs);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
