#pragma once
// Timing and load readings for the figures run against the mail lab: wall
// and thread CPU time of a step, medians, the machine's load, and the CPU
// the lab's own processes (Dovecot, the SMTP servers) spent meanwhile. On a
// shared machine the CPU at both ends is the figure that survives the load.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bm::bench {

struct Sample {
  double ms = 0, cpuMs = 0;
};

double median(std::vector<double> v);
double threadCpuMs();

// Wall and CPU time of f on this thread; nullopt when f says it failed.
std::optional<Sample> timed(const std::function<bool()>& f);

// "0.52 (1 min), 0.61 (5 min)"
std::string loadAverage();

// Busy and total jiffies of all cores since boot.
std::pair<uint64_t, uint64_t> cpuJiffies();
// The share of the cores busy between two readings of cpuJiffies.
double busyShare(std::pair<uint64_t, uint64_t> before, std::pair<uint64_t, uint64_t> after);

// The live processes this one started and their descendants, except
// `skip` and its own.
std::vector<pid_t> labProcesses(pid_t skip = -1);
// CPU milliseconds used so far by those of `processes` still alive.
double cpuMsOf(const std::vector<pid_t>& processes);
// cpuMsOf(labProcesses(skip)): reading it around a step counts only the
// processes alive at the end, so use it around steps whose server
// processes outlive them, or take the list once where they all do.
double labCpuMs(pid_t skip = -1);

}  // namespace bm::bench
