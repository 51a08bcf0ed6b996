/*
 * Reads one FETCH answer's item list, which must be name/value pairs, into a FetchedMessage. Each
 * name is upper-cased and dispatched by readItem: UID, FLAGS, RFC822.SIZE and the body items are
 * checked and fail as protocol errors, while INTERNALDATE and BODYSTRUCTURE never fail and unknown
 * names are skipped. Message bytes are moved out of the parsed values.
 */
#include "mail/imap/fetch_data.h"

#include "mail/imap/body_structure.h"
#include "mail/imap/internal_date.h"
#include "mail/imap/words.h"

namespace bm::mail::imap {

namespace {

// An empty list yields an empty vector, not an absent one; quoted strings are rejected.
Status readFlags(const Value& v, FetchedMessage& m) {
  if (!v.isList()) return fail(protocolError("FLAGS without a list"));
  std::vector<std::string> flags;
  for (const auto& f : v.items) {
    auto s = f.str();
    if (!s || f.kind != Value::Kind::Atom) return fail(protocolError("a flag that is not an atom"));
    flags.emplace_back(*s);
  }
  m.flags = std::move(flags);
  return {};
}

Status readBytes(Value& v, std::optional<std::string>& into) {
  // NIL leaves the field absent; lists and numbers are rejected.
  if (v.isNil()) return {};
  if (v.kind != Value::Kind::String) return fail(protocolError("message bytes that are not a string"));
  into = std::move(v.text);
  return {};
}

Status readItem(const std::string& name, Value& v, FetchedMessage& m) {
  if (name == "UID") {
    auto n = v.number();
    // Zero and values above 32 bits are refused: 4294967296 fails.
    if (!n || *n == 0 || *n > UINT32_MAX) return fail(protocolError("a UID that is not a number"));
    m.uid = static_cast<uint32_t>(*n);
  } else if (name == "FLAGS") {
    return readFlags(v, m);
  } else if (name == "RFC822.SIZE") {
    auto n = v.number();
    if (!n) return fail(protocolError("a size that is not a number"));
    m.size = *n;
  } else if (name == "INTERNALDATE") {
    // A non-string or unreadable date leaves the field absent without failing.
    if (auto s = v.str()) m.internalDate = parseInternalDate(*s);
  } else if (name == "BODYSTRUCTURE") {
    m.hasAttachments = hasAttachments(v);
  } else if (name == "BODY[]") {
    return readBytes(v, m.body);
  } else if (name == "BODY[HEADER]") {
    return readBytes(v, m.header);
  }
  return {};
}

}  // namespace

Result<FetchedMessage> readFetch(uint32_t seq, std::vector<Value>& data) {
  // An odd count would leave a name without a value; the check keeps items[i + 1] in range.
  if (data.size() != 1 || !data[0].isList() || data[0].items.size() % 2 != 0)
    return fail(protocolError("a FETCH answer without its item list"));
  FetchedMessage m;
  m.seq = seq;
  auto& items = data[0].items;
  for (size_t i = 0; i < items.size(); i += 2) {
    // A quoted name such as "UID" is a String, not an Atom, and fails here.
    if (items[i].kind != Value::Kind::Atom) return fail(protocolError("a FETCH item without a name"));
    if (auto st = readItem(upperAscii(items[i].text), items[i + 1], m); !st) return fail(st.error());
  }
  return m;
}

}  // namespace bm::mail::imap
