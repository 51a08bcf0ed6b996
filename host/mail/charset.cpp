/*
 * Converts bytes in a named charset to UTF-8 and decodes RFC 2047 encoded words in header text. A
 * charset name loses any "*lang" suffix and surrounding space. UTF-8 names skip iconv and only
 * pass through toValidUtf8; every other name opens an iconv descriptor through GMime's name
 * mapping, so ensureGmime runs before such an open. charsetKnown caches its yes or no answer per
 * lower-cased name behind a mutex. decodeWords walks the text with WordScanner, gathers the bytes
 * of adjacent words in one known charset into a pending buffer that is converted on flush, and
 * reads the text between words as UTF-8 or Windows-1252.
 */
#include "mail/charset.h"

#include <gmime/gmime.h>
#include <iconv.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "base/utf8.h"
#include "mail/decode.h"
#include "mail/text.h"

namespace bm::mail {
namespace {

// Everything from the first '*' on is dropped, so "utf-8*en" gives "utf-8"; with no '*', find
// returns npos and substr keeps the whole name.
std::string bareName(std::string_view charset) {
  std::string name(trimSpace(charset.substr(0, charset.find('*'))));
  return name;
}

// Returns -1 for any non-hex character, which lets wordBytes leave a malformed "=XY" as written.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isUtf8Name(std::string_view name) {
  return equalsNoCase(name, "utf-8") || equalsNoCase(name, "utf8");
}

// The descriptor is held in a unique_ptr so each early return from toUtf8 closes it.
struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle openToUtf8(const std::string& name) {
  // An embedded NUL would cut the name short at c_str(), so such a name is refused outright.
  if (name.empty() || name.find('\0') != std::string::npos) return nullptr;
  ensureGmime();
  iconv_t cd = iconv_open("UTF-8", g_mime_charset_iconv_name(name.c_str()));
  // iconv_open signals failure with (iconv_t)-1, which is turned into an empty handle here.
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

}  // namespace

void ensureGmime() {
  static std::once_flag once;
  // call_once runs g_mime_init a single time even when several threads reach this together.
  std::call_once(once, [] { g_mime_init(); });
}

bool charsetKnown(std::string_view charset) {
  std::string name = bareName(charset);
  if (isUtf8Name(name)) return true;
  // Mail names a handful of charsets over and over; hostile mail may name
  // thousands, so the memo stays small.
  static std::mutex mu;
  // Keyed by lower-cased bare name, so "ISO-8859-1" and "iso-8859-1" share one entry; once 256
  // names are stored, a new name is tested on every call but never added.
  static std::map<std::string, bool> memo;
  std::string key = asciiLower(name);
  {
    std::lock_guard lock(mu);
    if (auto it = memo.find(key); it != memo.end()) return it->second;
  }
  // The lock is not held across iconv_open, so two threads may test the same name; emplace keeps
  // whichever result came first.
  bool known = openToUtf8(name) != nullptr;
  std::lock_guard lock(mu);
  if (memo.size() < 256) memo.emplace(key, known);
  return known;
}

std::optional<std::string> toUtf8(std::string_view bytes, std::string_view charset) {
  std::string name = bareName(charset);
  if (isUtf8Name(name)) return toValidUtf8(bytes);
  IconvHandle h = openToUtf8(name);
  if (!h) return std::nullopt;
  auto cd = static_cast<iconv_t>(h.get());
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  char buf[16384];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (true) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    // With no input left, the call passes null input, which asks iconv to write any reset sequence
    // into the buffer.
    size_t r = inLeft ? iconv(cd, &in, &inLeft, &o, &oLeft) : iconv(cd, nullptr, nullptr, &o, &oLeft);
    // Converted bytes are appended even when iconv stopped with an error, since it advances o past
    // what it wrote.
    out.append(buf, static_cast<size_t>(o - buf));
    if (r != static_cast<size_t>(-1)) {
      if (inLeft == 0) break;
      continue;
    }
    // E2BIG means only that the buffer filled; in and inLeft are already advanced, so the loop
    // goes on with a fresh buffer.
    if (errno == E2BIG) continue;
    // A sequence the charset does not define, or one cut off at the end.
    out += "\xEF\xBF\xBD";
    // EINVAL means the input ends inside a sequence, so the rest is dropped after one U+FFFD;
    // otherwise the bad byte is skipped and conversion resumes, giving one U+FFFD per skipped
    // byte.
    if (errno == EINVAL || inLeft <= 1) break;
    ++in;
    --inLeft;
  }
  // Checked again, so the result is valid UTF-8 whatever the converter produced.
  return toValidUtf8(out);
}

std::string windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) appendUtf8(out, windows1252(static_cast<uint8_t>(c)));
  return out;
}

namespace {

struct Word {
  size_t begin, end;
  std::string_view charset;
};

// Finds "=?charset?e?text?=" words left to right. Each byte is looked at a
// bounded number of times: the end of the last text scanned is remembered,
// because hostile headers repeat "=?" without ever closing a word.
class WordScanner {
 public:
  explicit WordScanner(std::string_view s) : s_(s) {}

  // A candidate needs a non-empty charset without white space, then a q or b letter, then '?'. For
  // "=?x?q?a b?=", textEnd stops at the space, no "?=" follows, and the scan moves on.
  std::optional<Word> next(size_t pos) {
    while ((pos = s_.find("=?", pos)) != std::string_view::npos) {
      size_t q1 = s_.find('?', pos + 2);
      if (q1 == std::string_view::npos) return std::nullopt;
      std::string_view cs = s_.substr(pos + 2, q1 - pos - 2);
      char enc = q1 + 1 < s_.size() ? s_[q1 + 1] : '\0';
      bool head = !cs.empty() && cs.find_first_of(" \t\r\n") == std::string_view::npos &&
                  (enc == 'q' || enc == 'Q' || enc == 'b' || enc == 'B') && q1 + 2 < s_.size() &&
                  s_[q1 + 2] == '?';
      if (head) {
        size_t k = textEnd(q1 + 3);
        if (k + 1 < s_.size() && s_[k] == '?' && s_[k + 1] == '=') return Word{pos, k + 2, cs};
      }
      // Only the two bytes of "=?" are passed over, so another "=?" inside a failed candidate can
      // still open a word.
      pos += 2;
    }
    return std::nullopt;
  }

 private:
  // First "?" or white space at or after from.
  size_t textEnd(size_t from) {
    // The first stop after scannedFrom_ is also the first stop after any from in between, so such
    // a from reuses it. The initial 1 and 0 force a scan on the first call. In "=?a?q?=?a?q?…",
    // every later from falls inside the first span.
    if (from < scannedFrom_ || from > scannedTo_) {
      scannedFrom_ = from;
      scannedTo_ = s_.find_first_of("? \t\r\n", from);
      if (scannedTo_ == std::string_view::npos) scannedTo_ = s_.size();
    }
    return scannedTo_;
  }

  std::string_view s_;
  size_t scannedFrom_ = 1, scannedTo_ = 0;
};

// The bytes a word carries, before its charset is applied.
std::string wordBytes(std::string_view s, const Word& w) {
  // A word reads "=?" charset "?" letter "?" text "?=", so q1 is the '?' after the charset and the
  // text ends two bytes before w.end.
  size_t q1 = w.begin + 2 + w.charset.size();
  char enc = s[q1 + 1];
  std::string_view text = s.substr(q1 + 3, w.end - 2 - (q1 + 3));
  if (enc == 'b' || enc == 'B') return transferDecode("base64", text);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // hi is read only when '=' has two bytes after it. "=C3=A9" gives 0xC3 0xA9, while "=G1" or a
    // trailing "=4" stays literal.
    int hi = i + 2 < text.size() && text[i] == '=' ? hexDigit(text[i + 1]) : -1;
    int lo = hi >= 0 ? hexDigit(text[i + 2]) : -1;
    // In Q encoding '_' always stands for a space, even when that space was sent as "=20".
    if (text[i] == '_') {
      out += ' ';
    } else if (lo >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Raw header text: UTF-8 as it is, anything else read as Windows-1252.
std::string plainText(std::string_view s) {
  return isValidUtf8(s) ? std::string(s) : windows1252ToUtf8(s);
}

bool onlySpace(std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; }

}  // namespace

std::string decodeWords(std::string_view text) {
  // Adjacent words in one charset are joined before conversion: mailers
  // split a character's bytes across two words.
  std::string out, pending, pendingCharset;
  auto flush = [&] {
    if (pendingCharset.empty()) return;
    // A failed conversion appends the raw bytes; the final toValidUtf8 then repairs them.
    out += toUtf8(pending, pendingCharset).value_or(pending);
    pending.clear();
    pendingCharset.clear();
  };
  WordScanner words(text);
  size_t from = 0;
  bool afterWord = false;
  for (auto w = words.next(0); w; w = words.next(w->end)) {
    std::string_view gap = text.substr(from, w->begin - from);
    bool known = charsetKnown(w->charset);
    // White space between two known words is dropped. For "=?utf-8?q?=C3?= =?utf-8?q?=A9?=", both
    // bytes land in one pending buffer and convert together to "é".
    if (!(afterWord && onlySpace(gap) && known)) {
      flush();
      out += plainText(gap);
    }
    if (known) {
      std::string cs = asciiLower(bareName(w->charset));
      // A change of charset flushes first, so bytes are never converted under another word's
      // charset.
      if (cs != pendingCharset) flush();
      pendingCharset = cs;
      pending += wordBytes(text, *w);
    } else {
      flush();
      // A word in an unknown charset is copied verbatim, "=?" and "?=" included.
      out.append(text.substr(w->begin, w->end - w->begin));
    }
    // afterWord is true only after a known word, so space that follows an unknown word stays in
    // the output.
    afterWord = known;
    from = w->end;
  }
  flush();
  out += plainText(text.substr(from));
  return toValidUtf8(out);
}

}  // namespace bm::mail
