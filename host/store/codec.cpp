/*
 * Implements the store's file codec. load reads a file with capped retries, spots the sealed
 * header, unseals through the optional sealer and sorts the result into clean, corrupt or locked.
 * seal is split into sealUnchecked and verify so that nothing sealed is written unless it opens
 * back byte for byte. The other helpers map OS failures to store codes and apply a fixed rename
 * retry policy.
 */
#include "store/codec.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstring>

#include "base/fs.h"
#include "base/json.h"

namespace bm::store {
namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int kReadAttempts = 5;
constexpr int64_t kReadBackoffMs = 40;
constexpr int kRenameAttempts = 6;
constexpr int64_t kRenameBackoffMs = 30;

// Rename and Read have no message of their own and fall through to the generic one after the
// switch.
std::string_view stepMessage(FileStep step) {
  switch (step) {
    case FileStep::Create:
      return "can't create a temporary file";
    case FileStep::Write:
      return "can't write the temporary file";
    case FileStep::Flush:
      return "can't flush the temporary file to disk";
    case FileStep::Close:
      return "can't close the temporary file";
    case FileStep::BeforeRename:
      return "can't keep the previous version";
    case FileStep::Rename:
    case FileStep::Read:
      break;
  }
  return "can't put the new file in place";
}

}  // namespace

Error writeFailure(const AtomicWriteFailure& f) { return ioFail(f.error, stepMessage(f.step)); }

bool isSealedFile(std::string_view content) {
  // A file that is exactly the header still counts as sealed and reaches the sealer with an empty
  // blob.
  return content.size() > 12 && content.starts_with(kSealedHeader);
}

Error ioFail(const Error& cause, std::string_view stepMessage) {
  // An error already in the store's vocabulary is returned unchanged, so a nested failure keeps
  // its first, more specific meaning.
  if (isStoreError(cause)) return cause;
  Error e = isDiskFullErrno(cause.sysErrno) ? Error(code::diskFull, "the disk is full")
                                            : Error(code::io, stepMessage);
  e.wrap(cause);
  return e;
}

Error folderFail(int err, std::string_view folder, std::string_view stepMessage) {
  if (err == ELOOP) {
    return Error(code::io, "the " + std::string(folder) + " folder is a link, and links are never followed");
  }
  Error e(code::io, stepMessage);
  return e.wrap(sysError(err));
}

Error tooLargeFile(std::string_view name, int64_t size) {
  // Sizes are truncated to whole MiB, so 70,000,000 bytes reads as 66 MB.
  return Error(code::tooLarge, std::string(name) + " is " + std::to_string(size / kMiB) + " MB, over the " +
                                   std::to_string(kMaxBytes / kMiB) + " MB limit");
}

Error lockedFile(std::string_view name) {
  return Error(code::locked, std::string(name) +
                                 " was encrypted for another user or on another computer, so it "
                                 "can't be opened here; it is left untouched");
}

std::expected<std::string, LoadFailure> Codec::readCapped(int dirFd, const std::string& name, FileInfo& info) const {
  ReadFailure last;
  // There are up to five reads, sleeping 40, 80, 120 and 160 ms before the second to fifth, so 400
  // ms in all. Only failures without a verdict below are retried.
  for (int n = 0; n < kReadAttempts; ++n) {
    if (n > 0) clock_.sleepMs(n * kReadBackoffMs);
    auto r = readFileCappedAt(dirFd, name, kMaxFileBytes, faults_, &info);
    if (r) return std::move(*r);
    last = r.error();
    // A size verdict or a missing file ends the loop at once, since another attempt would not
    // change it.
    if (last.kind == ReadFailure::TooLarge) {
      return std::unexpected(LoadFailure{LoadFailure::Store, tooLargeFile(name, last.size)});
    }
    if (last.kind == ReadFailure::Grew) {
      return std::unexpected(LoadFailure{LoadFailure::Store, Error(code::tooLarge, name + " is over the size limit")});
    }
    if (last.err == ENOENT) return std::unexpected(LoadFailure{LoadFailure::NotFound, sysError(ENOENT)});
  }
  return std::unexpected(LoadFailure{LoadFailure::Os, sysError(last.err)});
}

LoadResult Codec::load(int dirFd, const std::string& name, Content content) const {
  Loaded out;
  auto raw = readCapped(dirFd, name, out.info);
  if (!raw) return std::unexpected(raw.error());
  if (isSealedFile(*raw)) {
    out.sealed = true;
    // With no sealer, or when opening fails, the file is reported locked with plain left empty,
    // not as an error; the caller decides from state.
    if (!sealer_) {
      out.state = FileState::Locked;
      return out;
    }
    auto opened = sealer_->Open(std::string_view(*raw).substr(kSealedHeader.size()));
    if (!opened) {
      out.state = FileState::Locked;
      return out;
    }
    out.plain = std::move(*opened);
  } else {
    out.plain = std::move(*raw);
  }
  // The cap applies to the unsealed text, so a sealed file within the file cap can still be
  // refused here.
  if (static_cast<int64_t>(out.plain.size()) > kMaxBytes) {
    return std::unexpected(LoadFailure{LoadFailure::Store, tooLargeFile(name, out.plain.size())});
  }
  // Text content is always clean, while a JSON document whose bytes don't parse is corrupt.
  out.state = content == Content::Text || isValidJson(out.plain) ? FileState::Clean : FileState::Corrupt;
  return out;
}

Result<SealedContent> Codec::sealUnchecked(std::string_view data) const {
  // Empty data is stored unsealed even when a sealer is set, and so is all data when there is
  // none.
  if (!sealer_ || data.empty()) return SealedContent{std::string(data), false};
  auto blob = sealer_->Seal(data);
  if (!blob) {
    Error e(code::io, "can't encrypt the workspace for this user");
    return fail(e.wrap(blob.error()));
  }
  if (static_cast<int64_t>(blob->size()) > kMaxSealedBytes) {
    return fail(code::tooLarge, "the encrypted workspace is over the size limit");
  }
  return SealedContent{std::move(*blob), true};
}

Status Codec::verify(const SealedContent& content, std::string_view data) const {
  // Sealed content implies a sealer, because sealUnchecked marks content sealed only when sealer_
  // is set.
  if (!content.sealed) return {};
  // A blob that does not open back to the same bytes must never replace a
  // good file.
  auto back = sealer_->Open(content.blob);
  // A failure to open, a size mismatch or any differing byte all count as not the same. The
  // decrypted copy is wiped either way.
  bool same = back && back->size() == data.size() && std::memcmp(back->data(), data.data(), data.size()) == 0;
  if (back) OPENSSL_cleanse(back->data(), back->size());
  if (!same) return fail(code::io, "the encrypted workspace didn't read back the same, so nothing was saved");
  return {};
}

Result<SealedContent> Codec::seal(std::string_view data) const {
  auto content = sealUnchecked(data);
  if (!content) return content;
  if (auto v = verify(*content, data); !v) return fail(v.error());
  return content;
}

std::expected<void, AtomicWriteFailure> Codec::write(int dirFd, const std::string& name, const SealedContent& content,
                                                     std::function<Status()> beforeRename,
                                                     std::optional<int64_t> mtimeNs) const {
  // An unsealed file gets an empty first piece, so its bytes are the data alone. A sealed file
  // starts with the header.
  std::string_view pieces[2] = {content.sealed ? kSealedHeader : std::string_view(), content.blob};
  AtomicWriteOptions o;
  o.dirFd = dirFd;
  o.beforeRename = std::move(beforeRename);
  o.mtimeNs = mtimeNs;
  o.renameAttempts = kRenameAttempts;
  o.renameBackoffMs = kRenameBackoffMs;
  o.clock = &clock_;
  o.faults = faults_;
  return writeFileAtomic(name, pieces, o);
}

int storeRename(int dirFd, const std::string& from, const std::string& to, Clock& clock, FileFaults* faults) {
  return renameAtWithRetry(dirFd, from, dirFd, to, kRenameAttempts, kRenameBackoffMs, clock, faults);
}

int storeRenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to, Clock& clock,
                         FileFaults* faults) {
  return renameNoReplaceAtWithRetry(fromDir, from, toDir, to, kRenameAttempts, kRenameBackoffMs, clock, faults);
}

}  // namespace bm::store
