/*
 * Decodes MIME content: a streaming transfer decoder with its own Base64 state and a GMime path
 * for quoted-printable, text decoding that converts the charset and turns CRLF into LF, and
 * helpers for attachment file names. transferDecode is one step followed by one finish on a
 * TransferDecoder, and decodeText builds on it; a streaming caller must likewise call finish once
 * after its last step, or a partial Base64 group or held quoted-printable bytes are lost.
 */
#include "mail/decode.h"

#include <gmime/gmime.h>

#include <array>

#include "base/utf8.h"
#include "mail/charset.h"
#include "mail/text.h"

namespace bm::mail {
namespace {

// Maps each byte to its 6-bit value in the standard alphabet, or -1 for any other byte, which step
// skips.
constexpr std::array<int8_t, 256> base64Table() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(abc[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kBase64 = base64Table();

}  // namespace

struct TransferDecoder::Gmime {
  GMimeEncoding state;
};

TransferDecoder::TransferDecoder(std::string_view encoding) {
  // Only these two names, after trimming and lower-casing, change the kind; anything else stays
  // Identity, and only quoted-printable allocates GMime state.
  std::string e = asciiLower(trimSpace(encoding));
  if (e == "base64") {
    kind_ = Kind::Base64;
  } else if (e == "quoted-printable") {
    kind_ = Kind::QuotedPrintable;
    ensureGmime();
    qp_ = std::make_unique<Gmime>();
    g_mime_encoding_init_decode(&qp_->state, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  }
}

TransferDecoder::~TransferDecoder() = default;

void TransferDecoder::step(std::string_view in, std::string& out) {
  switch (kind_) {
    case Kind::Identity: out.append(in); return;
    case Kind::QuotedPrintable: {
      size_t base = out.size();
      // Grows out by GMime's output bound for this input, lets it write in place after the
      // existing bytes, then shrinks to what it wrote.
      out.resize(base + g_mime_encoding_outlen(&qp_->state, in.size()));
      size_t n = g_mime_encoding_step(&qp_->state, in.data(), in.size(), out.data() + base);
      out.resize(base + n);
      return;
    }
    case Kind::Base64:
      for (char c : in) {
        // Once an "=" has been seen, all further input, including later chunks, is ignored.
        if (done_) return;
        if (c == '=') {
          // finish runs before done_ is set because finish returns early once done_ is true; this
          // order is what emits the partial group that precedes the padding.
          finish(out);
          done_ = true;
          return;
        }
        int8_t v = kBase64[static_cast<uint8_t>(c)];
        if (v < 0) continue;
        bits_ = bits_ << 6 | static_cast<uint32_t>(v);
        // Four 6-bit values fill 24 bits, written as three bytes from the top; each cast to char
        // keeps the low 8 bits of the shifted value.
        if (++have_ == 4) {
          out += static_cast<char>(bits_ >> 16);
          out += static_cast<char>(bits_ >> 8);
          out += static_cast<char>(bits_);
          bits_ = 0;
          have_ = 0;
        }
      }
      return;
  }
}

void TransferDecoder::finish(std::string& out) {
  if (kind_ == Kind::QuotedPrintable) {
    size_t base = out.size();
    out.resize(base + g_mime_encoding_outlen(&qp_->state, 0) + 8);
    size_t n = g_mime_encoding_flush(&qp_->state, "", 0, out.data() + base);
    out.resize(base + n);
    return;
  }
  if (kind_ != Kind::Base64 || done_) return;
  // k buffered values hold 6k bits and give their whole bytes: with 2 values (12 bits) a shift of
  // 4 gives one byte; with 3 (18 bits) shifts of 10 and 2 give two. A lone value gives nothing.
  if (have_ >= 2) out += static_cast<char>(bits_ >> (6 * have_ - 8));
  if (have_ == 3) out += static_cast<char>(bits_ >> 2);
  have_ = 0;
  bits_ = 0;
}

std::string transferDecode(std::string_view encoding, std::string_view content) {
  TransferDecoder d(encoding);
  std::string out;
  out.reserve(content.size());
  d.step(content, out);
  d.finish(out);
  return out;
}

std::string decodeText(std::string_view encoding, std::string_view content,
                       const std::string* charset) {
  std::string bytes = transferDecode(encoding, content);
  std::optional<std::string> converted;
  if (charset) converted = toUtf8(bytes, *charset);
  if (converted) {
    bytes = std::move(*converted);
  } else if (!isValidUtf8(bytes)) {
    bytes = windows1252ToUtf8(bytes);
  }
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly followed by LF is dropped; a lone CR stays in the text.
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out += bytes[i];
  }
  return toValidUtf8(out);
}

std::string sanitizeFilename(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7F) kept += c;
  }
  // Cutting at the last slash of either kind removes directories of both path styles; trimming
  // comes after, so white space that followed the slash is trimmed too.
  size_t slash = kept.find_last_of("/\\");
  if (slash != std::string::npos) kept.erase(0, slash + 1);
  return std::string(trimSpace(kept));
}

std::string_view defaultName(std::string_view type) {
  struct Row {
    std::string_view type, name;
  };
  static constexpr Row kRows[] = {
      {"message/rfc822", "message.eml"}, {"text/calendar", "invite.ics"},
      {"image/png", "image.png"},        {"image/jpeg", "image.jpg"},
      {"image/gif", "image.gif"},        {"image/webp", "image.webp"},
      {"application/pdf", "attachment.pdf"}, {"text/plain", "attachment.txt"},
      {"text/html", "attachment.html"},  {"text/csv", "attachment.csv"},
  };
  for (const Row& r : kRows) {
    if (r.type == type) return r.name;
  }
  // Matching is exact and case-sensitive; an unlisted image type gets "image" and any other type
  // gets "attachment".
  return type.starts_with("image/") ? "image" : "attachment";
}

}  // namespace bm::mail
