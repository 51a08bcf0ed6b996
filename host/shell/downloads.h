#pragma once
// Where files the program saves for the user land: the download folder,
// under a name a person can read, and never over a file that is already
// there. The window's downloads and saved PDFs both go through here, so the
// two always agree on folder and naming.

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace bm::shell {

// Everything placement asks of the system, so tests can move the folder,
// fill the disk or race a file into place.
struct DownloadSeams {
  // The folder the desktop names for downloads; "" when it names none.
  std::function<std::string()> userFolder;
  std::function<std::string()> homeFolder;
  // Moves `from` to `to`, both inside the folder dirFd, failing with EEXIST
  // rather than replacing `to`. Returns 0 or the errno.
  std::function<int(int dirFd, const std::string& from, const std::string& to)> renameNoReplace;
};

// The desktop's folder and the system's no-replace rename.
DownloadSeams systemDownloadSeams();

// renameat2 without replacing, or link then unlink where the file system
// has no such rename. 0 or the errno.
int renameNoReplace(int dirFd, const std::string& from, const std::string& to);

// The download folder: the desktop's choice, else Downloads in the home
// folder. A missing folder is created, readable by the owner only.
Result<std::string> downloadFolder(const DownloadSeams& seams);

// A title made fit to be a file name that still reads like the title:
// controls become spaces, slashes dashes, runs of spaces one space, no
// leading dot (a hidden file) and at most kReadableChars characters.
// `fallback` when nothing is left.
inline constexpr size_t kReadableChars = 80;
std::string readableName(std::string_view title, std::string_view fallback);

// The name a page suggested for a download: its last path part only, made
// readable, with its extension kept.
struct FileName {
  std::string stem;
  std::string ext;  // with its dot, or ""
};
FileName downloadName(std::string_view suggested);

// A hidden name for a file still being written in the download folder:
// ".brindlemoor-" and 16 random hex digits, then the suffix.
Result<std::string> temporaryName(std::string_view suffix);

// Moves the finished file `tempName` (inside `folder`) to stem + ext, or to
// "stem (1)ext", "stem (2)ext" ... whichever is free when the move is made.
// A file that appears under a name after it was found free is kept, and the
// next name is tried. Returns the full path. The temporary file is left
// where it was on failure; its owner removes it.
Result<std::string> placeFile(const std::string& folder, const std::string& tempName, const FileName& name,
                              const DownloadSeams& seams);

}  // namespace bm::shell
