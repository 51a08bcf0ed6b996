#pragma once
// The store's file format: a sealed file is a fixed 13-byte header and the
// sealed blob; anything else is the plain document. Loading reads a file
// capped, with retries, and tells clean, corrupt and locked apart.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/error.h"
#include "seal/seal.h"
#include "store/records.h"

namespace bm::store {

inline constexpr std::string_view kSealedHeader = "TLVNS-DPAPI1\n";
inline constexpr int64_t kMaxSealedBytes = 68'157'440;
inline constexpr int64_t kMaxFileBytes = 68'157'453;

enum class FileState { Clean, Corrupt, Locked };

struct Loaded {
  FileState state = FileState::Clean;
  std::string plain;  // the text after unsealing (empty when locked)
  bool sealed = false;
  FileInfo info;      // of the file on disk
};

struct LoadFailure {
  enum Kind { NotFound, Store, Os } kind = Os;
  Error error;  // Store: a store error to pass on; Os: the system error
};

using LoadResult = std::expected<Loaded, LoadFailure>;

bool isSealedFile(std::string_view content);

// An error of the store's own vocabulary rather than a raw OS failure.
inline bool isStoreError(const Error& e) { return e.code != code::os; }

// Maps a failure of a file step: store errors pass, a full disk becomes
// disk_full, anything else io with the step's message.
Error ioFail(const Error& cause, std::string_view stepMessage);

// The folders the store opens, as its messages name them.
inline constexpr std::string_view kDataFolder = "data";
inline constexpr std::string_view kArchiveFolder = "archive";

// A folder that could not be opened: a link is named as such (the store
// never follows one), anything else gets the step's message and the cause.
Error folderFail(int err, std::string_view folder, std::string_view stepMessage);

// "%s is %d MB, over the %d MB limit"
Error tooLargeFile(std::string_view name, int64_t size);

// A file sealed for another user or computer, which is never touched.
Error lockedFile(std::string_view name);

// What a clean file holds: a document must be valid JSON, an archive any text.
enum class Content { Json, Text };

struct SealedContent {
  std::string blob;   // the sealed blob, or the data itself when not sealed
  bool sealed = false;
};

class Codec {
 public:
  Codec(std::shared_ptr<const seal::Sealer> sealer, Clock& clock, FileFaults* faults)
      : sealer_(std::move(sealer)), clock_(clock), faults_(faults) {}

  bool encrypted() const { return sealer_ != nullptr; }

  // Reads and decodes the file `name` in the folder dirFd; a file that does
  // not hold the content expected is corrupt.
  LoadResult load(int dirFd, const std::string& name, Content content) const;

  // Seals a text for writing, checking that it opens back to the same bytes.
  Result<SealedContent> seal(std::string_view data) const;
  // The two halves of seal, for callers that overlap the check with other
  // work: nothing sealed may be put in place before verify has passed.
  Result<SealedContent> sealUnchecked(std::string_view data) const;
  Status verify(const SealedContent& content, std::string_view data) const;

  // Writes content atomically as `name` in the folder dirFd; the pieces are
  // the header and the blob.
  std::expected<void, AtomicWriteFailure> write(int dirFd, const std::string& name, const SealedContent& content,
                                                std::function<Status()> beforeRename = {},
                                                std::optional<int64_t> mtimeNs = std::nullopt) const;

  Clock& clock() const { return clock_; }
  FileFaults* faults() const { return faults_; }

 private:
  std::expected<std::string, LoadFailure> readCapped(int dirFd, const std::string& name, FileInfo& info) const;
  std::shared_ptr<const seal::Sealer> sealer_;
  Clock& clock_;
  FileFaults* faults_;
};

// Rename within one folder with the store's retry policy (6 attempts,
// 30 ms x attempt apart).
int storeRename(int dirFd, const std::string& from, const std::string& to, Clock& clock, FileFaults* faults);
// Maps a failed atomic write to the store error of the step that failed.
Error writeFailure(const AtomicWriteFailure& f);

int storeRenameNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to, Clock& clock,
                         FileFaults* faults);

}  // namespace bm::store
