#pragma once

// What the benchmarks share: each measured step runs in a child process, so that its wall time
// and peak memory (its own, or that of the tool it runs) are its alone.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

struct Measure {
    double seconds;
    long peak_kib;
    int status;
};

// Runs `step` in a forked child and measures it with everything it started.
inline Measure measured(const std::function<int()>& step)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(step());
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return { elapsed.count(), usage.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status) };
}

// Runs a program with `arguments` (no shell) and measures it.
inline Measure measured_program(const std::vector<std::string>& arguments)
{
    return measured([&] {
        std::vector<char*> argv;
        for (const auto& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        return 127;
    });
}

// One row of the table `make bench` prints: what was measured, the hub's figure, the floor and its
// figure, and the ratio of the two, tab-separated behind "row".
inline void table_row(const std::string& what, const std::string& hub, const std::string& floor,
                      const std::string& floor_figure, double ratio)
{
    std::printf("row\t%s\t%s\t%s\t%s\t%.2f\n", what.c_str(), hub.c_str(), floor.c_str(), floor_figure.c_str(), ratio);
}

inline std::string figure(double value, const char* unit)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return text;
}

inline void print(const std::string& what, const Measure& m)
{
    std::printf("%-52s %8.2f s  peak %7.1f MiB  %s\n", what.c_str(), m.seconds, m.peak_kib / 1024.0,
                m.status == 0 ? "ok" : "FAILED");
}

} // namespace bench
