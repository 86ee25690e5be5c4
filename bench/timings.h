// The figures of a benchmark case that is run several times.
#pragma once

#include <algorithm>
#include <vector>

struct Timings {
    double median = 0; // ms
    double worst = 0;  // ms
    int failed = 0;
};

// Runs `run` (milliseconds, negative on failure) `runs` times, stopping at
// the first failure when `stop_at_failure`.
template <typename Run> Timings TimeRuns(int runs, bool stop_at_failure, Run run) {
    std::vector<double> times;
    Timings out;
    for (int i = 0; i < runs && !(stop_at_failure && out.failed > 0); i++) {
        double ms = run();
        if (ms < 0) {
            out.failed++;
        } else {
            times.push_back(ms);
        }
    }
    std::sort(times.begin(), times.end());
    out.median = times.empty() ? 0 : times[times.size() / 2];
    out.worst = times.empty() ? 0 : times.back();
    return out;
}
