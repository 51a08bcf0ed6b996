#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/fs.h"
#include "store/names.h"
#include "store/store.h"

namespace bm::store {
namespace {

struct Found {
  std::string name;
  ArchiveName parsed;
};

// The archives of one base in the archive folder, or the errno.
std::expected<std::vector<Found>, int> archivesOf(const std::string& dir, std::string_view base) {
  auto entries = listDir(dir);
  if (!entries) return std::unexpected(entries.error());
  std::vector<Found> out;
  for (const auto& e : *entries) {
    if (e.isDir) continue;
    auto a = parseArchive(e.name);
    if (a && a->base == base) out.push_back({e.name, std::move(*a)});
  }
  return out;
}

constexpr int kMaxStampProbes = 10'000;

}  // namespace

int64_t Store::nextStamp(const std::string& base, int64_t stamp) const {
  // Stamps of one base stay unique and rising even if the clock steps back.
  if (auto found = archivesOf(archiveDir(), base)) {
    for (const auto& f : *found) {
      if (f.parsed.stamp >= stamp && f.parsed.stamp < INT64_MAX) stamp = f.parsed.stamp + 1;
    }
  }
  return stamp;
}

void Store::prune(const std::string& base) {
  auto found = archivesOf(archiveDir(), base);
  if (!found) return;
  std::erase_if(*found, [](const Found& f) { return isDeletedTag(f.parsed.tag); });
  if (found->size() <= 10) return;
  std::sort(found->begin(), found->end(),
            [](const Found& a, const Found& b) { return a.parsed.stamp > b.parsed.stamp; });
  for (size_t i = 10; i < found->size(); ++i) ::unlink(joinPath(archiveDir(), (*found)[i].name).c_str());
}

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
  if (!makeDirs(archiveDir(), 0700)) return fail(code::io, "can't create the archive folder");
  int64_t stamp = nextStamp(*base, clock_.nowMs());
  std::string name = archiveFileName(*base, tag, stamp);
  if (auto w = codec_.write(joinPath(archiveDir(), name), *content); !w) return fail(writeFailure(w.error()));
  prune(*base);
  return Archive{name, std::string(id), std::string(tag), static_cast<int64_t>(text.size()), stamp};
}

Result<std::vector<Archive>> Store::Archives(std::string_view id) {
  auto base = fileBase(id);
  if (!base) return fail(base.error());
  auto found = archivesOf(archiveDir(), *base);
  if (!found) {
    if (found.error() == ENOENT) return std::vector<Archive>{};
    Error e(code::io, "can't list the archive folder");
    return fail(e.wrap(sysError(found.error())));
  }
  std::vector<Archive> out;
  for (auto& f : *found) {
    auto st = statNoFollow(joinPath(archiveDir(), f.name));
    if (!st || !st->isRegular()) continue;
    out.push_back({f.name, std::string(id), f.parsed.tag, st->size, f.parsed.stamp});
  }
  std::stable_sort(out.begin(), out.end(), [](const Archive& a, const Archive& b) { return a.savedAt > b.savedAt; });
  return out;
}

Result<std::string> Store::ReadArchive(std::string_view name) {
  if (!parseArchive(name)) return fail(code::invalid, "unknown archive");
  auto loaded = codec_.load(joinPath(archiveDir(), name), false);
  if (!loaded) {
    if (loaded.error().kind == LoadFailure::Store) return fail(loaded.error().error);
    Error e(code::io, "can't read the copy");
    return fail(e.wrap(loaded.error().error));
  }
  if (loaded->state == FileState::Locked) {
    return fail(code::locked, std::string(name) +
                                  " was encrypted for another Windows user or on another computer, so it "
                                  "can't be opened here; it is left untouched");
  }
  return std::move(loaded->plain);
}

Result<Removed> Store::Remove(std::string_view id) {
  if (id.starts_with("_")) return fail(code::invalid, "internal records can't be removed");
  auto base = fileBase(id);
  if (!base) return fail(base.error());
  std::lock_guard lk(mu_);
  Removed out{std::string(id), false, {}, archiveDir()};
  auto entries = listDir(dir_);
  if (!entries) {
    if (entries.error() == ENOENT) return out;
    Error e(code::io, "can't list the data folder");
    return fail(e.wrap(sysError(entries.error())));
  }
  // The main file moves last, so a failure part-way leaves the document
  // readable.
  std::string mainName = *base + ".json";
  std::string bakName = mainName + ".bak";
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
  static constexpr std::string_view kTags[4] = {"deleted-damaged", "deleted-locked", "deleted-previous", "deleted"};
  if (std::all_of(std::begin(groups), std::end(groups), [](const auto& g) { return g.empty(); })) return out;
  if (!makeDirs(archiveDir(), 0700)) return fail(code::io, "can't create the archive folder");
  out.found = true;

  int64_t stamp = nextStamp(*base, clock_.nowMs());
  for (int g = 0; g < 4; ++g) {
    for (const auto& file : groups[g]) {
      auto st = statNoFollow(path(file));
      if (!st) {
        Error e(code::io, "can't read " + file + "; the workspace wasn't deleted");
        return fail(e.wrap(sysError(st.error())));
      }
      std::string target;
      int rc = EEXIST;
      for (int probe = 0; rc == EEXIST && probe < kMaxStampProbes; ++probe, ++stamp) {
        target = archiveFileName(*base, kTags[g], stamp);
        rc = storeRenameNoReplace(path(file), joinPath(archiveDir(), target), clock_, codec_.faults());
        if (rc == 0) break;
      }
      if (rc != 0) {
        Error cause = sysError(rc);
        return fail(ioFail(cause, "can't move " + file + " to the archive folder; the workspace wasn't deleted"));
      }
      out.moved.push_back({target, std::string(id), std::string(kTags[g]), st->size, stamp});
      ++stamp;
    }
  }
  (void)syncDir(archiveDir());
  (void)syncDir(dir_);
  bakPrint_.erase(*base);
  mainPrint_.erase(*base);
  return out;
}

}  // namespace bm::store
