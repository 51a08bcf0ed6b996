#pragma once
// The workspace store: the interface's documents as files in one folder,
// sealed for the current user, written atomically with the previous version
// kept as a backup. Damaged or foreign files are moved aside, never
// overwritten, and a read falls back to the backup. Archives keep named
// copies; removal moves a document's files into the archive folder.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/atomic_file.h"
#include "base/clock.h"
#include "base/error.h"
#include "base/fs.h"
#include "base/random.h"
#include "seal/seal.h"
#include "store/close_gate.h"
#include "store/codec.h"
#include "store/records.h"

namespace bm::store {

struct Options {
  std::string dir;  // the store's folder ("workspaces" in the data folder)
  std::shared_ptr<const seal::Sealer> sealer;  // null: files are written plain
  std::chrono::milliseconds closeTimeout{6000};
  Clock* clock = nullptr;          // system clock when null
  FileFaults* faults = nullptr;    // test seam for file steps
  CloseGate::WaitFn closeWait;     // test seam for the close gate's waiter
};

class Store {
 public:
  explicit Store(Options opts);

  Result<Info> Open();
  Result<std::vector<Entry>> List();
  Result<ReadResult> Read(std::string_view id);
  Result<WriteResult> Write(std::string_view id, std::string_view text);

  Result<Archive> SaveArchive(std::string_view id, std::string_view tag, std::string_view text);
  Result<std::vector<Archive>> Archives(std::string_view id);
  Result<std::string> ReadArchive(std::string_view name);
  Result<Removed> Remove(std::string_view id);

  bool HoldClose(std::function<void()> flush, std::function<void()> quit);
  void CloseReady(std::string_view code);

  const std::string& dir() const { return dir_; }
  std::string archiveDir() const;

 private:
  struct Print {
    int64_t size = 0;
    int64_t mtimeNs = 0;
    bool operator==(const Print&) const = default;
  };

  // The store's folder and its archive folder, opened by descriptor and
  // never through a link, so every file step stays inside them; the errno on
  // failure (ELOOP for a link). `create` makes what is missing.
  std::expected<Fd, int> openFolder(bool create) const;
  std::expected<Fd, int> openArchive(int folder, bool create) const;

  Result<std::vector<Entry>> listIn(int folder) const;
  Status rotate(int folder, const std::string& base, int64_t nowMs);
  Status keepAsBackup(int folder, const std::string& base, const std::string& ms);
  Status moveAside(int folder, const std::string& from, const std::string& to);
  bool sealInPlace(int folder, const std::string& name, Content expected);
  void sealLegacy(int folder);
  void removeStaleTemps(int folder);
  std::optional<CloseNote> takeCloseNote(int folder);
  void recordUnsavedClose(std::string_view code);
  int64_t nextStamp(int archive, const std::string& base, int64_t stamp) const;
  void prune(int archive, const std::string& base);

  std::string dir_;
  Clock& clock_;
  Codec codec_;
  CloseGate gate_;
  std::mutex mu_;                       // the store lock
  std::map<std::string, Print> bakPrint_;   // under mu_
  std::map<std::string, Print> mainPrint_;  // under mu_: main files this process wrote
  bool legacyDone_ = false;             // under mu_
};

}  // namespace bm::store
