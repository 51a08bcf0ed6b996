#include "checker/page.h"

#include <curl/curl.h>
#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "base/utf8.h"
#include "checker/known_sites.h"
#include "checker/text_rules.h"

namespace bm::checker {
namespace {

using text::equalsIgnoreCase;
using text::lowerAscii;

struct Entity {
  std::string_view name;
  std::string_view text;
};

constexpr std::array<Entity, 17> kEntities{{
    {"amp", "&"},
    {"lt", "<"},
    {"gt", ">"},
    {"quot", "\""},
    {"apos", "'"},
    {"nbsp", " "},
    {"copy", "\u00A9"},
    {"reg", "\u00AE"},
    {"ndash", "\u2013"},
    {"mdash", "\u2014"},
    {"eacute", "\u00E9"},
    {"egrave", "\u00E8"},
    {"agrave", "\u00E0"},
    {"ccedil", "\u00E7"},
    {"uuml", "\u00FC"},
    {"ouml", "\u00F6"},
    {"auml", "\u00E4"},
}};

constexpr std::string_view kBookingPattern =
    "(?i)\\b(book (now|online|an? appointment|appointment|a table|a visit|a consultation)|"
    "schedule (an? )?(appointment|visit|consultation)|request an? appointment|make a reservation|"
    "reservations?|reserve (a table|now|online)|r[\u00E9e]server|prendre (un )?rendez-vous|"
    "rendez-vous en ligne|reservar|pedir cita|termin (buchen|vereinbaren)|online buchen|agendar|"
    "marcar consulta|prenota)\\b";

constexpr std::string_view kCopyrightPattern =
    "(?i)(?:\u00A9|\\(c\\)|\\bcopyright\\b)[^0-9<>]{0,24}((?:19|20)\\d{2})"
    "(?:\\s*[-\u2013\u2014/]\\s*((?:19|20)\\d{2}))?";

const RE2& bookingExpr() {
  static const RE2 re{re2::StringPiece(kBookingPattern.data(), kBookingPattern.size())};
  return re;
}

const RE2& copyrightExpr() {
  static const RE2 re{re2::StringPiece(kCopyrightPattern.data(), kCopyrightPattern.size())};
  return re;
}

// The shortest text the booking expression can match ("agendar", "prenota").
constexpr size_t kShortestBookingMatch = 7;

bool matchesBooking(std::string_view text) {
  // Most link texts are a word or two; skipping the ones too short to match
  // saves a regex run per link on link-heavy pages.
  if (text.size() < kShortestBookingMatch) return false;
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), bookingExpr());
}

// Byte classes of the tag reader, one table lookup per byte. Its white
// space is HTML's, not Unicode's.
enum : uint8_t {
  kSpace = 1,      // space, tab, line feed, carriage return, form feed
  kGap = 2,        // skipped between attributes: white space and "/"
  kNameEnd = 4,    // ends an attribute name: white space, "/", "=", ">"
  kValueEnd = 8,   // ends an unquoted value: white space, ">"
  kTagName = 16,   // ASCII letters, digits, "-", "_", ":"
};

struct CharClasses {
  std::array<uint8_t, 256> bits{};
  CharClasses() {
    for (unsigned char c : std::string_view(" \t\n\r\f")) bits[c] |= kSpace | kGap | kNameEnd | kValueEnd;
    bits['/'] |= kGap | kNameEnd;
    bits['='] |= kNameEnd;
    bits['>'] |= kNameEnd | kValueEnd;
    for (int c = 0; c < 256; ++c) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == ':') {
        bits[static_cast<size_t>(c)] |= kTagName;
      }
    }
  }
  bool is(char c, uint8_t cls) const { return bits[static_cast<uint8_t>(c)] & cls; }
};

const CharClasses& charClasses() {
  static const CharClasses classes;
  return classes;
}

uint8_t byteAt(std::string_view s, size_t i) { return static_cast<uint8_t>(s[i]); }

// Byte length of the Unicode white-space character starting at s[i], or 0.
size_t spaceAt(std::string_view s, size_t i) {
  uint8_t c = byteAt(s, i);
  if (c < 0x80) return (c == ' ' || (c >= '\t' && c <= '\r')) ? 1 : 0;
  size_t left = s.size() - i;
  if (c == 0xC2) return left >= 2 && (byteAt(s, i + 1) == 0x85 || byteAt(s, i + 1) == 0xA0) ? 2 : 0;
  if (left < 3) return 0;
  uint8_t b1 = byteAt(s, i + 1), b2 = byteAt(s, i + 2);
  switch (c) {
    case 0xE1:  // U+1680
      return b1 == 0x9A && b2 == 0x80 ? 3 : 0;
    case 0xE2:  // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F
      if (b1 == 0x80) return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
      return b1 == 0x81 && b2 == 0x9F ? 3 : 0;
    case 0xE3:  // U+3000
      return b1 == 0x80 && b2 == 0x80 ? 3 : 0;
    default:
      return 0;
  }
}

void appendUtf8(std::string& out, uint32_t cp) {
  // A lone surrogate has no UTF-8 form; it reads as the replacement character.
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The reference between "&" and ";"; false when it is not one we know.
bool decodeReference(std::string_view ref, std::string& out) {
  if (ref.size() >= 2 && ref[0] == '#') {
    bool hex = ref[1] == 'x' || ref[1] == 'X';
    std::string_view digits = ref.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    // At most 8 hexadecimal or 9 decimal digits fit between "&" and ";", so
    // the value cannot overflow.
    uint64_t v = 0;
    for (char c : digits) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return false;
      }
      v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    }
    if (v < 1 || v > 0x10FFFF) return false;
    appendUtf8(out, static_cast<uint32_t>(v));
    return true;
  }
  for (const auto& e : kEntities) {
    if (equalsIgnoreCase(ref, e.name)) {
      out += e.text;
      return true;
    }
  }
  return false;
}

std::optional<std::string> mediaType(std::string_view header) {
  auto isToken = [](char c) {
    return c > 0x20 && c < 0x7F && std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
  };
  std::string_view mt = text::trim(header.substr(0, header.find(';')));
  size_t slash = mt.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view type = mt.substr(0, slash), sub = mt.substr(slash + 1);
  if (type.empty() || sub.empty()) return std::nullopt;
  if (!std::all_of(type.begin(), type.end(), isToken) || !std::all_of(sub.begin(), sub.end(), isToken)) {
    return std::nullopt;
  }
  return text::asciiLower(mt);
}

bool contains(std::string_view hay, std::string_view needle) {
  return hay.size() >= needle.size() &&
         ::memmem(hay.data(), hay.size(), needle.data(), needle.size()) != nullptr;
}

size_t findFrom(std::string_view hay, std::string_view needle, size_t from) {
  if (from > hay.size()) return std::string_view::npos;
  const void* p = ::memmem(hay.data() + from, hay.size() - from, needle.data(), needle.size());
  return p ? static_cast<size_t>(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
}

// Where "<" + rest starts at or after `from`, ASCII case ignored (as a
// search of the lower-cased page, without making one); the end of the text
// when there is none.
size_t findMarkup(std::string_view s, std::string_view rest, size_t from) {
  const size_t n = s.size();
  while (from < n) {
    const void* hit = std::memchr(s.data() + from, '<', n - from);
    if (!hit) break;
    size_t lt = static_cast<size_t>(static_cast<const char*>(hit) - s.data());
    if (equalsIgnoreCase(s.substr(lt + 1, rest.size()), rest)) return lt;
    from = lt + 1;
  }
  return n;
}

size_t findClosing(std::string_view s, std::string_view name, size_t from) {
  std::string rest = "/";
  rest += name;
  return findMarkup(s, rest, from);
}

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

std::string urlPart(CURLU* u, CURLUPart which) {
  char* out = nullptr;
  if (curl_url_get(u, which, &out, 0) != CURLUE_OK) return {};
  std::string s = out ? out : "";
  curl_free(out);
  return s;
}

// Insertion into a small sorted set of labels that point at static tables.
void addLabel(std::vector<std::string_view>& set, std::string_view label) {
  auto it = std::lower_bound(set.begin(), set.end(), label);
  if (it == set.end() || *it != label) set.insert(it, label);
}

std::vector<std::string> toStrings(const std::vector<std::string_view>& set) {
  return {set.begin(), set.end()};
}

// Keeps the link text short: the booking words sit in a button's first few
// words, and a link wrapping half the page must not cost a regex run over it.
constexpr size_t kLinkTextBytes = 400;

}  // namespace

std::string_view Tag::attr(std::string_view name) const {
  for (const auto& a : attrs) {
    if (a.name == name) return a.value;
  }
  return {};
}

void readTag(std::string_view s, size_t at, Tag& out) {
  const auto& cls = charClasses();
  out.name.clear();
  out.closing = false;
  out.attrs.clear();
  const size_t n = s.size();
  size_t i = at + 1;
  if (i < n && s[i] == '/') {
    out.closing = true;
    ++i;
  }
  size_t start = i;
  while (i < n && cls.is(s[i], kTagName)) ++i;
  if (i == start) {
    out.end = at + 1;
    return;
  }
  out.name.assign(s.substr(start, i - start));
  for (char& c : out.name) c = lowerAscii(c);

  while (i < n) {
    while (i < n && cls.is(s[i], kGap)) ++i;
    if (i >= n) break;
    if (s[i] == '>') {
      out.end = i + 1;
      return;
    }
    size_t nameStart = i;
    while (i < n && !cls.is(s[i], kNameEnd)) ++i;
    std::string_view name = s.substr(nameStart, i - nameStart);
    size_t j = i;
    while (j < n && cls.is(s[j], kSpace)) ++j;
    std::string_view value;
    if (j < n && s[j] == '=') {
      ++j;
      while (j < n && cls.is(s[j], kSpace)) ++j;
      if (j < n && (s[j] == '"' || s[j] == '\'')) {
        const void* q = std::memchr(s.data() + j + 1, s[j], n - j - 1);
        size_t close = q ? static_cast<size_t>(static_cast<const char*>(q) - s.data()) : n;
        value = s.substr(j + 1, close - j - 1);
        i = close == n ? n : close + 1;
      } else {
        size_t v = j;
        while (j < n && !cls.is(s[j], kValueEnd)) ++j;
        value = s.substr(v, j - v);
        i = j;
      }
    }
    if (!name.empty()) {
      TagAttr& a = out.attrs.emplace_back();
      a.name.assign(name);
      for (char& c : a.name) c = lowerAscii(c);
      a.value = value;
    }
  }
  out.end = n;
}

Tag readTag(std::string_view s, size_t at) {
  Tag t;
  readTag(s, at, t);
  return t;
}

std::string decodeEntities(std::string_view s) {
  size_t amp = s.find('&');
  if (amp == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (amp != std::string_view::npos) {
    out.append(s.substr(i, amp - i));
    // The ";" may stand 2 to 10 characters after the "&".
    size_t semi = s.substr(amp + 1, 10).find(';');
    if (semi != std::string_view::npos && semi >= 1 && decodeReference(s.substr(amp + 1, semi), out)) {
      i = amp + semi + 2;
    } else {
      out += '&';
      i = amp + 1;
    }
    amp = s.find('&', i);
  }
  out.append(s.substr(i));
  return out;
}

namespace {

// Writes s with its white space collapsed at o + len and returns the new
// length; `gap` carries a pending separator across calls, so pieces can be
// added one after another. At most s.size() + 8 bytes are written: the
// output never outgrows the input, and the slack lets whole words be stored
// eight bytes at a time.
size_t collapseTo(char* o, size_t len, std::string_view s, bool& gap) {
  constexpr uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    if (i + 8 <= n) {
      // The leading bytes that are printable ASCII (above the space) go out
      // in one store; the lowest flagged byte is exact.
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      uint64_t special = ((w - ones * 0x21) & ~w & high) | (w & high);
      size_t plain = special ? static_cast<size_t>(std::countr_zero(special)) / 8 : 8;
      if (plain) {
        if (gap && len) o[len++] = ' ';
        gap = false;
        std::memcpy(o + len, &w, 8);
        len += plain;
        i += plain;
        continue;
      }
    }
    const uint8_t c = byteAt(s, i);
    // ASCII is decided inline; only the lead bytes of the few multi-byte
    // spaces need the full test.
    if (c < 0x80) {
      if (c == ' ' || (c >= '\t' && c <= '\r')) {
        gap = true;
        ++i;
        continue;
      }
    } else if (c == 0xC2 || (c >= 0xE1 && c <= 0xE3)) {
      if (size_t w = spaceAt(s, i)) {
        gap = true;
        i += w;
        continue;
      }
    }
    if (gap && len) o[len++] = ' ';
    gap = false;
    o[len++] = static_cast<char>(c);
    ++i;
  }
  return len;
}

// The page text as the copyright search reads it, built piece by piece:
// references decoded, white space collapsed, pieces apart. A reference
// never spans two pieces (the space between them cannot belong to one), so
// this is the joined text decoded and collapsed, without two more copies of
// it. The buffer is sized once for the worst case and left uninitialised:
// every word costs at most one separator, so the text is at most twice the
// page.
class PageText {
 public:
  explicit PageText(size_t pageBytes)
      : cap_(2 * pageBytes + 8), buf_(std::make_unique_for_overwrite<char[]>(cap_)) {}

  void add(std::string_view piece) {
    if (piece.find('&') == std::string_view::npos) {
      len_ = collapseTo(buf_.get(), len_, piece, gap_);
    } else {
      len_ = collapseTo(buf_.get(), len_, decodeEntities(piece), gap_);
    }
    gap_ = true;
  }

  std::string_view text() const { return {buf_.get(), len_}; }

 private:
  size_t cap_;
  std::unique_ptr<char[]> buf_;
  size_t len_ = 0;
  bool gap_ = false;
};

}  // namespace

std::string collapseSpace(std::string_view s) {
  std::string out;
  bool gap = false;
  out.resize_and_overwrite(s.size() + 8, [&](char* o, size_t) { return collapseTo(o, 0, s, gap); });
  return out;
}

std::string cutText(std::string_view s, size_t n) {
  if (n == 0) return {};
  size_t chars = 0, keepBytes = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((byteAt(s, i) & 0xC0) == 0x80) continue;  // inside a character
    if (chars == n - 1) keepBytes = i;
    if (++chars > n) break;
  }
  if (chars <= n) return std::string(s);
  std::string out(text::trim(s.substr(0, keepBytes)));
  out += "\u2026";
  return out;
}

namespace {

bool asciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// As a browser reads it: a tag, closing tag, comment or declaration begins
// with "<" and a letter, "/" and a letter, "!" or "?"; any other "<" (as in
// "We <3 Pizza" or "Prices < 20") is plain text.
bool startsMarkup(std::string_view s, size_t lt) {
  if (lt + 1 >= s.size()) return false;
  char next = s[lt + 1];
  if (next == '/') return lt + 2 < s.size() && asciiLetter(s[lt + 2]);
  return asciiLetter(next) || next == '!' || next == '?';
}

}  // namespace

std::string stripTags(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t lt = s.find('<', i);
    if (lt == std::string_view::npos) {
      out.append(s.substr(i));
      break;
    }
    out.append(s.substr(i, lt - i));
    if (!startsMarkup(s, lt)) {
      out += '<';
      i = lt + 1;
      continue;
    }
    size_t gt = s.find('>', lt + 1);
    if (gt == std::string_view::npos) break;
    i = gt + 1;
  }
  return out;
}

// How much of a body without a media type is read for the signs of a page.
constexpr size_t kSniffBytes = 512;

bool isHTML(std::string_view contentType, std::string_view body) {
  if (!contentType.empty()) {
    if (auto mt = mediaType(contentType)) return *mt == "text/html" || *mt == "application/xhtml+xml";
  }
  std::string head = text::asciiLower(text::trim(body.substr(0, kSniffBytes)));
  return head.starts_with("<!doctype html") || contains(head, "<html");
}

std::string sanitizeUtf8(std::string_view s) {
  // Nearly every page is valid already; checking first avoids a slow copy.
  if (isValidUtf8(s)) return std::string(s);
  return toValidUtf8(s);
}

std::vector<std::string> StylesheetLinks(std::string_view body, std::string_view baseUrl,
                                         size_t limit) {
  std::vector<std::string> out;
  if (limit == 0 || baseUrl.find('\0') != std::string_view::npos) return out;
  Url base(curl_url());
  if (!base || curl_url_set(base.get(), CURLUPART_URL, std::string(baseUrl).c_str(), 0) != CURLUE_OK) {
    return out;
  }
  Tag tag;
  size_t pos = 0;
  while (out.size() < limit) {
    size_t hit = findMarkup(body, "link", pos);
    if (hit == body.size()) break;
    readTag(body, hit, tag);
    pos = tag.end;
    if (tag.closing || tag.name != "link") continue;
    std::string rel = " " + text::asciiLower(tag.attr("rel")) + " ";
    std::string href(text::trim(decodeEntities(tag.attr("href"))));
    if (href.empty() || !contains(rel, " stylesheet ") || href.find('\0') != std::string::npos) continue;
    Url u(curl_url_dup(base.get()));
    if (!u) break;
    // Spaces are encoded rather than refused, as a browser would.
    if (curl_url_set(u.get(), CURLUPART_URL, href.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE) !=
        CURLUE_OK) {
      continue;
    }
    std::string scheme = urlPart(u.get(), CURLUPART_SCHEME);
    if (scheme != "http" && scheme != "https") continue;
    std::string text = urlPart(u.get(), CURLUPART_URL);
    if (!text.empty()) out.push_back(std::move(text));
  }
  return out;
}

namespace {

constexpr std::string_view kBookingLink = "Booking link";

// The earliest year a copyright line on a web page can honestly name.
constexpr int kFirstCopyrightYear = 1995;

// The newest copyright year in the page text, from the first year of the web
// to one year ahead of `year`; 0 when there is none.
int copyrightYear(std::string_view page, int year) {
  re2::StringPiece input(page.data(), page.size());
  re2::StringPiece first, second;
  int best = 0;
  auto consider = [&](re2::StringPiece y) {
    if (y.size() != 4) return;  // an absent group
    int v = 0;
    for (char c : y) v = v * 10 + (c - '0');
    if (v >= kFirstCopyrightYear && v <= year + 1) best = std::max(best, v);
  };
  while (RE2::FindAndConsume(&input, copyrightExpr(), &first, &second)) {
    consider(first);
    consider(second);
  }
  return best;
}

// One pass over a page. The text between tags goes to the page text (and to
// the open link's text); each kind of tag that carries a fact has a handler.
class PageScanner {
 public:
  explicit PageScanner(std::string_view s) : s_(s), text_(s.size()), booking_(bookingServices(s)) {}

  PageFacts run(int year) {
    while (pos_ < s_.size()) step();
    f_.copyrightYear = copyrightYear(text_.text(), year);
    f_.booking = toStrings(booking_);
    f_.social = toStrings(social_);
    return std::move(f_);
  }

 private:
  using Handler = void (PageScanner::*)();
  struct Kind {
    std::string_view name;
    Handler handler;
  };
  static const std::array<Kind, 8> kKinds;

  // The text up to the next "<", then the markup there.
  void step() {
    size_t lt = s_.find('<', pos_);
    if (lt == std::string_view::npos) {
      addText(s_.substr(pos_));
      pos_ = s_.size();
      return;
    }
    addText(s_.substr(pos_, lt - pos_));
    if (skipNonTag(lt)) return;
    readTag(s_, lt, tag_);
    if (tag_.name.empty()) {
      addText("<");
      pos_ = lt + 1;
      return;
    }
    pos_ = tag_.end;
    if (tag_.closing) {
      onClosing();
    } else {
      onOpening();
    }
  }

  // Comments, declarations and processing instructions go whole.
  bool skipNonTag(size_t lt) {
    std::string_view at = s_.substr(lt);
    size_t end = std::string_view::npos;
    if (at.starts_with("<!--")) {
      end = findFrom(s_, "-->", lt + 4);
      pos_ = end == std::string_view::npos ? s_.size() : end + 3;
      return true;
    }
    if (at.starts_with("<!") || at.starts_with("<?")) {
      end = s_.find('>', lt + 2);
      pos_ = end == std::string_view::npos ? s_.size() : end + 1;
      return true;
    }
    return false;
  }

  void addText(std::string_view piece) {
    if (piece.empty()) return;
    text_.add(piece);
    if (inLink_ && linkText_.size() < kLinkTextBytes) {
      linkText_.append(piece);
      linkText_ += ' ';
    }
  }

  void onOpening() {
    if (std::string_view href = tag_.attr("href"); !href.empty()) {
      if (auto net = socialNetwork(href); !net.empty()) addLabel(social_, net);
    }
    for (const Kind& k : kKinds) {
      if (tag_.name == k.name) {
        (this->*k.handler)();
        return;
      }
    }
  }

  void onClosing() {
    if ((tag_.name != "a" && tag_.name != "button") || !inLink_) return;
    inLink_ = false;
    // Decoding and collapsing only shorten a text.
    if (linkText_.size() >= kShortestBookingMatch && matchesBooking(collapseSpace(decodeEntities(linkText_)))) {
      addLabel(booking_, kBookingLink);
    }
  }

  // A link or a button: its text is gathered until it closes, and its
  // accessible name is read at once.
  void onLink() {
    inLink_ = true;
    linkText_.clear();
    std::string_view ariaLabel = tag_.attr("aria-label"), title = tag_.attr("title");
    if (ariaLabel.size() + 1 + title.size() < kShortestBookingMatch) return;
    std::string label(ariaLabel);
    label += ' ';
    label += title;
    if (matchesBooking(label)) addLabel(booking_, kBookingLink);
  }

  void onMeta() {
    std::string key = metaKey();
    if (key.empty()) return;
    std::string decoded = decodeEntities(tag_.attr("content"));
    std::string_view content = text::trim(decoded);
    if (key == "generator") {
      if (!content.empty() && !sawGenerator_) {
        sawGenerator_ = true;
        f_.generator = cutText(collapseSpace(content), kGeneratorChars);
      }
    } else if (key == "description") {
      if (!content.empty()) f_.description = true;
    } else if (key == "viewport") {
      std::string v;
      for (char c : content) {
        if (c != ' ') v += lowerAscii(c);
      }
      if (contains(v, "width=device-width") || contains(v, "initial-scale=")) f_.viewport = true;
    }
  }

  // What a meta tag is about: its first non-empty name, property or itemprop.
  std::string metaKey() const {
    for (std::string_view k : {"name", "property", "itemprop"}) {
      std::string_view v = text::trim(tag_.attr(k));
      if (!v.empty()) return text::asciiLower(v);
    }
    return {};
  }

  void onTitle() {
    size_t e = findClosing(s_, "title", tag_.end);
    if (!sawTitle_) {
      sawTitle_ = true;
      f_.title = cutText(collapseSpace(decodeEntities(stripTags(s_.substr(tag_.end, e - tag_.end)))), kTitleChars);
    }
    pos_ = e;
  }

  // Styles, scripts and templates hold no page text: up to their end tag.
  void skipRawText() { pos_ = findClosing(s_, tag_.name, tag_.end); }

  std::string_view s_;
  size_t pos_ = 0;
  Tag tag_;
  PageText text_;
  std::string linkText_;
  bool inLink_ = false, sawTitle_ = false, sawGenerator_ = false;
  std::vector<std::string_view> booking_, social_;
  PageFacts f_;
};

const std::array<PageScanner::Kind, 8> PageScanner::kKinds{{
    {"a", &PageScanner::onLink},
    {"button", &PageScanner::onLink},
    {"meta", &PageScanner::onMeta},
    {"title", &PageScanner::onTitle},
    {"style", &PageScanner::skipRawText},
    {"script", &PageScanner::skipRawText},
    {"noscript", &PageScanner::skipRawText},
    {"template", &PageScanner::skipRawText},
}};

}  // namespace

PageFacts ParsePage(std::string_view body, int year) {
  // Patterns only see valid UTF-8, so a Latin-1 page's odd bytes become
  // characters that the expressions can step over.
  if (isValidUtf8(body)) return PageScanner(body).run(year);
  std::string owned = toValidUtf8(body);
  return PageScanner(owned).run(year);
}

}  // namespace bm::checker
