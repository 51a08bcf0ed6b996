#include "mail/imap/body_structure.h"

#include "mail/imap/words.h"

namespace bm::mail::imap {

namespace {

constexpr int kMaxParts = 64;  // nesting; the parser caps it too

std::string_view textOf(const Value* v) {
  if (!v) return {};
  auto s = v->str();
  return s ? *s : std::string_view{};
}

const Value* at(const Value& list, size_t i) { return i < list.items.size() ? &list.items[i] : nullptr; }

// A parameter list ("name" "a.pdf" "charset" "x") carries a file name
// under `key`, also split or encoded the RFC 2231 way ("name*0*").
bool hasNamed(const Value* params, std::string_view key) {
  if (!params || !params->isList()) return false;
  const auto& items = params->items;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    std::string k = upperAscii(textOf(&items[i]));
    std::string want = upperAscii(key);
    bool match = k == want || k.starts_with(want + "*");
    if (match && !textOf(&items[i + 1]).empty()) return true;
  }
  return false;
}

bool singleHasAttachment(const Value& part) {
  std::string type = upperAscii(textOf(at(part, 0)));
  std::string subtype = upperAscii(textOf(at(part, 1)));
  if (type == "MESSAGE" && subtype == "RFC822") return true;
  // Extension data follows the basic fields, the line count of text parts
  // and the envelope, structure and line count of a message/rfc822.
  size_t ext = type == "TEXT" ? 8 : 7;
  const Value* disposition = at(part, ext + 1);
  std::string_view dispositionName;
  const Value* dispositionParams = nullptr;
  if (disposition && disposition->isList()) {
    dispositionName = textOf(at(*disposition, 0));
    dispositionParams = at(*disposition, 1);
  }
  if (equalsIgnoreCase(dispositionName, "attachment")) return true;
  bool named = hasNamed(dispositionParams, "filename") || hasNamed(at(part, 2), "name");
  if (!named) return false;
  return !(type == "IMAGE" && equalsIgnoreCase(dispositionName, "inline"));
}

bool walk(const Value& part, int depth) {
  if (!part.isList() || part.items.empty() || depth > kMaxParts) return false;
  if (part.items[0].isList()) {
    for (const auto& child : part.items) {
      if (!child.isList()) break;  // the subtype and extension data follow the children
      if (walk(child, depth + 1)) return true;
    }
    return false;
  }
  return singleHasAttachment(part);
}

}  // namespace

bool hasAttachments(const Value& structure) { return walk(structure, 0); }

}  // namespace bm::mail::imap
