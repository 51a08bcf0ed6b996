#include "htmlfile/writer.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "base/fs.h"
#include "htmlfile/manifest.h"
#include "htmlfile/secure_root.h"

namespace bm::htmlfile {
namespace {

constexpr int64_t kMiB = 1'048'576;
constexpr int64_t kSecondNs = 1'000'000'000;
// Every page lives at least this long, so a browser that starts slowly still
// finds it...
constexpr int64_t kMinAgeNs = 120 * kSecondNs;
// ...and none lives longer than this once another page is written.
constexpr int64_t kMaxAgeNs = 24 * 3600 * kSecondNs;
// Older pages beyond the newest this many go at the next write.
constexpr size_t kKeepNewest = 19;

std::unexpected<Error> writeFailed(Error cause) {
  Error e(code::writeFailed,
          isDiskFullErrno(cause.sysErrno) ? "the disk is full" : "couldn't save the page in the temp folder");
  e.wrap(std::move(cause));
  return std::unexpected(std::move(e));
}

Error notOwned() { return Error(code::notHtml, "only pages Brindlemoor wrote can be opened"); }

// Lexical clean-up of a path: repeated separators, "." and ".." resolved
// without looking at the disk. A relative path stays relative.
std::string cleanPath(std::string_view p) {
  const bool absolute = p.starts_with('/');
  std::vector<std::string_view> parts;
  while (!p.empty()) {
    size_t slash = p.find('/');
    std::string_view part = p.substr(0, slash);
    p.remove_prefix(slash == std::string_view::npos ? p.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Creates the page new in the folder, writes it and closes it; the file is
// gone again if any of that fails.
Result<Record> createPage(int dirFd, const std::string& name, std::string_view html, FileFaults* faults) {
  if (int e = injectedFault(faults, FileStep::Create, name)) return fail(sysError(e));
  int fd = openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(sysError(errno));
  int e = injectedFault(faults, FileStep::Write, name);
  if (!e) e = writeAll(fd, html);
  // Taken from the descriptor, so the record describes the file we wrote
  // even if something replaced the name in the meantime.
  struct stat st {};
  if (!e && fstat(fd, &st) != 0) e = errno;
  int ce = injectedFault(faults, FileStep::Close, name);
  if (::close(fd) != 0 && !ce && errno != EINTR) ce = errno;
  if (!e) e = ce;
  if (e) {
    unlinkat(dirFd, name.c_str(), 0);
    return fail(sysError(e));
  }
  return Record{st.st_size, mtimeNsOf(st)};
}

}  // namespace

std::string pageDirUnder(const std::string& tempDir) {
  std::string temp = tempDir;
  if (char* resolved = realpath(tempDir.c_str(), nullptr)) {
    temp = resolved;
    free(resolved);
  }
  if (!temp.starts_with('/')) {
    // A relative $TMPDIR that does not exist yet: anchor it where we are, so
    // the folder is still one fixed place for the whole run.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd)) temp = joinPath(cwd, temp);
  }
  return joinPath(joinPath(cleanPath(temp), "Brindlemoor"), "pages");
}

const std::string& defaultPageDir() {
  static const std::string dir = [] {
    const char* t = getenv("TMPDIR");
    return pageDirUnder(t && *t ? t : "/tmp");
  }();
  return dir;
}

Writer::Writer(WriterOptions opts)
    : dir_(opts.tempDir.empty() ? defaultPageDir() : pageDirUnder(opts.tempDir)),
      max_(opts.max),
      now_(opts.clock ? *opts.clock : SystemClock::instance()),
      rand_(opts.random ? *opts.random : SystemRandom::instance()),
      opener_(opts.opener ? *opts.opener : GioOpener::instance()),
      faults_(opts.faults) {}

Result<std::string> checkPage(std::string_view name, std::string_view html, int64_t max) {
  if (isBlank(html)) return fail(code::empty, "there's nothing to open");
  if (static_cast<int64_t>(html.size()) > max) {
    auto mb = (static_cast<int64_t>(html.size()) + kMiB - 1) / kMiB;
    return fail(code::tooLarge, fmt::format("the page is {} MB, over the {} MB limit", mb, max / kMiB));
  }
  auto slug = Slug(name);
  if (!slug) return fail(slug.error());
  if (!LooksLikeHTML(html)) return fail(code::notHtml, "this isn't an HTML page");
  return slug;
}

Result<std::string> Writer::Write(std::string_view name, std::string_view html) {
  auto slug = checkPage(name, html, max_);
  if (!slug) return fail(slug.error());

  std::lock_guard lock(mu_);
  auto root = secureRoot(dir_, faults_);
  if (!root) return writeFailed(root.error());
  const int dirFd = root->get();
  auto loaded = loadManifest(dirFd, faults_);
  if (!loaded) return writeFailed(loaded.error());
  records_ = std::move(*loaded);
  clean(dirFd);

  uint8_t suffix[4];
  if (auto r = rand_.fill(suffix); !r) return writeFailed(r.error());
  const std::string file = *slug + "-" + hexOf(suffix) + ".html";
  auto rec = createPage(dirFd, file, html, faults_);
  if (!rec) return writeFailed(rec.error());

  records_[file] = *rec;
  if (auto saved = saveManifest(dirFd, records_, rand_, faults_); !saved) {
    records_.erase(file);
    unlinkat(dirFd, file.c_str(), 0);
    return writeFailed(saved.error());
  }
  return joinPath(dir_, file);
}

Status Writer::Open(std::string_view path) {
  // Decided on the text alone first: a path that can't be one of ours never
  // reaches the disk.
  if (path.find('\0') != std::string_view::npos) return fail(notOwned());
  const std::string clean = cleanPath(path);
  const std::string name = baseName(clean);
  if (dirName(clean) != dir_ || !isPageName(name)) return fail(notOwned());
  const std::string full = joinPath(dir_, name);

  {
    std::lock_guard lock(mu_);
    auto root = secureRoot(dir_, faults_);
    if (!root) return writeFailed(root.error());
    auto loaded = loadManifest(root->get(), faults_);
    if (!loaded) return writeFailed(loaded.error());
    records_ = std::move(*loaded);

    struct stat st {};
    if (fstatat(root->get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      Error cause = sysError(errno);
      return fail(notOwned().wrap(std::move(cause)));
    }
    auto it = records_.find(name);
    if (it == records_.end()) return fail(notOwned().wrap(Error(bm::code::io, "the page has no record")));
    if (!S_ISREG(st.st_mode) || st.st_size != it->second.size || mtimeNsOf(st) != it->second.mtimeNs) {
      return fail(notOwned().wrap(Error(bm::code::io, "the page changed after it was written")));
    }
  }

  // Launched outside the lock: starting a browser can take a while and
  // must not hold up other pages being written.
  if (auto r = opener_.open(full); !r) {
    Error e(code::openFailed, "no browser opened the page");
    e.wrap(r.error());
    return fail(std::move(e));
  }
  return {};
}

void Writer::clean(int dirFd) {
  bool changed = false;
  std::vector<std::pair<std::string, Record>> pages;
  for (auto it = records_.begin(); it != records_.end();) {
    if (isPageName(it->first) && matchesRecord(dirFd, it->first, it->second)) {
      pages.emplace_back(*it);
      ++it;
    } else {
      it = records_.erase(it);
      changed = true;
    }
  }
  std::stable_sort(pages.begin(), pages.end(),
                   [](const auto& a, const auto& b) { return a.second.mtimeNs > b.second.mtimeNs; });

  int64_t nowNs = 0;
  const int64_t nowMs = now_.nowMs();
  if (__builtin_mul_overflow(nowMs, int64_t{1'000'000}, &nowNs)) {
    nowNs = nowMs < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  for (size_t pos = 0; pos < pages.size(); ++pos) {
    const auto& [name, rec] = pages[pos];
    int64_t age = 0;
    if (__builtin_sub_overflow(nowNs, rec.mtimeNs, &age)) {
      age = rec.mtimeNs < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    }
    if (age < kMinAgeNs || (pos < kKeepNewest && age < kMaxAgeNs)) continue;
    // Checked again right before: a page edited since it was recorded is no
    // longer ours to delete.
    if (!matchesRecord(dirFd, name, rec)) continue;
    if (unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) {
      records_.erase(name);
      changed = true;
    }
  }
  if (changed) (void)saveManifest(dirFd, records_, rand_, faults_);
}

}  // namespace bm::htmlfile
