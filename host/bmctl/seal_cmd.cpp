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
#include "bmctl/stdin_read.h"
#include "seal/seal.h"

namespace bm::bmctl {
namespace {

// Above the largest sealed workspace, so every real input fits.
constexpr size_t kMaxInput = size_t{68} << 20;

struct Wiped {
  std::string bytes;
  ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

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

  auto input = readStdin(kMaxInput);
  if (!input) return printError(input.error().text());
  Wiped in{std::move(*input)};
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
