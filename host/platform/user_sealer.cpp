#include "platform/user_sealer.h"

#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/fs.h"

namespace bm::platform {
namespace {

constexpr unsigned char kMagic[4] = {'B', 'M', 'S', 'L'};
constexpr unsigned char kVersion = 1;
constexpr std::string_view kDescription = "Brindlemoor";
constexpr size_t kUidAt = 4 + 1 + 1 + kDescription.size();
constexpr size_t kSaltAt = kUidAt + 4;
constexpr size_t kSaltBytes = 16;
constexpr size_t kNonceAt = kSaltAt + kSaltBytes;
constexpr size_t kNonceBytes = 12;
static_assert(kNonceAt + kNonceBytes == UserSealer::kHeaderBytes);

constexpr size_t kKeyBytes = 32;
constexpr const char* kKeyName = "master.key";
constexpr size_t kMaxMachineIdBytes = 256;
// EVP updates take an int length.
constexpr size_t kMaxUpdate = size_t{1} << 30;

// 32 key bytes that are wiped however the scope is left.
struct KeyBytes {
  std::array<unsigned char, kKeyBytes> b{};
  KeyBytes() = default;
  KeyBytes(const KeyBytes&) = delete;
  KeyBytes& operator=(const KeyBytes&) = delete;
  ~KeyBytes() { OPENSSL_cleanse(b.data(), b.size()); }
};

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now so a failing close (a late write error) can be seen.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Error failure(std::string message, int err = 0) {
  if (err) message += ": " + errnoText(err);
  Error e(code::io, message);
  if (err) e.withErrno(err);
  return e;
}

std::string trimmed(std::string_view s) {
  const char* ws = " \t\r\n";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

// The machine id files are links to each other on some systems, so unlike
// our own files they are read through links.
std::optional<std::string> readMachineId(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.ok()) return std::nullopt;
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  char buf[kMaxMachineIdBytes + 1];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd.get(), buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > kMaxMachineIdBytes) return std::nullopt;
  std::string id = trimmed(std::string_view(buf, got));
  if (id.empty()) return std::nullopt;
  return id;
}

void putBe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

uint32_t getBe32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

void appendBe32(std::string& out, uint32_t v) {
  unsigned char b[4];
  putBe32(b, v);
  out.append(reinterpret_cast<const char*>(b), 4);
}

// Fetched once: implicit fetching on every call is the slow path in OpenSSL 3.
// Never freed, so no destructor races the library's own clean-up at exit.
EVP_KDF* hkdf() {
  static EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
  return kdf;
}

EVP_CIPHER* aesGcm() {
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return cipher;
}

// Sizes `s` to n bytes written by op(data, n) without zero-filling first.
// libstdc++ 12 sets the length to the new capacity when resize_and_overwrite
// itself has to grow a short string, so the room is reserved beforehand.
template <class Op>
void overwrite(std::string& s, size_t n, Op op) {
  s.reserve(n);
  // A fresh multi-megabyte buffer costs more in page faults than AES-GCM
  // costs to fill it (several times more on some virtual machines); huge
  // pages take most of that away. Only a hint: where it's refused, nothing
  // changes.
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  if (n >= 4 * kHuge) {
    auto from = (reinterpret_cast<uintptr_t>(s.data()) + kHuge - 1) & ~(kHuge - 1);
    auto to = (reinterpret_cast<uintptr_t>(s.data()) + n) & ~(kHuge - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  s.resize_and_overwrite(n, [&](char* p, size_t size) {
    op(reinterpret_cast<unsigned char*>(p));
    return size;
  });
}

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Length prefixes keep (entropy, machine id) pairs from running into each
// other: "ab" + "c" and "a" + "bc" must not derive the same key.
bool deriveKey(const KeyBytes& master, const unsigned char* salt, std::string_view entropy, uint32_t uid,
               std::string_view machineId, KeyBytes& out) {
  std::string info;
  info.reserve(12 + entropy.size() + machineId.size());
  appendBe32(info, static_cast<uint32_t>(entropy.size()));
  info.append(entropy);
  appendBe32(info, uid);
  appendBe32(info, static_cast<uint32_t>(machineId.size()));
  info.append(machineId);

  EVP_KDF_CTX* ctx = hkdf() ? EVP_KDF_CTX_new(hkdf()) : nullptr;
  bool ok = false;
  if (ctx) {
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(master.b.data()),
                                          master.b.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<unsigned char*>(salt), kSaltBytes),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end(),
    };
    ok = EVP_KDF_derive(ctx, out.b.data(), out.b.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
  }
  OPENSSL_cleanse(info.data(), info.size());
  return ok;
}

// One pass from `in` to `out` (distinct buffers); GCM is a stream mode, so
// every update writes exactly what it reads.
bool cryptAll(EVP_CIPHER_CTX* ctx, bool encrypt, const unsigned char* in, size_t n, unsigned char* out) {
  while (n > 0) {
    int chunk = static_cast<int>(std::min(n, kMaxUpdate));
    int len = 0;
    int rc = encrypt ? EVP_EncryptUpdate(ctx, out, &len, in, chunk) : EVP_DecryptUpdate(ctx, out, &len, in, chunk);
    if (rc != 1 || len != chunk) return false;
    in += chunk;
    out += chunk;
    n -= static_cast<size_t>(chunk);
  }
  return true;
}

bool gcmSeal(const KeyBytes& key, const unsigned char* header, const unsigned char* in, size_t n,
             unsigned char* out, unsigned char* tag) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  return ctx && aesGcm() &&
         EVP_EncryptInit_ex2(ctx.get(), aesGcm(), key.b.data(), header + kNonceAt, nullptr) == 1 &&
         EVP_EncryptUpdate(ctx.get(), nullptr, &len, header, UserSealer::kHeaderBytes) == 1 &&
         cryptAll(ctx.get(), true, in, n, out) &&
         EVP_EncryptFinal_ex(ctx.get(), out + n, &len) == 1 && len == 0 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, UserSealer::kTagBytes, tag) == 1;
}

bool gcmOpen(const KeyBytes& key, const unsigned char* header, const unsigned char* in, size_t n,
             const unsigned char* tag, unsigned char* out) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  unsigned char expected[UserSealer::kTagBytes];
  std::memcpy(expected, tag, sizeof expected);
  int len = 0;
  return ctx && aesGcm() &&
         EVP_DecryptInit_ex2(ctx.get(), aesGcm(), key.b.data(), header + kNonceAt, nullptr) == 1 &&
         EVP_DecryptUpdate(ctx.get(), nullptr, &len, header, UserSealer::kHeaderBytes) == 1 &&
         cryptAll(ctx.get(), false, in, n, out) &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, sizeof expected, expected) == 1 &&
         EVP_DecryptFinal_ex(ctx.get(), out + n, &len) == 1;
}

// Reads an opened key file, refusing anything that isn't exactly a private
// 32-byte file of ours. A refused key is left as it is: replacing it would
// lock every blob sealed with it, and widening or narrowing its mode is the
// user's call, not ours.
Status readKey(int fd, const std::string& path, KeyBytes& key) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(failure("can't read " + path, errno));
  if (!S_ISREG(st.st_mode)) return fail(failure(path + " is not a regular file"));
  if (st.st_uid != geteuid()) return fail(failure(path + " belongs to another user"));
  if (st.st_mode & 077) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return fail(failure(path + " can be read by other users (mode " + mode + ", it must be 0600)"));
  }
  if (st.st_size != static_cast<off_t>(kKeyBytes)) return fail(failure(path + " is not a sealing key"));
  size_t got = 0;
  while (got < kKeyBytes) {
    ssize_t n = ::pread(fd, key.b.data() + got, kKeyBytes - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(failure("can't read " + path, errno));
    if (n == 0) return fail(failure(path + " is not a sealing key"));
    got += static_cast<size_t>(n);
  }
  return {};
}

// Writes a fresh key under a temporary name and links it into place, so a
// reader sees no key or a whole one, and of two processes racing here the
// first link wins and the other adopts its key.
Status createKey(int dirFd, const std::string& dir) {
  std::string path = joinPath(dir, kKeyName);
  KeyBytes fresh;
  unsigned char tag[8];
  if (RAND_bytes(fresh.b.data(), static_cast<int>(fresh.b.size())) != 1 || RAND_bytes(tag, sizeof tag) != 1) {
    return fail(failure("no random source to create " + path));
  }
  char tmp[64];
  std::snprintf(tmp, sizeof tmp, "%s.%02x%02x%02x%02x%02x%02x%02x%02x.tmp", kKeyName, tag[0], tag[1], tag[2],
                tag[3], tag[4], tag[5], tag[6], tag[7]);

  Fd fd(::openat(dirFd, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return fail(failure("can't create " + path, errno));
  auto abandon = [&](int err) {
    unlinkat(dirFd, tmp, 0);
    return fail(failure("can't create " + path, err));
  };
  // The umask may have taken more than group and other bits away.
  if (fchmod(fd.get(), 0600) != 0) return abandon(errno);
  size_t done = 0;
  while (done < fresh.b.size()) {
    ssize_t n = ::write(fd.get(), fresh.b.data() + done, fresh.b.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return abandon(errno);
    done += static_cast<size_t>(n);
  }
  if (fsync(fd.get()) != 0) return abandon(errno);
  if (fd.close() != 0) return abandon(errno);

  int err = 0;
  if (linkat(dirFd, tmp, dirFd, kKeyName, 0) != 0) {
    err = errno;
    // Some file systems have no hard links; an exclusive rename is just as
    // atomic and just as unable to replace a key that is already there.
    if (err == EPERM || err == EOPNOTSUPP || err == ENOSYS) {
      err = renameat2(dirFd, tmp, dirFd, kKeyName, RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
  }
  unlinkat(dirFd, tmp, 0);
  // Another process won the race: its key is the one everybody uses.
  if (err && err != EEXIST) return fail(failure("can't create " + path, err));
  if (fsync(dirFd) != 0) return fail(failure("can't create " + path, errno));
  return {};
}

// Loads the master key, creating it (and its folder) only when `create` is
// set and no key file exists at all.
Status loadKey(const std::string& dir, bool create, KeyBytes& key) {
  std::string path = joinPath(dir, kKeyName);
  bool madeDir = false;
  if (create) {
    std::string parent = dirName(dir);
    if (auto r = makeDirs(parent, 0700); !r) return fail(failure("can't create " + parent, r.error()));
    if (::mkdir(dir.c_str(), 0700) == 0) {
      madeDir = true;
    } else if (errno != EEXIST) {
      return fail(failure("can't create " + dir, errno));
    }
  }
  Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirFd.ok()) {
    int err = errno;
    if (err == ENOENT) return fail(failure("there is no sealing key for this user at " + path));
    if (err == ELOOP || err == ENOTDIR) return fail(failure(dir + " is a link or not a folder"));
    return fail(failure("can't open " + dir, err));
  }
  if (madeDir && fchmod(dirFd.get(), 0700) != 0) return fail(failure("can't create " + dir, errno));
  struct stat st {};
  if (fstat(dirFd.get(), &st) != 0) return fail(failure("can't open " + dir, errno));
  if (st.st_uid != geteuid()) return fail(failure(dir + " belongs to another user"));
  // Whoever can write the folder can swap the key for one they know.
  if (st.st_mode & 022) return fail(failure(dir + " can be changed by other users"));

  for (int attempt = 0; attempt < 2; ++attempt) {
    Fd fd(::openat(dirFd.get(), kKeyName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.ok()) return readKey(fd.get(), path, key);
    int err = errno;
    if (err == ENOENT && create && attempt == 0) {
      if (auto r = createKey(dirFd.get(), dir); !r) return r;
      continue;
    }
    if (err == ENOENT) return fail(failure("there is no sealing key for this user at " + path));
    if (err == ELOOP) return fail(failure(path + " is a link"));
    return fail(failure("can't open " + path, err));
  }
  return fail(failure(path + " disappeared while it was being created"));
}

}  // namespace

UserSealerConfig::UserSealerConfig() : uid(geteuid()) {}

UserSealer::UserSealer(UserSealerConfig config) : config_(std::move(config)) {
  if (config_.keyDir.empty() || config_.keyDir.front() != '/') {
    unavailable_ = "no folder for the sealing key";
    return;
  }
  if (config_.machineId) {
    machineId_ = trimmed(*config_.machineId);
  } else {
    for (const auto& p : config_.machineIdPaths) {
      if (auto id = readMachineId(p)) {
        machineId_ = std::move(*id);
        break;
      }
    }
  }
  // Without it a home folder copied to another computer would open there.
  if (machineId_.empty()) unavailable_ = "this computer has no machine id";
}

UserSealer::UserSealer(Unavailable, std::string reason) : unavailable_(std::move(reason)) {}

UserSealer UserSealer::fromEnvironment(const EnvLookup& env) {
  std::string dataHome;
  // Relative values are to be ignored, as if unset.
  if (auto xdg = env("XDG_DATA_HOME"); xdg && xdg->starts_with('/')) {
    dataHome = *xdg;
  } else if (auto home = env("HOME"); home && home->starts_with('/')) {
    dataHome = joinPath(*home, ".local/share");
  } else {
    return UserSealer(Unavailable{}, "neither XDG_DATA_HOME nor HOME names a folder for the sealing key");
  }
  UserSealerConfig config;
  config.keyDir = joinPath(joinPath(dataHome, "brindlemoor"), "seal");
  return UserSealer(std::move(config));
}

UserSealer UserSealer::fromEnvironment() {
  return fromEnvironment([](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
  });
}

const UserSealer& UserSealer::current() {
  static const UserSealer sealer = fromEnvironment();
  return sealer;
}

std::string UserSealer::keyPath() const { return unavailable_ ? std::string() : joinPath(config_.keyDir, kKeyName); }

Result<std::string> UserSealer::Seal(std::string_view data, std::string_view entropy) const {
  if (unavailable_) return fail(code::unavailable, *unavailable_);
  if (entropy.size() > kMaxEntropyBytes) return fail(failure("the purpose is longer than 16384 bytes"));

  KeyBytes master;
  if (auto r = loadKey(config_.keyDir, true, master); !r) return std::unexpected(std::move(r.error()));

  unsigned char header[kHeaderBytes];
  std::memcpy(header, kMagic, sizeof kMagic);
  header[4] = kVersion;
  header[5] = static_cast<unsigned char>(kDescription.size());
  std::memcpy(header + 6, kDescription.data(), kDescription.size());
  putBe32(header + kUidAt, static_cast<uint32_t>(config_.uid));
  if (RAND_bytes(header + kSaltAt, kSaltBytes + kNonceBytes) != 1) return fail(failure("no random source"));

  KeyBytes key;
  if (!deriveKey(master, header + kSaltAt, entropy, static_cast<uint32_t>(config_.uid), machineId_, key)) {
    return fail(failure("the key derivation failed"));
  }

  // Written straight into the result: large documents are sealed without a
  // second copy and without first zero-filling the buffer.
  bool ok = false;
  std::string out;
  const size_t n = data.size();
  overwrite(out, kOverhead + n, [&](unsigned char* u) {
    std::memcpy(u, header, kHeaderBytes);
    ok = gcmSeal(key, header, reinterpret_cast<const unsigned char*>(data.data()), n, u + kHeaderBytes,
                 u + kHeaderBytes + n);
  });
  if (!ok) return fail(failure("AES-256-GCM encryption failed"));
  return out;
}

Result<std::string> UserSealer::Open(std::string_view blob, std::string_view entropy) const {
  if (unavailable_) return fail(code::unavailable, *unavailable_);
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  if (blob.size() < kOverhead || std::memcmp(b, kMagic, sizeof kMagic) != 0 || b[5] != kDescription.size() ||
      std::memcmp(b + 6, kDescription.data(), kDescription.size()) != 0) {
    return fail(code::locked, "not a sealed blob");
  }
  if (b[4] != kVersion) return fail(code::locked, "sealed in an unknown format");
  if (getBe32(b + kUidAt) != static_cast<uint32_t>(config_.uid)) return fail(code::locked, "sealed by another user");
  if (entropy.size() > kMaxEntropyBytes) return fail(code::locked, "the purpose is longer than 16384 bytes");

  // Opening never creates a key: without one, nothing here was sealed by us.
  KeyBytes master;
  if (auto r = loadKey(config_.keyDir, false, master); !r) return fail(code::locked, r.error().message);
  KeyBytes key;
  if (!deriveKey(master, b + kSaltAt, entropy, static_cast<uint32_t>(config_.uid), machineId_, key)) {
    return fail(code::locked, "the key derivation failed");
  }

  const size_t n = blob.size() - kOverhead;
  bool ok = false;
  std::string out;
  overwrite(out, n, [&](unsigned char* p) { ok = gcmOpen(key, b, b + kHeaderBytes, n, b + kHeaderBytes + n, p); });
  if (!ok) {
    // What was decrypted before the tag check failed is unauthenticated
    // plaintext; it must not linger in freed memory.
    OPENSSL_cleanse(out.data(), out.size());
    return fail(code::locked, "the key, the purpose or the computer doesn't match, or the data was changed");
  }
  return out;
}

}  // namespace bm::platform
