/*
 * Keeps dated copies of a workspace's documents in an archive folder under the data folder, and
 * moves a workspace's files there when it is removed. Every copy is named from the document's file
 * base, a tag and a millisecond stamp. nextStamp picks a stamp above every existing one of that
 * base, so names stay unique and rising. SaveArchive seals and writes a copy, then prune keeps the
 * newest ten that are not deleted copies; Archives lists copies and ReadArchive opens one by name.
 * SaveArchive and Remove hold mu_ while they touch files, but Archives and ReadArchive do not take
 * it.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/fs.h"
#include "store/names.h"
#include "store/store.h"

namespace bm::store {
namespace {

// One archive file as listed: its file name and the parts parseArchive read from it.
struct Found {
  std::string name;
  ArchiveName parsed;
};

// The archives of one base in the archive folder, or the errno.
std::expected<std::vector<Found>, int> archivesOf(int archive, std::string_view base) {
  auto entries = listDirAt(archive, ".");
  if (!entries) return std::unexpected(entries.error());
  std::vector<Found> out;
  for (const auto& e : *entries) {
    // Directories are skipped even when their names parse, and names parseArchive rejects are
    // ignored, so stray entries never count as archives.
    if (e.isDir) continue;
    auto a = parseArchive(e.name);
    if (a && a->base == base) out.push_back({e.name, std::move(*a)});
  }
  return out;
}

// Bounds how many stamps Remove tries for one file when the name it wants already exists, so a
// folder full of clashing names ends in an error, not an endless loop.
constexpr int kMaxStampProbes = 10'000;

}  // namespace

int64_t Store::nextStamp(int archive, const std::string& base, int64_t stamp) const {
  // Stamps of one base stay unique and rising even if the clock steps back.
  if (auto found = archivesOf(archive, base)) {
    // One pass is enough because the candidate only rises, and any stamp at or above it when seen
    // pushes it past that stamp. Example: clock 1000 with copies at 1001 and 1000, in either
    // order, gives 1002. A listing failure returns the clock value unchanged, and INT64_MAX is
    // skipped so the +1 can't overflow.
    for (const auto& f : *found) {
      if (f.parsed.stamp >= stamp && f.parsed.stamp < INT64_MAX) stamp = f.parsed.stamp + 1;
    }
  }
  return stamp;
}

void Store::prune(int archive, const std::string& base) {
  auto found = archivesOf(archive, base);
  if (!found) return;
  // Copies whose tag isDeletedTag accepts are left out of the count and never unlinked, so the
  // files Remove keeps survive any number of saves.
  std::erase_if(*found, [](const Found& f) { return isDeletedTag(f.parsed.tag); });
  if (found->size() <= 10) return;
  // Newest first, so everything from index 10 on is the oldest; a failed unlink is ignored and
  // that copy just stays.
  std::sort(found->begin(), found->end(),
            [](const Found& a, const Found& b) { return a.parsed.stamp > b.parsed.stamp; });
  for (size_t i = 10; i < found->size(); ++i) ::unlinkat(archive, (*found)[i].name.c_str(), 0);
}

// Every check, sealing included, runs before the lock and before any folder is opened, so bad
// input leaves the disk untouched, the archive folder included.
Result<Archive> Store::SaveArchive(std::string_view id, std::string_view tag, std::string_view text) {
  auto base = fileBase(id);
  if (!base) return fail(base.error());
  if (!validTag(tag)) return fail(code::invalid, "an archive tag is 1 to 40 lower-case letters, digits or dashes");
  if (static_cast<int64_t>(text.size()) > kMaxBytes) return fail(code::tooLarge, "the copy is over the size limit");
  // "<base>.<tag>.<stamp>.json" and its temporary file must fit in a name;
  // stamps are 13 digits until the year 2286, two more leave room.
  if (base->size() + tag.size() + 1 + 1 + 15 + 5 + kTempSuffixBytes > kMaxNameBytes)
    return fail(code::invalid, "this workspace id and tag are too long for an archive file name");
  auto content = codec_.seal(text);
  if (!content) return fail(content.error());

  std::lock_guard lk(mu_);
  constexpr std::string_view kCantCreate = "can't create the archive folder";
  auto folder = openFolder(true);
  if (!folder) return fail(folderFail(folder.error(), kDataFolder, kCantCreate));
  auto archive = openArchive(folder->get(), true);
  if (!archive) return fail(folderFail(archive.error(), kArchiveFolder, kCantCreate));
  // The stamp is chosen under mu_, so two saves of one base can't pick the same one.
  int64_t stamp = nextStamp(archive->get(), *base, clock_.nowMs());
  std::string name = archiveFileName(*base, tag, stamp);
  if (auto w = codec_.write(archive->get(), name, *content); !w) return fail(writeFailure(w.error()));
  // Pruning follows the write, so the new copy counts toward the ten; holding the highest stamp,
  // it is kept.
  prune(archive->get(), *base);
  // bytes is the plain text's length, while Archives reports the sealed file's size on disk.
  return Archive{name, std::string(id), std::string(tag), static_cast<int64_t>(text.size()), stamp};
}

Result<std::vector<Archive>> Store::Archives(std::string_view id) {
  auto base = fileBase(id);
  if (!base) return fail(base.error());
  constexpr std::string_view kCantList = "can't list the archive folder";
  auto folder = openFolder(false);
  if (!folder) {
    // A missing data or archive folder means nothing was ever archived: an empty list, not an
    // error.
    if (folder.error() == ENOENT) return std::vector<Archive>{};
    return fail(folderFail(folder.error(), kDataFolder, kCantList));
  }
  auto archive = openArchive(folder->get(), false);
  if (!archive) {
    if (archive.error() == ENOENT) return std::vector<Archive>{};
    return fail(folderFail(archive.error(), kArchiveFolder, kCantList));
  }
  auto found = archivesOf(archive->get(), *base);
  if (!found) {
    Error e(code::io, kCantList);
    return fail(e.wrap(sysError(found.error())));
  }
  std::vector<Archive> out;
  for (auto& f : *found) {
    auto st = statAt(archive->get(), f.name);
    // An entry that vanished since the listing, or isn't a regular file, is dropped.
    if (!st || !st->isRegular()) continue;
    out.push_back({f.name, std::string(id), f.parsed.tag, st->size, f.parsed.stamp});
  }
  // Newest first; entries with equal stamps keep their listing order.
  std::stable_sort(out.begin(), out.end(), [](const Archive& a, const Archive& b) { return a.savedAt > b.savedAt; });
  return out;
}

Result<std::string> Store::ReadArchive(std::string_view name) {
  // Only names parseArchive accepts are opened, which keeps out paths such as ../ or a backslash;
  // the base isn't checked against any workspace.
  if (!parseArchive(name)) return fail(code::invalid, "unknown archive");
  constexpr std::string_view kCantRead = "can't read the copy";
  auto folder = openFolder(false);
  if (!folder) return fail(folderFail(folder.error(), kDataFolder, kCantRead));
  auto archive = openArchive(folder->get(), false);
  if (!archive) return fail(folderFail(archive.error(), kArchiveFolder, kCantRead));
  auto loaded = codec_.load(archive->get(), std::string(name), Content::Text);
  if (!loaded) {
    // Failures the store itself classifies pass through with their own code; any other is reported
    // as io with the cause wrapped.
    if (loaded.error().kind == LoadFailure::Store) return fail(loaded.error().error);
    Error e(code::io, kCantRead);
    return fail(e.wrap(loaded.error().error));
  }
  // A copy sealed for another user or computer can't be unsealed here and is reported as locked
  // instead of read.
  if (loaded->state == FileState::Locked) return fail(lockedFile(name));
  return std::move(loaded->plain);
}

Result<Removed> Store::Remove(std::string_view id) {
  // Ids starting with an underscore are refused before any other check.
  if (id.starts_with("_")) return fail(code::invalid, "internal records can't be removed");
  auto base = fileBase(id);
  if (!base) return fail(base.error());
  std::lock_guard lk(mu_);
  Removed out{std::string(id), false, {}, archiveDir()};
  auto folder = openFolder(false);
  if (!folder) {
    // No data folder means nothing to remove: a success with found still false.
    if (folder.error() == ENOENT) return out;
    return fail(folderFail(folder.error(), kDataFolder, "can't list the data folder"));
  }
  const int dirFd = folder->get();
  auto entries = listDirAt(dirFd, ".");
  if (!entries) {
    Error e(code::io, "can't list the data folder");
    return fail(e.wrap(sysError(entries.error())));
  }
  // The main file moves last, so a failure part-way leaves the document
  // readable.
  std::string mainName = *base + ".json";
  std::string bakName = mainName + ".bak";
  // Moves go by index (damaged copies, locked copies, the backup, then the main file), and each
  // group takes the tag at the same index of kTags.
  std::vector<std::string> groups[4];
  for (const auto& e : *entries) {
    if (e.isDir) continue;
    const std::string& n = e.name;
    if (n.starts_with(mainName + ".corrupt-") || n.starts_with(bakName + ".corrupt-")) {
      groups[0].push_back(n);
    } else if (n.starts_with(mainName + ".locked-") || n.starts_with(bakName + ".locked-")) {
      groups[1].push_back(n);
    } else if (n == bakName) {
      groups[2].push_back(n);
    } else if (n == mainName) {
      groups[3].push_back(n);
    }
  }
  // A write cut between keeping the old main file as the backup and putting
  // the new one in place leaves no main file: the backup is then the newest
  // version there is, and is kept as the deleted document.
  if (groups[3].empty()) std::swap(groups[2], groups[3]);
  static constexpr std::string_view kTags[4] = {"deleted-damaged", "deleted-locked", "deleted-previous", "deleted"};
  // With nothing to move, the call returns before the archive folder is created.
  if (std::all_of(std::begin(groups), std::end(groups), [](const auto& g) { return g.empty(); })) return out;
  auto archive = openArchive(dirFd, true);
  if (!archive) return fail(folderFail(archive.error(), kArchiveFolder, "can't create the archive folder"));
  const int archiveFd = archive->get();
  out.found = true;

  // One starting stamp above every existing copy of the base; each moved file takes the next, so
  // one call's moves get consecutive stamps when nothing is in the way.
  int64_t stamp = nextStamp(archiveFd, *base, clock_.nowMs());
  for (int g = 0; g < 4; ++g) {
    for (const auto& file : groups[g]) {
      auto st = statAt(dirFd, file);
      if (!st) {
        Error e(code::io, "can't read " + file + "; the workspace wasn't deleted");
        return fail(e.wrap(sysError(st.error())));
      }
      std::string target;
      int rc = EEXIST;
      // storeRenameNoReplace never overwrites: EEXIST means a file already holds that stamp, so
      // the next is tried, while any other error ends the loop and fails the call. Files moved
      // before a failure stay in the archive, and the main file, moved last, stays in place.
      for (int probe = 0; rc == EEXIST && probe < kMaxStampProbes; ++probe, ++stamp) {
        target = archiveFileName(*base, kTags[g], stamp);
        rc = storeRenameNoReplace(dirFd, file, archiveFd, target, clock_, codec_.faults());
        if (rc == 0) break;
      }
      if (rc != 0) {
        Error cause = sysError(rc);
        return fail(ioFail(cause, "can't move " + file + " to the archive folder; the workspace wasn't deleted"));
      }
      // The stat taken before the move gives the file's size.
      out.moved.push_back({target, std::string(id), std::string(kTags[g]), st->size, stamp});
      ++stamp;
    }
  }
  (void)syncDirAt(archiveFd, ".");
  (void)syncDirAt(dirFd, ".");
  // The entries kept in bakPrint_ and mainPrint_ for this base belonged to files that have just
  // been moved away, so they are dropped.
  bakPrint_.erase(*base);
  mainPrint_.erase(*base);
  return out;
}

}  // namespace bm::store
