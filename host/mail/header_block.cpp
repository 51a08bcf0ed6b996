/*
 * Reads a header block line by line, splitting on LF and dropping one trailing CR, and stops at
 * the first empty line. Each "name:value" line starts a field. A line that begins with a space or
 * tab is appended as is to the previous field's value. Values are trimmed only after the whole
 * block is read. HeaderBlock lookups scan the fields in order and return the first match, ignoring
 * case.
 */
#include "mail/header_block.h"

#include "mail/text.h"

namespace bm::mail {
namespace {

bool isFold(char c) { return c == ' ' || c == '\t'; }

// Also drops trailing CR bytes, which a line ending in CR CR LF still carries after one CR is
// removed.
std::string_view trimFold(std::string_view s) {
  while (!s.empty() && isFold(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isFold(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::unexpected<Error> malformed(std::string_view why) { return fail("unreadable", why); }

}  // namespace

const std::string* HeaderBlock::find(std::string_view name) const {
  for (const auto& f : fields) {
    if (equalsNoCase(f.name, name)) return &f.value;
  }
  return nullptr;
}

std::string_view HeaderBlock::get(std::string_view name) const {
  const std::string* v = find(name);
  return v ? std::string_view(*v) : std::string_view();
}

Result<HeaderRead> readHeaderBlock(std::string_view raw) {
  HeaderRead r;
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t nl = raw.find('\n', pos);
    size_t next = nl == std::string_view::npos ? raw.size() : nl + 1;
    // next is the offset just past this line, measured from the start of raw, so the check caps
    // the whole block read so far. A line that never ends is measured to the end of the input.
    if (next > kMaxHeaderBlock) return malformed("header block over 1 MiB");
    std::string_view line = raw.substr(pos, next - pos);
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) {
      pos = next;
      break;
    }
    if (isFold(line.front())) {
      if (r.header.fields.empty()) return malformed("continuation before the first field");
      std::string& v = r.header.fields.back().value;
      // The fold's leading space or tab is kept, so "one" followed by "  two" gives "one  two".
      v.append(line);
    } else {
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) return malformed("header line without a colon");
      std::string_view name = line.substr(0, colon);
      if (name.empty()) return malformed("empty header name");
      for (char c : name) {
        if (static_cast<unsigned char>(c) < 33 || static_cast<unsigned char>(c) > 126) {
          return malformed("bad byte in a header name");
        }
      }
      r.header.fields.push_back({std::string(name), std::string(line.substr(colon + 1))});
    }
    pos = next;
  }
  for (auto& f : r.header.fields) f.value = std::string(trimFold(f.value));
  // This is just past the empty line, or raw.size() when the input ends first.
  r.bodyStart = pos;
  return r;
}

Result<HeaderBlock> parseHeaderBlock(std::string_view raw) {
  auto r = readHeaderBlock(raw);
  if (!r) return std::unexpected(r.error());
  return std::move(r->header);
}

}  // namespace bm::mail
