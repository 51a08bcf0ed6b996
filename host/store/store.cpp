/*
 * Keeps each document as a JSON file in one folder that is opened by descriptor, sealed through
 * the codec when a sealer is set. A write checks the JSON and verifies the sealed blob on side
 * threads while the codec writes a temporary file. Before the new file is put in place, rotate
 * turns the current main file into the backup, or moves a damaged or foreign one aside. A read
 * tries the main file and then the backup. Open removes stale temporaries, seals plain files once
 * per Store and takes the note left by an unsaved close. The mutex guards the file steps and the
 * size-and-time prints that let rotation skip reloading files this process wrote.
 */
#include "store/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <cerrno>

#include "base/fs.h"
#include "base/json.h"
#include "base/utf8.h"
#include "store/names.h"

namespace bm::store {
namespace {

// Used only for the MB figures in messages; integer division gives 67,108,864 / kMiB = 64.
constexpr int64_t kMiB = 1 << 20;
// A .tmp file last modified more than this long before the clock's now is taken as left by a
// killed write.
constexpr int64_t kStaleTempMs = 60'000;
constexpr size_t kCloseNoteMaxBytes = 40;
constexpr std::string_view kCloseNoteName = "unsaved-at-close.note";

// True when the file exists and does not start as a sealed file does.
bool mayBePlain(int folder, const std::string& name) {
  // O_NOFOLLOW makes a link at the name fail to open, and O_NONBLOCK keeps the open from waiting
  // on a FIFO.
  Fd fd(::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  // Any failure other than absence returns true, so the caller still goes on to the codec load.
  if (!fd) return errno != ENOENT;
  // Reads at most one byte past the header length; a read error also counts as possibly plain.
  char head[kSealedHeader.size() + 1];
  ssize_t n = ::read(fd.get(), head, sizeof head);
  return n < 0 || !isSealedFile(std::string_view(head, static_cast<size_t>(n)));
}

// The document file names of a folder entry: "<stem>.json" or
// "<stem>.json.bak" whose stem is a base the store writes.
bool isDocumentFile(const DirEntry& e) {
  if (e.isDir) return false;
  std::string_view name = e.name;
  std::string_view stem;
  // 5 and 9 are the lengths of ".json" and ".json.bak", so "w.json.bak" gives the stem "w".
  if (name.ends_with(".json")) {
    stem = name.substr(0, name.size() - 5);
  } else if (name.ends_with(".json.bak")) {
    stem = name.substr(0, name.size() - 9);
  } else {
    return false;
  }
  return idOf(stem).has_value();
}

}  // namespace

// clock_ is declared before codec_, so the codec receives the chosen clock, the system one when
// none is given.
Store::Store(Options opts)
    : dir_(std::move(opts.dir)),
      clock_(opts.clock ? *opts.clock : SystemClock::instance()),
      codec_(std::move(opts.sealer), clock_, opts.faults),
      gate_(opts.closeTimeout, std::move(opts.closeWait)) {}

std::string Store::archiveDir() const { return joinPath(dir_, "archive"); }

std::expected<Fd, int> Store::openFolder(bool create) const {
  // The data folder above is the program's own and taken as it is given;
  // from the store's folder down nothing is reached through a link.
  std::string parent = dirName(dir_);
  // Only a creating call makes the parent chain, with mode 0700.
  if (create) {
    if (auto made = makeDirs(parent, 0700); !made) return std::unexpected(made.error());
  }
  Fd above(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!above) return std::unexpected(errno);
  return openDirAt(above.get(), baseName(dir_), create ? std::optional<mode_t>(0700) : std::nullopt);
}

std::expected<Fd, int> Store::openArchive(int folder, bool create) const {
  return openDirAt(folder, "archive", create ? std::optional<mode_t>(0700) : std::nullopt);
}

// The gate is armed first; the close note is taken last, so a failed listing returns before the
// note is read and leaves it for the next Open.
Result<Info> Store::Open() {
  gate_.arm();
  auto folder = openFolder(true);
  if (!folder) return fail(folderFail(folder.error(), kDataFolder, "can't create the data folder"));
  removeStaleTemps(folder->get());
  // A write killed while archiving leaves its temporary file there.
  if (auto archive = openArchive(folder->get(), false)) removeStaleTemps(archive->get());
  sealLegacy(folder->get());
  auto entries = listIn(folder->get());
  if (!entries) return fail(entries.error());
  Info info;
  info.dir = dir_;
  info.entries = std::move(*entries);
  info.encrypted = codec_.encrypted();
  info.unsavedAtClose = takeCloseNote(folder->get());
  return info;
}

// Listing, stat and unlink failures are all ignored: cleanup never makes Open fail.
void Store::removeStaleTemps(int folder) {
  auto entries = listDirAt(folder, ".");
  if (!entries) return;
  int64_t now = clock_.nowMs();
  for (const auto& e : *entries) {
    if (e.isDir || !e.name.ends_with(".tmp")) continue;
    auto st = statAt(folder, e.name);
    // With now − mtime = 61,000 ms the file is deleted; with 50,000 ms it is kept.
    if (st && now - st->mtimeMs() > kStaleTempMs) ::unlinkat(folder, e.name.c_str(), 0);
  }
}

Result<std::vector<Entry>> Store::List() {
  auto folder = openFolder(false);
  if (!folder) {
    // The folder is not created here; a missing folder is simply an empty store.
    if (folder.error() == ENOENT) return std::vector<Entry>{};
    return fail(folderFail(folder.error(), kDataFolder, "can't list the data folder"));
  }
  return listIn(folder->get());
}

Result<std::vector<Entry>> Store::listIn(int folder) const {
  auto entries = listDirAt(folder, ".");
  if (!entries) {
    Error e(code::io, "can't list the data folder");
    return fail(e.wrap(sysError(entries.error())));
  }
  // Mains and backups are collected apart, keyed by the decoded id, so a backup is listed only for
  // an id that has no main file.
  std::map<std::string, Entry> mains, backups;
  for (const auto& e : *entries) {
    if (e.isDir) continue;
    std::string_view name = e.name;
    std::map<std::string, Entry>* table = nullptr;
    std::string_view stem;
    if (name.ends_with(".json")) {
      stem = name.substr(0, name.size() - 5);
      table = &mains;
    } else if (name.ends_with(".json.bak")) {
      stem = name.substr(0, name.size() - 9);
      table = &backups;
    } else {
      continue;
    }
    auto id = idOf(stem);
    if (!id) continue;
    auto st = statAt(folder, e.name);
    // Links are never followed in our folder, so one cannot be read back.
    if (!st || !st->isRegular()) continue;
    (*table)[*id] = Entry{*id, st->size, st->mtimeMs()};
  }
  // try_emplace never replaces an existing main, so a lone backup is listed with its own size and
  // time.
  for (auto& [id, entry] : backups) mains.try_emplace(id, entry);
  std::vector<Entry> out;
  out.reserve(mains.size());
  for (auto& [id, entry] : mains) out.push_back(std::move(entry));  // std::map keeps byte order
  return out;
}

Result<ReadResult> Store::Read(std::string_view id) {
  auto base = fileBase(id);
  if (!base) return fail(base.error());
  std::lock_guard lk(mu_);
  std::string mainName = *base + ".json";
  auto folder = openFolder(false);
  if (!folder) {
    if (folder.error() == ENOENT) return ReadResult{};
    return fail(folderFail(folder.error(), kDataFolder, "can't read " + mainName));
  }
  auto main = codec_.load(folder->get(), mainName, Content::Json);
  // bytes is the length of the plain text, not the file size that Entry reports.
  if (main && main->state == FileState::Clean) {
    int64_t bytes = static_cast<int64_t>(main->plain.size());
    return ReadResult{true, std::move(main->plain), false, bytes, main->info.mtimeMs()};
  }
  // Only absence of the main file permits falling back to the backup; any other load failure is
  // reported at once, a Store kind unchanged and the rest wrapped with the file name.
  bool mainMissing = !main && main.error().kind == LoadFailure::NotFound;
  if (!main && !mainMissing) {
    if (main.error().kind == LoadFailure::Store) return fail(main.error().error);
    Error e(code::io, "can't read " + mainName);
    return fail(e.wrap(main.error().error));
  }
  // Reached when the main file is missing, or was loaded but is locked or corrupt.
  auto bak = codec_.load(folder->get(), mainName + ".bak", Content::Json);
  if (bak && bak->state == FileState::Clean) {
    int64_t bytes = static_cast<int64_t>(bak->plain.size());
    return ReadResult{true, std::move(bak->plain), true, bytes, bak->info.mtimeMs()};
  }
  bool bakMissing = !bak && bak.error().kind == LoadFailure::NotFound;
  if (mainMissing && bakMissing) return ReadResult{};
  // A locked main file is reported before a locked backup, and either before corruption; with a
  // corrupt main file and a locked backup the error names w.json.bak.
  if (main && main->state == FileState::Locked) return fail(lockedFile(mainName));
  if (bak && bak->state == FileState::Locked) return fail(lockedFile(mainName + ".bak"));
  return fail(code::corrupt, mainName + " and its previous version can't be read as JSON");
}

Result<WriteResult> Store::Write(std::string_view id, std::string_view text) {
  auto base = fileBase(id);
  if (!base) return fail(base.error());
  int64_t size = static_cast<int64_t>(text.size());
  // The limit applies to the plain text before sealing; one byte over it still prints as 64 MB
  // because of the integer division.
  if (size > kMaxBytes) {
    return fail(code::tooLarge, "the workspace is " + std::to_string(size / kMiB) + " MB, over the " +
                                    std::to_string(kMaxBytes / kMiB) + " MB limit");
  }
  // The JSON check and the read-back of the sealed blob run beside the disk
  // write; the new file is only put in place once both have passed, and a
  // refused text leaves nothing behind but a deleted temporary file.
  auto checking = std::async(std::launch::async, [text] { return isValidJson(text); });
  // Sealing starts without waiting for the JSON check; if sealing fails, the check's verdict is
  // taken first so invalid input reports as invalid.
  auto content = codec_.sealUnchecked(text);
  if (!content) {
    if (!checking.get()) return fail(code::invalid, "the workspace isn't valid JSON");
    return fail(content.error());
  }
  // Waits on the JSON check and only then compares the sealed blob against the text.
  auto verifying = std::async(std::launch::async, [&]() -> Status {
    if (!checking.get()) return fail(code::invalid, "the workspace isn't valid JSON");
    return codec_.verify(*content, text);
  });
  // The first call takes the verdict and consumes the future; later calls return success, so a
  // failure surfaces only through the call that took it first.
  auto verified = [&]() -> Status { return verifying.valid() ? verifying.get() : Status{}; };

  // The lock is taken only after sealing, so the JSON check, sealing and verification of
  // concurrent writers run outside it, while their file steps are serialized.
  std::lock_guard lk(mu_);
  auto folder = openFolder(true);
  if (!folder) {
    if (auto v = verified(); !v) return fail(v.error());
    return fail(folderFail(folder.error(), kDataFolder, "can't create the data folder"));
  }
  const int dirFd = folder->get();
  std::string mainName = *base + ".json";
  // The callback runs inside the codec's write before the new file goes in place: it waits for the
  // verdict, then rotates the current main file into the backup.
  auto written = codec_.write(dirFd, mainName, *content, [&]() -> Status {
    if (auto v = verified(); !v) return v;
    return rotate(dirFd, *base, clock_.nowMs());
  });
  // Taken again after the write so a failed verdict is reported ahead of any write error.
  if (auto v = verified(); !v) return fail(v.error());
  if (!written) return fail(writeFailure(written.error()));
  // Frees the sealed copy, which can be as large as the text, before the remaining file steps.
  content->blob.clear();
  content->blob.shrink_to_fit();
  // The backup that rotation just produced can be a plain file from before sealing; it is sealed
  // in place and its print recorded so the next rotation trusts it.
  if (codec_.encrypted()) {
    std::string bakName = mainName + ".bak";
    if (sealInPlace(dirFd, bakName, Content::Json)) {
      if (auto st = statAt(dirFd, bakName)) bakPrint_[*base] = Print{st->size, st->mtimeNs};
    }
  }
  auto st = statAt(dirFd, mainName);
  // The print lets the next rotate skip reloading this file; without a stat, savedAt falls back to
  // the clock.
  if (st) mainPrint_[*base] = Print{st->size, st->mtimeNs};
  return WriteResult{size, st ? st->mtimeMs() : clock_.nowMs()};
}

Status Store::moveAside(int folder, const std::string& from, const std::string& to) {
  // Never replace an earlier file set aside in the same millisecond: damaged
  // files are kept, not deleted.
  std::string target = to;
  // Tries the name, then "-1", "-2" and so on: if "w.json.corrupt-123" exists, the file goes to
  // "w.json.corrupt-123-1". It gives up after 1000 tries, the last being "-999".
  for (int n = 1;; ++n) {
    int rc = storeRenameNoReplace(folder, from, folder, target, clock_, codec_.faults());
    if (rc == 0) return {};
    if (rc != EEXIST || n >= 1000) return fail(sysError(rc));
    target = to + "-" + std::to_string(n);
  }
}

Status Store::rotate(int folder, const std::string& base, int64_t nowMs) {
  std::string mainName = base + ".json";
  std::string bakName = mainName + ".bak";
  std::string ms = std::to_string(nowMs);
  // A main file this process wrote and nobody touched since is known to be
  // clean; reading and unsealing it again would double the cost of a save.
  auto mainStat = statAt(folder, mainName);
  auto known = mainPrint_.find(base);
  if (mainStat && known != mainPrint_.end() && known->second == Print{mainStat->size, mainStat->mtimeNs}) {
    return keepAsBackup(folder, base, ms);
  }
  auto main = codec_.load(folder, mainName, Content::Json);
  // Absence means this is the first write and there is nothing to rotate; an OS failure aborts the
  // write; a Store failure, such as an oversized file, moves the file aside as corrupt.
  if (!main) {
    switch (main.error().kind) {
      case LoadFailure::NotFound:
        return {};
      case LoadFailure::Os:
        return fail(main.error().error);
      case LoadFailure::Store:
        return moveAside(folder, mainName, mainName + ".corrupt-" + ms);
    }
  }
  FileState state = main->state;
  // Only the state is needed, so the text is freed at once.
  main->plain.clear();
  main->plain.shrink_to_fit();
  if (state == FileState::Corrupt) return moveAside(folder, mainName, mainName + ".corrupt-" + ms);
  // A locked main file is moved aside only when a clean backup remains readable; otherwise the
  // write is refused and both files stay as they were. The backup itself is left in place.
  if (state == FileState::Locked) {
    auto bak = codec_.load(folder, bakName, Content::Json);
    if (!bak || bak->state != FileState::Clean) return fail(lockedFile(mainName));
    return moveAside(folder, mainName, mainName + ".locked-" + ms);
  }
  return keepAsBackup(folder, base, ms);
}

// The existing backup is checked unless its print matches one this process recorded; a locked or
// damaged one is moved aside rather than overwritten, and a clean one is replaced by the rename.
Status Store::keepAsBackup(int folder, const std::string& base, const std::string& ms) {
  std::string mainName = base + ".json";
  std::string bakName = mainName + ".bak";
  if (auto st = statAt(folder, bakName)) {
    auto known = bakPrint_.find(base);
    if (known == bakPrint_.end() || known->second != Print{st->size, st->mtimeNs}) {
      auto bak = codec_.load(folder, bakName, Content::Json);
      if (bak && bak->state == FileState::Locked) {
        if (auto r = moveAside(folder, bakName, bakName + ".locked-" + ms); !r) return r;
      } else if (!bak ? bak.error().kind != LoadFailure::NotFound : bak->state == FileState::Corrupt) {
        if (auto r = moveAside(folder, bakName, bakName + ".corrupt-" + ms); !r) return r;
      }
    }
  }
  // The print is dropped before the rename, so a failed rename leaves no stale trust and the next
  // rotation reloads the main file.
  mainPrint_.erase(base);
  if (int rc = storeRename(folder, mainName, bakName, clock_, codec_.faults())) return fail(sysError(rc));
  // A rename keeps the file's size and modification time, so the backup print equals what the main
  // print was.
  if (auto st = statAt(folder, bakName)) bakPrint_[base] = Print{st->size, st->mtimeNs};
  return {};
}

bool Store::sealInPlace(int folder, const std::string& name, Content expected) {
  // Most files are sealed already; a look at the header spares reading them.
  if (!mayBePlain(folder, name)) return false;
  auto loaded = codec_.load(folder, name, expected);
  // Files that are already sealed, unreadable, corrupt, locked or empty are left untouched and
  // give false.
  if (!loaded || loaded->sealed || loaded->state != FileState::Clean || loaded->plain.empty()) return false;
  auto content = codec_.seal(loaded->plain);
  if (!content || !content->sealed) return false;
  // The file keeps its time so the saved-at the interface shows stays true.
  return codec_.write(folder, name, *content, {}, loaded->info.mtimeNs).has_value();
}

// Runs only with a sealer, and once per Store through legacyDone_; files that appear later stay
// plain. Archive files are sealed as text, so they need not be JSON.
void Store::sealLegacy(int folder) {
  if (!codec_.encrypted()) return;
  std::lock_guard lk(mu_);
  if (legacyDone_) return;
  legacyDone_ = true;
  if (auto entries = listDirAt(folder, ".")) {
    for (const auto& e : *entries) {
      if (isDocumentFile(e)) sealInPlace(folder, e.name, Content::Json);
    }
  }
  auto archive = openArchive(folder, false);
  if (!archive) return;
  if (auto entries = listDirAt(archive->get(), ".")) {
    for (const auto& e : *entries) {
      if (!e.isDir && parseArchive(e.name)) sealInPlace(archive->get(), e.name, Content::Text);
    }
  }
}

std::optional<CloseNote> Store::takeCloseNote(int folder) {
  const std::string noteName(kCloseNoteName);
  auto raw = readFileCappedAt(folder, noteName, 64 * 1024);
  // A missing or unreadable note gives nothing. A note that is read is deleted before it is
  // parsed, so a malformed one is neither reported nor read again.
  if (!raw) return std::nullopt;
  ::unlinkat(folder, noteName.c_str(), 0);
  auto j = parseJson(*raw);
  if (!j || !j->is_object()) return std::nullopt;
  CloseNote note;
  auto at = j->find("at");
  if (at == j->end() || !at->is_number_integer()) return std::nullopt;
  note.at = at->get<int64_t>();
  if (auto err = j->find("error"); err != j->end()) {
    if (!err->is_string()) return std::nullopt;
    note.error = err->get<std::string>();
  }
  // A note needs an integer "at" above zero and, when "error" is present, a string; {"at":0,...}
  // is dropped.
  if (note.at <= 0) return std::nullopt;
  return note;
}

void Store::recordUnsavedClose(std::string_view code) {
  // Cut on a character boundary: half a character would not survive JSON.
  std::string cut = toValidUtf8(code.substr(0, utf8Prefix(code, kCloseNoteMaxBytes)));
  CloseNote note{clock_.nowMs(), cut};
  std::string text = dumpJson(toJson(note));
  auto folder = openFolder(true);
  // If the folder cannot be opened or created, the note is dropped silently.
  if (!folder) return;
  std::string_view pieces[] = {text};
  AtomicWriteOptions o;
  o.dirFd = folder->get();
  o.clock = &clock_;
  o.faults = codec_.faults();
  (void)writeFileAtomic(std::string(kCloseNoteName), pieces, o);
}

bool Store::HoldClose(std::function<void()> flush, std::function<void()> quit) {
  return gate_.hold(std::move(flush), std::move(quit));
}

void Store::CloseReady(std::string_view code) {
  // An empty code writes no note; the gate is released in either case, after any note has been
  // written.
  if (!code.empty()) recordUnsavedClose(code);
  gate_.release();
}

}  // namespace bm::store
