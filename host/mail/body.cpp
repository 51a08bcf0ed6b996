/*
 * Builds the displayable body of a parsed message. embedInline rewrites each "cid:" reference in
 * the HTML that names a part's Content-ID into a base64 data URL, within a per-part and a total
 * size limit, and records which parts it used. body copies the text and lists each part that was
 * not embedded as an attachment.
 */
#include "mail/body.h"

#include <unordered_map>

#include "base/base64.h"
#include "mail/text.h"

namespace bm::mail {
namespace {

bool isWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool endsReference(char c) {
  return c == '"' || c == '\'' || c == '<' || c == '>' || c == ')' || c == ' ' || c == '\t' ||
         c == '\n' || c == '\f' || c == '\r';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent escapes decoded; the text as it is when one is malformed.
std::string unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // A malformed escape returns the whole input untouched, not just that escape; "a%2" and "%zz"
    // come back as written.
    if (i + 2 >= s.size()) return std::string(s);
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::string(s);
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

// Start of the next "cid:" at the start of a word, or npos.
size_t nextCid(std::string_view html, size_t from) {
  for (size_t i = html.find(':', from); i != std::string_view::npos; i = html.find(':', i + 1)) {
    if (i < 3) continue;
    size_t s = i - 3;
    // The three characters must lie at or after from, so a match cannot reach back into the
    // reference just handled.
    if (s < from || !equalsNoCase(html.substr(s, 3), "cid")) continue;
    // A letter, digit or underscore before it means mid-word, so "xcid:" is skipped.
    if (s > 0 && isWordChar(html[s - 1])) continue;
    return s;
  }
  return std::string_view::npos;
}

}  // namespace

Embedded embedInline(std::string_view html, const std::vector<MimePart>& parts) {
  Embedded out;
  std::unordered_map<std::string, const MimePart*> byId;
  for (const MimePart& p : parts) {
    // Ids and references are both lowercased, so matching ignores case; a later part with the same
    // id replaces an earlier one.
    if (!p.info.contentId.empty()) byId[asciiLower(p.info.contentId)] = &p;
  }
  if (byId.empty() || html.empty()) {
    out.html = html;
    return out;
  }
  int64_t total = 0;
  size_t copied = 0;
  for (size_t at = nextCid(html, 0); at != std::string_view::npos; at = nextCid(html, at)) {
    size_t end = at + 4;
    while (end < html.size() && !endsReference(html[end])) ++end;
    // A bare "cid:" with nothing after it is passed over.
    if (end == at + 4) {
      at = end;
      continue;
    }
    auto it = byId.find(asciiLower(unescape(html.substr(at + 4, end - at - 4))));
    const MimePart* p = it == byId.end() ? nullptr : it->second;
    // An unfitting or unknown reference is left as written, because copied does not advance past
    // it.
    bool fits = p && p->data && p->info.size <= kMaxKeptInline && total + p->info.size <= kMaxEmbedded;
    if (fits) {
      total += p->info.size;
      out.html.append(html.substr(copied, at - copied));
      out.html += "data:" + p->info.type + ";base64," + base64Encode(*p->data);
      copied = end;
      out.parts.insert(p->info.index);
    }
    at = end;
  }
  out.html.append(html.substr(copied));
  return out;
}

Body body(const ParsedMessage& parsed, std::string_view role, uint32_t uid) {
  Embedded e = embedInline(parsed.html, parsed.parts);
  Body b;
  b.uid = uid;
  b.folder = role;
  b.html = std::move(e.html);
  b.text = parsed.text;
  for (const MimePart& p : parsed.parts) {
    // Embedded parts are not listed again as attachments.
    if (e.parts.contains(p.info.index)) continue;
    AttachmentInfo a = p.info;
    // An inline image that was not embedded becomes an ordinary attachment so it stays reachable.
    if (a.isInline && a.type.starts_with("image/")) a.isInline = false;
    b.attachments.push_back(std::move(a));
  }
  return b;
}

}  // namespace bm::mail
