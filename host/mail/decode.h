#pragma once
// Content decoding of one MIME entity: transfer encodings, text charsets,
// and the names attachments are listed under.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace bm::mail {

// Decodes a Content-Transfer-Encoding chunk by chunk, so a part can be
// counted without being held. Base64 ignores every byte outside its
// alphabet and stops at the first "="; a last group cut short still gives
// its whole bytes. Quoted-printable goes through GMime. Any other encoding
// (7bit, 8bit, binary, empty, unknown) passes the bytes as they are.
class TransferDecoder {
 public:
  explicit TransferDecoder(std::string_view encoding);
  ~TransferDecoder();
  TransferDecoder(const TransferDecoder&) = delete;
  TransferDecoder& operator=(const TransferDecoder&) = delete;

  void step(std::string_view in, std::string& out);
  void finish(std::string& out);

 private:
  enum class Kind { Identity, Base64, QuotedPrintable };
  Kind kind_ = Kind::Identity;
  uint32_t bits_ = 0;
  int have_ = 0;
  bool done_ = false;
  struct Gmime;
  std::unique_ptr<Gmime> qp_;
};

// The whole content decoded.
std::string transferDecode(std::string_view encoding, std::string_view content);

// A body text as UTF-8 with LF line breaks. A declared charset that is
// known is converted; when none is declared or it is unknown and the bytes
// are not UTF-8, they are read as Windows-1252 (what unlabelled European
// mail almost always is). Anything still invalid becomes U+FFFD.
std::string decodeText(std::string_view encoding, std::string_view content,
                       const std::string* charset);

// Control characters removed, only what follows the last "/" or "\" kept,
// surrounding white space trimmed.
std::string sanitizeFilename(std::string_view name);

// The name a part without a usable one is listed under.
std::string_view defaultName(std::string_view mediaType);

}  // namespace bm::mail
