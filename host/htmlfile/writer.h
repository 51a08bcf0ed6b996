#pragma once
// The page writer: puts an HTML text the interface generated into a private
// folder under the temporary folder and opens it in the user's browser.
//
// The folder chain <temp>/Brindlemoor/pages is re-checked at every call and
// then used only through its descriptor, so a link or a swapped folder can
// never redirect a write. Only files the writer created and recorded in its
// manifest can be opened, and old pages are removed as new ones arrive.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/random.h"
#include "htmlfile/opener.h"

namespace bm::htmlfile {

inline constexpr int64_t kDefaultMaxBytes = 33'554'432;
inline constexpr std::string_view kManifestName = ".brindlemoor-pages.json";
inline constexpr int64_t kManifestMaxBytes = 1'048'576;

// What the writer knows about a page it wrote: enough to tell that the file
// is still the one it made.
struct Record {
  int64_t size = 0;
  int64_t mtimeNs = 0;  // ns since 1970-01-01 UTC
  bool operator==(const Record&) const = default;
};
using Records = std::map<std::string, Record>;

// The page folder for a temporary folder: links resolved where possible,
// absolute, then Brindlemoor/pages.
std::string pageDirUnder(const std::string& tempDir);

// The process's page folder, under $TMPDIR or /tmp; computed on first use.
const std::string& defaultPageDir();

// The file-name part of a page from the name the user gave it. Fails with
// not_html when the name carries another extension than .html.
Result<std::string> Slug(std::string_view name);

// Whether a text starts like an HTML document once a byte-order mark, white
// space and comments are skipped. Refuses invalid UTF-8 and NUL.
bool LooksLikeHTML(std::string_view text);

// Whether a text is empty once white space is trimmed.
bool isBlank(std::string_view text);

// The checks a page passes before anything is made of it: not blank, at
// most max bytes, a name with no extension other than .html, and content
// that starts like HTML. Returns the name's slug.
Result<std::string> checkPage(std::string_view name, std::string_view html, int64_t max);

// Whether a file name has the form of a page the writer names.
bool isPageName(std::string_view name);

struct WriterOptions {
  std::string tempDir;  // empty: the process's temporary folder
  int64_t max = kDefaultMaxBytes;
  Clock* clock = nullptr;          // system clock if null
  RandomSource* random = nullptr;  // system (cryptographic) source if null
  Opener* opener = nullptr;        // the desktop's default browser if null
  // Failure points for tests. Create, Write, Flush, Close and Rename are
  // consulted for the page and the manifest's temporary file (with its file
  // name); Read before each folder level and the manifest are opened (with
  // the level's or the manifest's name).
  FileFaults* faults = nullptr;
};

class Writer {
 public:
  explicit Writer(WriterOptions opts = {});
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Writes a new page and returns its full path.
  Result<std::string> Write(std::string_view name, std::string_view html);

  // Opens a page this writer wrote (and that is unchanged) in the browser.
  Status Open(std::string_view path);

  const std::string& dir() const { return dir_; }

 private:
  void clean(int dirFd);

  const std::string dir_;
  const int64_t max_;
  Clock& now_;
  RandomSource& rand_;
  Opener& opener_;
  FileFaults* const faults_;
  std::mutex mu_;
  Records records_;  // the manifest as read for the current call only
};

}  // namespace bm::htmlfile
