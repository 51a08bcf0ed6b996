#include "shell/downloads.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/fs.h"
#include "base/random.h"
#include "base/utf8.h"

namespace bm::shell {
namespace {

// Leaves room for " (999)" and an extension inside the 255-byte limit most
// file systems put on a name, whatever script the title is in.
constexpr size_t kReadableBytes = 200;
// Past this many copies of one name something is wrong; stop asking.
constexpr int kMaxCopies = 1000;
constexpr size_t kMaxExtBytes = 16;

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

// The title with every character that can't sit in a file name, or would
// read badly there, replaced; runs of spaces become one.
std::string cleanTitle(std::string_view title) {
  const std::string text = toValidUtf8(title);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    char put = static_cast<char>(c);
    if (isControl(c)) {
      put = ' ';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      put = ' ';  // U+0080..U+009F, the other controls
      ++i;
    } else if (c == '/') {
      put = '-';
    }
    if (put == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += put;
  }
  return out;
}

void trimEnds(std::string& s) {
  size_t start = s.find_first_not_of(" .");
  if (start == std::string::npos) {
    s.clear();
    return;
  }
  s.erase(0, start);
  s.erase(s.find_last_not_of(" .") + 1);
}

// The longest prefix of at most `chars` characters (code points).
size_t charPrefix(std::string_view s, size_t chars) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (n++ == chars) return i;
  }
  return s.size();
}

bool isPlainExt(std::string_view ext) {
  if (ext.size() < 2 || ext.size() > kMaxExtBytes) return false;
  for (char c : ext.substr(1)) {
    if (!g_ascii_isalnum(c)) return false;
  }
  return true;
}

std::string systemUserFolder() {
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? dir : "";
}

std::string systemHomeFolder() {
  const char* home = g_get_home_dir();
  return home ? home : "";
}

Error placeFailed(int err) { return sysError(err); }

}  // namespace

int renameNoReplace(int dirFd, const std::string& from, const std::string& to) {
  if (::renameat2(dirFd, from.c_str(), dirFd, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int e = errno;
  if (e != EINVAL && e != ENOSYS) return e;
  // A file system without the flag: a hard link fails just the same when
  // the name is taken.
  if (::linkat(dirFd, from.c_str(), dirFd, to.c_str(), 0) != 0) return errno;
  ::unlinkat(dirFd, from.c_str(), 0);
  return 0;
}

DownloadSeams systemDownloadSeams() { return {systemUserFolder, systemHomeFolder, renameNoReplace}; }

Result<std::string> downloadFolder(const DownloadSeams& seams) {
  std::string folder = seams.userFolder ? seams.userFolder() : "";
  if (folder.empty()) {
    std::string home = seams.homeFolder ? seams.homeFolder() : "";
    if (home.empty()) return fail(Error(code::io, "there is no home folder").withErrno(ENOENT));
    folder = joinPath(home, "Downloads");
  }
  if (auto made = makeDirs(folder, 0700); !made) return fail(placeFailed(made.error()));
  return folder;
}

std::string readableName(std::string_view title, std::string_view fallback) {
  std::string name = cleanTitle(title);
  trimEnds(name);
  name.resize(utf8Prefix(std::string_view(name).substr(0, charPrefix(name, kReadableChars)), kReadableBytes));
  trimEnds(name);
  return name.empty() ? std::string(fallback) : name;
}

FileName downloadName(std::string_view suggested) {
  if (auto slash = suggested.find_last_of('/'); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string_view stem = suggested, ext;
  size_t first = suggested.find_first_not_of(". ");
  if (auto dot = suggested.rfind('.'); dot != std::string_view::npos && first != std::string_view::npos &&
                                       dot > first && isPlainExt(suggested.substr(dot))) {
    stem = suggested.substr(0, dot);
    ext = suggested.substr(dot);
  }
  return {readableName(stem, "download"), std::string(ext)};
}

Result<std::string> temporaryName(std::string_view suffix) {
  uint8_t bytes[8];
  if (auto r = SystemRandom::instance().fill(bytes); !r) return fail(r.error());
  static const char* hex = "0123456789abcdef";
  std::string name = ".brindlemoor-";
  for (uint8_t b : bytes) {
    name += hex[b >> 4];
    name += hex[b & 15];
  }
  return name + std::string(suffix);
}

Result<std::string> placeFile(const std::string& folder, const std::string& tempName, const FileName& name,
                              const DownloadSeams& seams) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return fail(placeFailed(errno));
  auto rename = seams.renameNoReplace ? seams.renameNoReplace : renameNoReplace;
  for (int n = 0; n < kMaxCopies; ++n) {
    std::string candidate = n == 0 ? name.stem + name.ext : name.stem + " (" + std::to_string(n) + ")" + name.ext;
    struct stat st {};
    if (::fstatat(dir.get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
    if (errno != ENOENT) return fail(placeFailed(errno));
    // The name was free a moment ago; the move itself refuses it if that
    // changed, and the next name is tried.
    int e = rename(dir.get(), tempName, candidate);
    if (e == EEXIST) continue;
    if (e) return fail(placeFailed(e));
    (void)syncDirAt(dir.get(), ".");
    return joinPath(folder, candidate);
  }
  return fail(Error(code::io, "every name for the file is taken").withErrno(EEXIST));
}

}  // namespace bm::shell
