// Sealed workspace writes and reads against the physical floor: the same
// bytes written with write + fsync + rename + folder fsync, and read back
// plainly. Prints one table; ratios are what to watch.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/allocator.h"
#include "base/atomic_file.h"
#include "base/fs.h"
#include "base/json.h"
#include "seal/seal.h"
#include "store/store.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A workspace-like document: many small business records.
std::string makeDocument(size_t bytes) {
  // Builds JSON of exactly `bytes` bytes. Records are added while more than 200 bytes remain, and
  // a "pad" string then fills the rest, so the document is valid and sized to the byte.
  std::string doc = "{\"version\":105,\"businesses\":[";
  for (int i = 0; doc.size() + 200 < bytes; ++i) {
    if (i) doc += ',';
    // Each record has multibyte UTF-8 characters (a degree sign and an é), and the i % 977 and i %
    // 101 values vary across records.
    doc += "{\"id\":\"b_" + std::to_string(i) + "\",\"name\":\"Business n\xc2\xb0" + std::to_string(i) +
           "\",\"website\":\"https://example" + std::to_string(i % 977) +
           ".com/\",\"score\":" + std::to_string(i % 101) + ",\"tags\":[\"caf\xc3\xa9\",\"open\"],\"ok\":true}";
  }
  doc += "],\"pad\":\"";
  doc.append(bytes - doc.size() - 2, 'x');
  doc += "\"}";
  return doc;
}

// Each call is timed on the steady clock, and the middle of the sorted times is returned. The reps
// used here are odd (5, 9, 15, 31), so this is the exact median; for 9 runs it is index 4.
double medianMs(int reps, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    auto start = Clock::now();
    fn();
    t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// This is the floor to beat: write a temporary file, fsync it, rename it over the target, then
// fsync the folder so that the rename itself is durable.
void rawWrite(const std::string& path, const std::string& data) {
  std::string tmp = path + ".raw.tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  for (size_t off = 0; off < data.size();) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    // A zero or negative write aborts the whole benchmark instead of timing a partial file.
    if (n <= 0) std::abort();
    off += static_cast<size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  ::rename(tmp.c_str(), path.c_str());
  (void)bm::syncDir(bm::dirName(path));
}

std::string rawRead(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// VmHWM is the process's peak resident size in kB. For "VmHWM:   12345 kB", stol skips the spaces
// and stops at the next one, giving 12345.
long peakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Same parse as peakKiB, but VmRSS is the current resident size, used here as the baseline.
long rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// Each call makes a new Bound for the workspace purpose, so each Store and the sealing timings get
// their own.
std::shared_ptr<bm::seal::Bound> sealer() {
  return std::make_shared<bm::seal::Bound>(std::string(bm::seal::kWorkspacePurpose));
}

// In a fresh process so earlier runs don't set the high-water mark: the
// peak above the process before the document existed, in documents.
double peakMemoryRatio(const std::string& dir, size_t bytes) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return -1;
  // The child does the measuring and sends one double back through the pipe. _exit ends it without
  // running destructors or exit handlers for the state copied from the parent.
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    bm::store::Options o;
    o.dir = dir;
    o.sealer = sealer();
    bm::store::Store s(o);
    (void)s.Write("mem", "{}");  // warm the sealer and the folder
    (void)s.Write("mem", "{}");
    // The baseline is taken after two warm-up writes, so first-use allocations by the sealer and
    // folder are not counted.
    long before = rssKiB();
    std::string doc = makeDocument(bytes);
    auto r = s.Write("mem", doc);
    long peak = peakKiB();
    // peak - before is in KiB, so it is scaled by 1024 to bytes and divided by the document size;
    // 200 MiB above the baseline for 64 MiB gives 3.125. The document built after the baseline is
    // part of the figure, and a failed Write reports -1.
    double ratio = r ? double(peak - before) * 1024.0 / double(bytes) : -1;
    (void)!write(pipefd[1], &ratio, sizeof ratio);
    _exit(0);
  }
  close(pipefd[1]);
  // If the child dies before writing, the read gets nothing and -1 is returned.
  double ratio = -1;
  (void)!read(pipefd[0], &ratio, sizeof ratio);
  close(pipefd[0]);
  // Waiting reaps the child so that no zombie is left behind.
  waitpid(pid, nullptr, 0);
  return ratio;
}

}  // namespace

int main(int argc, char** argv) {
  bm::tuneAllocatorForLargeDocuments();
  std::string root = argc > 1 ? argv[1] : "build/bench-data";
  // The root is cleared first, so every run starts with empty folders.
  fs::remove_all(root);
  fs::create_directories(root);
  // First, while this process holds no large buffers a child could inherit.
  double peak = peakMemoryRatio(root + "/mem", 64 << 20);
  std::printf("Workspace store: sealed Write/Read vs raw write+fsync+rename / raw read (median ms)\n");
  std::printf("%8s %12s %12s %8s %12s %12s %8s\n", "size", "raw write", "Write", "ratio", "raw read", "Read",
              "ratio");
  for (size_t mib : {1, 16, 64}) {
    size_t bytes = mib << 20;
    std::string doc = makeDocument(bytes);
    // Larger documents get fewer repetitions (9 for 64 MiB, 15 for 16, 31 for 1), all odd so
    // medianMs returns an exact median.
    int reps = mib == 64 ? 9 : mib == 16 ? 15 : 31;
    std::string dir = root + "/ws-" + std::to_string(mib);
    std::string rawPath = root + "/raw-" + std::to_string(mib) + ".json";
    bm::store::Options o;
    o.dir = dir;
    o.sealer = sealer();
    bm::store::Store s(o);
    // One untimed write of each kind comes first, so every timed write replaces an existing file
    // and Read has data to return.
    if (auto r = s.Write("w", doc); !r) {
      std::fprintf(stderr, "write failed: %s\n", r.error().text().c_str());
      return 1;
    }
    rawWrite(rawPath, doc);
    double rawW = medianMs(reps, [&] { rawWrite(rawPath, doc); });
    double w = medianMs(reps, [&] {
      if (!s.Write("w", doc)) std::abort();
    });
    double rawR = medianMs(reps, [&] {
      if (rawRead(rawPath).size() != bytes) std::abort();
    });
    double r = medianMs(reps, [&] {
      if (s.Read("w")->data.size() != bytes) std::abort();
    });
    // Each ratio is the store's time over the raw time, so anything above 1.00x is the store's
    // overhead.
    std::printf("%5zu MiB %12.1f %12.1f %7.2fx %12.1f %12.1f %7.2fx\n", mib, rawW, w, w / rawW, rawR, r, r / rawR);
  }

  std::string doc = makeDocument(64 << 20);
  double mb = double(doc.size()) / 1e6;
  auto b = sealer();
  std::string blob;
  // Seal's result is taken with value(), and the blob kept here is the one the Open timing reads.
  double sealMs = medianMs(5, [&] { blob = b->Seal(doc).value(); });
  double openMs = medianMs(5, [&] {
    if (b->Open(blob)->size() != doc.size()) std::abort();
  });
  double checkMs = medianMs(5, [&] {
    if (!bm::isValidJson(doc)) std::abort();
  });
  // Dividing MB by milliseconds and multiplying by 1000 gives MB/s. The 64 MiB document is 67.1
  // MB, so a 100 ms seal reports 671 MB/s.
  std::printf("\nSealing 64 MiB: seal %.0f MB/s, open %.0f MB/s; JSON check %.0f MB/s\n", mb / sealMs * 1000,
              mb / openMs * 1000, mb / checkMs * 1000);
  std::printf("Peak memory of a 64 MiB sealed Write: %.2f x the document\n", peak);
  // The benchmark data is removed, leaving nothing under the root.
  fs::remove_all(root);
  return 0;
}
