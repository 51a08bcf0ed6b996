#pragma once
// Shared pieces of the store's tests: a fake sealer whose "user" can be
// changed, fault injection by step, and small file helpers.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "seal/seal.h"
#include "store/codec.h"
#include "testing/temp_dir.h"

namespace bm::store::testing {

using bm::testing::readFile;
using bm::testing::TempDir;
using bm::testing::writeFile;

// Seals by prefixing the owner's name and reversing the bytes; opening with
// another owner, or anything not sealed by it, fails as a real one would.
class FakeSealer final : public seal::Sealer {
 public:
  explicit FakeSealer(std::string owner = "me") : owner_(std::move(owner)) {}
  Result<std::string> Seal(std::string_view data) const override {
    if (failSeal) return fail(code::io, "can't encrypt for this user: test");
    std::string out = "<" + owner_ + ">";
    out.append(data.rbegin(), data.rend());
    if (lie) out.back() ^= 1;
    return out;
  }
  Result<std::string> Open(std::string_view data) const override {
    std::string prefix = "<" + owner_ + ">";
    if (!data.starts_with(prefix) || data.size() == prefix.size())
      return fail(code::locked, "this was encrypted for another user or computer, or it was damaged");
    data.remove_prefix(prefix.size());
    return std::string(data.rbegin(), data.rend());
  }
  bool failSeal = false;
  bool lie = false;  // seal something that opens to other bytes

 private:
  std::string owner_;
};

// The file as the given user's store would write it.
inline std::string sealedAs(std::string_view owner, std::string_view text) {
  return std::string(kSealedHeader) + FakeSealer(std::string(owner)).Seal(text).value();
}

// Fails every matching step with an errno, optionally only the n-th time.
class Faults final : public FileFaults {
 public:
  int inject(FileStep step, std::string_view path) override {
    std::lock_guard lk(mu);
    if (step == FileStep::Read) reads.emplace_back(path);
    if (step != failStep || err == 0) return 0;
    if (++calls < fromCall) return 0;
    return err;
  }
  std::mutex mu;
  FileStep failStep = FileStep::Create;
  int err = 0;
  int fromCall = 0;  // fail this call of the step and every later one
  int calls = 0;
  std::vector<std::string> reads;
};

}  // namespace bm::store::testing
