/*
 * Gathers figures for benchmark steps from the clocks and from /proc. timed brackets one step with
 * the steady clock and this thread's CPU clock. busyShare needs two readings of cpuJiffies, one
 * before and one after the step. labProcesses builds a parent-to-children map from every
 * /proc/<pid>/stat and walks it down from this process; cpuMsOf then adds up the nanoseconds in
 * each listed process's schedstat.
 */
#include "lab_measure.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

namespace bm::bench {

namespace fs = std::filesystem;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // With an even count it averages the two middle values, so {1, 2, 3, 4} gives 2.5.
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double threadCpuMs() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::optional<Sample> timed(const std::function<bool()>& f) {
  double cpu = threadCpuMs();
  auto start = std::chrono::steady_clock::now();
  bool ok = f();
  // The sample is built before ok is checked, so a failed step simply discards its reading.
  Sample s{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
           threadCpuMs() - cpu};
  if (!ok) return std::nullopt;
  return s;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " (1 min), " + five + " (5 min)";
}

std::pair<uint64_t, uint64_t> cpuJiffies() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  in >> cpu;
  uint64_t total = 0, idle = 0, v = 0;
  // The first word is the aggregate "cpu" label; the next eight numbers are user, nice, system,
  // idle, iowait, irq, softirq and steal, and busy is the total less idle and iowait.
  for (int i = 0; i < 8 && in >> v; ++i) {
    total += v;
    if (i == 3 || i == 4) idle += v;  // idle and iowait
  }
  return {total - idle, total};
}

double busyShare(std::pair<uint64_t, uint64_t> before, std::pair<uint64_t, uint64_t> after) {
  // Two readings within the same tick, or a total that did not grow, give 0 rather than a division
  // by zero.
  if (after.second <= before.second) return 0;
  return static_cast<double>(after.first - before.first) / static_cast<double>(after.second - before.second);
}

namespace {

std::optional<pid_t> parentOf(const fs::path& proc) {
  std::ifstream in(proc / "stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // The command name may hold spaces and parentheses: the fields that
  // follow start after the last ")".
  auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  pid_t parent = 0;
  if (!(rest >> state >> parent)) return std::nullopt;
  return parent;
}

}  // namespace

std::vector<pid_t> labProcesses(pid_t skip) {
  std::map<pid_t, std::vector<pid_t>> children;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    // Names that are not numbers, such as "self", parse as 0 and are skipped.
    pid_t pid = static_cast<pid_t>(std::atoi(e.path().filename().c_str()));
    if (pid <= 0) continue;
    if (auto parent = parentOf(e.path())) children[*parent].push_back(pid);
  }
  // Depth-first from this process's direct children; because a skipped pid's children are never
  // pushed, its whole subtree is left out.
  std::vector<pid_t> out, todo = children[::getpid()];
  while (!todo.empty()) {
    pid_t pid = todo.back();
    todo.pop_back();
    if (pid == skip) continue;
    out.push_back(pid);
    for (pid_t c : children[pid]) todo.push_back(c);
  }
  return out;
}

// schedstat counts nanoseconds, where the usual tick counts are 10 ms
// coarse.
double cpuMsOf(const std::vector<pid_t>& processes) {
  double ns = 0;
  for (pid_t pid : processes) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
    double onCpu = 0;
    // The first schedstat field is time on the CPU in nanoseconds; a process that has exited has
    // no file and adds nothing.
    if (in >> onCpu) ns += onCpu;
  }
  return ns / 1e6;
}

double labCpuMs(pid_t skip) { return cpuMsOf(labProcesses(skip)); }

}  // namespace bm::bench
