// bmctl seal|open --purpose P: stdin to stdout through the current user's
// sealer, byte for byte, so scripts and tests use exactly the program's path.

#include <openssl/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "base/error.h"
#include "bmctl/commands.h"
#include "seal/seal.h"

namespace bm::bmctl {
namespace {

// Above the largest sealed workspace, so every real input fits.
constexpr size_t kMaxInput = size_t{68} << 20;

struct Wiped {
  std::string bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

Status readInput(std::string& out) {
  size_t len = 0;
  out.resize(64 * 1024);
  for (;;) {
    if (len == out.size()) {
      if (out.size() > kMaxInput) break;
      // Grow by hand so no plaintext is left behind in a freed buffer.
      std::string bigger(std::min(out.size() * 2, kMaxInput + 1), '\0');
      bigger.replace(0, len, out, 0, len);
      OPENSSL_cleanse(out.data(), out.size());
      out.swap(bigger);
    }
    ssize_t n = ::read(STDIN_FILENO, out.data() + len, out.size() - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error(code::io, "can't read the input: " + errnoText(errno)));
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  if (len > kMaxInput) return fail(code::tooLarge, "the input is over the 68 MB limit");
  out.resize(len);
  return {};
}

bool writeStdout(const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(STDOUT_FILENO, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

int sealCommand(const Args& args, bool open) {
  const char* help = open ? "bmctl open --purpose PURPOSE < sealed > plain"
                          : "bmctl seal --purpose PURPOSE < plain > sealed";
  std::optional<std::string> purpose;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--purpose" && i + 1 < args.size()) {
      purpose = args[++i];
    } else {
      return usage(help);
    }
  }
  if (!purpose) return usage(help);

  Wiped in;
  if (auto r = readInput(in.bytes); !r) return printError(r.error().text());
  auto result = open ? seal::Open(in.bytes, *purpose) : seal::Seal(in.bytes, *purpose);
  if (!result) return printError(result.error().text());
  Wiped out{std::move(*result)};
  if (!writeStdout(out.bytes)) {
    std::fprintf(stderr, "bmctl: can't write the output: %s\n", errnoText(errno).c_str());
    return 1;
  }
  return 0;
}

}  // namespace bm::bmctl
