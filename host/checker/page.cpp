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
#include "checker/text_rules.h"

namespace bm::checker {
namespace {

struct Row {
  std::string_view needle;
  std::string_view label;
};

// Searched in the lower-cased raw page, markup and scripts included, since
// booking widgets are usually embedded by script. A needle is a booking
// domain, a path on a larger site's domain, or a stem ending in "." that
// matches under any top-level domain.
constexpr std::array<Row, 50> kBooking{{
    {"calendly.com", "Calendly"},
    {"acuityscheduling.com", "Acuity Scheduling"},
    {"squareup.com/appointments", "Square Appointments"},
    {"book.squareup.com", "Square Appointments"},
    {"square.site/book", "Square Appointments"},
    {"booksy.com", "Booksy"},
    {"vagaro.com", "Vagaro"},
    {"fresha.com", "Fresha"},
    {"mindbodyonline.com", "Mindbody"},
    {"mindbody.io", "Mindbody"},
    {"opentable.", "OpenTable"},
    {"resy.com", "Resy"},
    {"sevenrooms.com", "SevenRooms"},
    {"exploretock.com", "Tock"},
    {"quandoo.", "Quandoo"},
    {"thefork.", "TheFork"},
    {"lafourchette.", "TheFork"},
    {"yelp.com/reservations", "Yelp Reservations"},
    {"zocdoc.com", "Zocdoc"},
    {"janeapp.com", "Jane"},
    {"setmore.com", "Setmore"},
    {"simplybook.", "SimplyBook.me"},
    {"schedulicity.com", "Schedulicity"},
    {"booker.com", "Booker"},
    {"gettimely.com", "Timely"},
    {"phorest.com", "Phorest"},
    {"styleseat.com", "StyleSeat"},
    {"glossgenius.com", "GlossGenius"},
    {"youcanbook.me", "YouCanBookMe"},
    {"appointy.com", "Appointy"},
    {"doctolib.", "Doctolib"},
    {"treatwell.", "Treatwell"},
    {"planity.com", "Planity"},
    {"zenoti.com", "Zenoti"},
    {"joinblvd.com", "Boulevard"},
    {"wellnessliving.com", "WellnessLiving"},
    {"glofox.com", "Glofox"},
    {"pike13.com", "Pike13"},
    {"momence.com", "Momence"},
    {"bookeo.com", "Bookeo"},
    {"checkfront.com", "Checkfront"},
    {"fareharbor.com", "FareHarbor"},
    {"cloudbeds.com", "Cloudbeds"},
    {"siteminder.com", "SiteMinder"},
    {"nexhealth.com", "NexHealth"},
    {"localmed.com", "LocalMed"},
    {"tidycal.com", "TidyCal"},
    {"meetings.hubspot.com", "HubSpot Meetings"},
    {"calendar.google.com/calendar/appointments", "Google Calendar"},
    {"booking.com", "Booking.com"},
}};

constexpr std::string_view kBookingLink = "Booking link";

// Host names (the domain itself or any sub-domain) and the network's label.
constexpr std::array<Row, 10> kSocial{{
    {"facebook.com", "facebook"},
    {"fb.com", "facebook"},
    {"instagram.com", "instagram"},
    {"tiktok.com", "tiktok"},
    {"linkedin.com", "linkedin"},
    {"x.com", "x"},
    {"twitter.com", "x"},
    {"youtube.com", "youtube"},
    {"youtu.be", "youtube"},
    {"pinterest.com", "pinterest"},
}};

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

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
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

// Every booking needle has a "." with at least two characters before it.
// Rather than one search of the page per needle, the page's dots are visited
// once and only the needles whose two characters before their first dot
// hash alike are compared there.
class BookingFinder {
 public:
  BookingFinder() {
    for (size_t i = 0; i < kBooking.size(); ++i) {
      size_t dot = kBooking[i].needle.find('.');
      dot_[i] = dot;
      candidates_[slot(kBooking[i].needle, dot)] |= uint64_t{1} << i;
    }
  }

  // Bit i set: row i of the booking table occurs in the page, ASCII case
  // ignored (as in the lower-cased page, without making one).
  uint64_t find(std::string_view page) const {
    static_assert(kBooking.size() <= 64);
    const uint64_t all = (uint64_t{1} << kBooking.size()) - 1;
    uint64_t found = 0;
    const char* base = page.data();
    size_t p = 2;
    while (p < page.size() && found != all) {
      const void* hit = std::memchr(base + p, '.', page.size() - p);
      if (!hit) break;
      p = static_cast<size_t>(static_cast<const char*>(hit) - base);
      for (uint64_t c = candidates_[slot(page, p)] & ~found; c; c &= c - 1) {
        size_t i = static_cast<size_t>(std::countr_zero(c));
        std::string_view needle = kBooking[i].needle;
        if (p >= dot_[i] && equalsIgnoreCase(page.substr(p - dot_[i], needle.size()), needle)) {
          found |= uint64_t{1} << i;
        }
      }
      ++p;
    }
    return found;
  }

 private:
  static constexpr size_t kSlots = 4096;

  static size_t slot(std::string_view s, size_t dot) {
    unsigned a = static_cast<uint8_t>(lowerAscii(s[dot - 2])), b = static_cast<uint8_t>(lowerAscii(s[dot - 1]));
    return (a * 67 + b) % kSlots;
  }

  std::array<size_t, kBooking.size()> dot_{};
  std::array<uint64_t, kSlots> candidates_{};
};

const BookingFinder& bookingFinder() {
  static const BookingFinder finder;
  return finder;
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

std::string_view socialNetwork(std::string_view href) {
  std::string link = text::asciiLower(text::trim(href));
  std::string_view rest = link;
  if (rest.starts_with("http://")) {
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    rest.remove_prefix(8);
  } else if (rest.starts_with("//")) {
    rest.remove_prefix(2);
  } else {
    return {};
  }
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  host = host.substr(0, host.find(':'));
  for (const auto& row : kSocial) {
    bool match = host == row.needle ||
                 (host.size() > row.needle.size() && host.ends_with(row.needle) &&
                  host[host.size() - row.needle.size() - 1] == '.');
    if (!match) continue;
    for (std::string_view share : {"/sharer", "/share?", "intent/tweet", "/plugins/"}) {
      if (contains(link, share)) return {};
    }
    return row.label;
  }
  return {};
}

bool isHTML(std::string_view contentType, std::string_view body) {
  if (!contentType.empty()) {
    if (auto mt = mediaType(contentType)) return *mt == "text/html" || *mt == "application/xhtml+xml";
  }
  std::string head = text::asciiLower(text::trim(body.substr(0, 512)));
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

PageFacts ParsePage(std::string_view body, int year) {
  // Patterns only see valid UTF-8, so a Latin-1 page's odd bytes become
  // characters that the expressions can step over.
  std::string owned;
  std::string_view s = body;
  if (!isValidUtf8(body)) {
    owned = toValidUtf8(body);
    s = owned;
  }
  const size_t n = s.size();

  PageFacts f;
  std::vector<std::string_view> booking, social;
  const uint64_t rows = bookingFinder().find(s);
  for (size_t i = 0; i < kBooking.size(); ++i) {
    if (rows >> i & 1) addLabel(booking, kBooking[i].label);
  }

  PageText pageText(n);
  std::string linkText;
  bool inLink = false, sawTitle = false, sawGenerator = false;
  auto addText = [&](std::string_view piece) {
    if (piece.empty()) return;
    pageText.add(piece);
    if (inLink && linkText.size() < kLinkTextBytes) {
      linkText.append(piece);
      linkText += ' ';
    }
  };

  Tag tag;
  size_t pos = 0;
  while (pos < n) {
    size_t lt = s.find('<', pos);
    if (lt == std::string_view::npos) {
      addText(s.substr(pos));
      break;
    }
    addText(s.substr(pos, lt - pos));
    std::string_view at = s.substr(lt);
    if (at.starts_with("<!--")) {
      size_t e = findFrom(s, "-->", lt + 4);
      pos = e == std::string_view::npos ? n : e + 3;
      continue;
    }
    if (at.starts_with("<!") || at.starts_with("<?")) {
      size_t e = s.find('>', lt + 2);
      pos = e == std::string_view::npos ? n : e + 1;
      continue;
    }
    readTag(s, lt, tag);
    if (tag.name.empty()) {
      addText("<");
      pos = lt + 1;
      continue;
    }
    pos = tag.end;
    const std::string_view name = tag.name;
    if (tag.closing) {
      if ((name == "a" || name == "button") && inLink) {
        inLink = false;
        // Decoding and collapsing only shorten a text.
        if (linkText.size() >= kShortestBookingMatch &&
            matchesBooking(collapseSpace(decodeEntities(linkText)))) {
          addLabel(booking, kBookingLink);
        }
      }
      continue;
    }

    if (std::string_view href = tag.attr("href"); !href.empty()) {
      if (auto net = socialNetwork(href); !net.empty()) addLabel(social, net);
    }
    if (name == "a" || name == "button") {
      inLink = true;
      linkText.clear();
      std::string_view ariaLabel = tag.attr("aria-label"), title = tag.attr("title");
      if (ariaLabel.size() + 1 + title.size() >= kShortestBookingMatch) {
        std::string label(ariaLabel);
        label += ' ';
        label += title;
        if (matchesBooking(label)) addLabel(booking, kBookingLink);
      }
    } else if (name == "meta") {
      std::string key;
      for (std::string_view k : {"name", "property", "itemprop"}) {
        std::string_view v = text::trim(tag.attr(k));
        if (!v.empty()) {
          key = text::asciiLower(v);
          break;
        }
      }
      if (key.empty()) continue;
      std::string decoded = decodeEntities(tag.attr("content"));
      std::string_view content = text::trim(decoded);
      if (key == "generator") {
        if (!content.empty() && !sawGenerator) {
          sawGenerator = true;
          f.generator = cutText(collapseSpace(content), 80);
        }
      } else if (key == "description") {
        if (!content.empty()) f.description = true;
      } else if (key == "viewport") {
        std::string v;
        for (char c : content) {
          if (c != ' ') v += lowerAscii(c);
        }
        if (contains(v, "width=device-width") || contains(v, "initial-scale=")) f.viewport = true;
      }
    } else if (name == "title") {
      size_t e = findClosing(s, "title", tag.end);
      if (!sawTitle) {
        sawTitle = true;
        f.title = cutText(collapseSpace(decodeEntities(stripTags(s.substr(tag.end, e - tag.end)))), 120);
      }
      pos = e;
    } else if (name == "style" || name == "script" || name == "noscript" || name == "template") {
      pos = findClosing(s, name, tag.end);
    }
  }

  const std::string_view page = pageText.text();
  re2::StringPiece input(page.data(), page.size());
  re2::StringPiece first, second;
  int best = 0;
  auto consider = [&](re2::StringPiece y) {
    if (y.size() != 4) return;  // an absent group
    int v = 0;
    for (char c : y) v = v * 10 + (c - '0');
    if (v > 1994 && v <= year + 1) best = std::max(best, v);
  };
  while (RE2::FindAndConsume(&input, copyrightExpr(), &first, &second)) {
    consider(first);
    consider(second);
  }
  f.copyrightYear = best;
  f.booking = toStrings(booking);
  f.social = toStrings(social);
  return f;
}

}  // namespace bm::checker
