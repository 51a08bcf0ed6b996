/*
 * Turns a tree of Entity values into raw message text for tests. str() writes the header lines, a
 * blank line, and then either the leaf body or, for a multipart, the preamble, each child framed
 * by a "--boundary" line, the optional closing delimiter and the epilogue. message() puts fixed
 * top-level headers ahead of an entity's own headers and keeps its body and parts.
 */
#include "mail/message_builder.h"

#include "base/base64.h"

namespace bm::mail::testing {

std::string Entity::str() const {
  std::string out;
  for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
  out += "\r\n";
  // An empty boundary makes the entity a leaf, and any children are not written.
  if (boundary.empty()) return out + body;
  out += preamble;
  // Each child is followed by CRLF, which the splitter removes as the line break before the next
  // delimiter.
  for (const auto& c : children) out += "--" + boundary + "\r\n" + c.str() + "\r\n";
  if (closed) out += "--" + boundary + "--\r\n";
  return out + epilogue;
}

Entity leaf(std::string type, std::string body) {
  Entity e;
  if (!type.empty()) e.header("Content-Type", std::move(type));
  e.body = std::move(body);
  return e;
}

Entity multipart(std::string subtype, std::vector<Entity> children, std::string boundary) {
  Entity e;
  e.header("Content-Type", "multipart/" + subtype + "; boundary=\"" + boundary + "\"");
  e.boundary = std::move(boundary);
  e.children = std::move(children);
  return e;
}

Entity message(Entity e) {
  Entity m;
  m.header("From", "Ann <ann@x.net>");
  m.header("To", "bo@y.net");
  m.header("Subject", "Hello");
  m.header("Date", "Tue, 15 Dec 2026 09:05:07 +0100");
  m.header("Message-ID", "<m1@x.net>");
  for (auto& h : e.headers) m.headers.push_back(std::move(h));
  m.body = std::move(e.body);
  m.boundary = std::move(e.boundary);
  m.children = std::move(e.children);
  m.preamble = std::move(e.preamble);
  m.epilogue = std::move(e.epilogue);
  m.closed = e.closed;
  return m;
}

std::string base64Lines(const std::string& bytes) {
  std::string b = base64Encode(bytes), out;
  // For example, 100 encoded characters become one 76-character line and one 24-character line,
  // each ending in CRLF.
  for (size_t i = 0; i < b.size(); i += 76) out += b.substr(i, 76) + "\r\n";
  return out;
}

std::string bytesOf(size_t n, char seed) {
  std::string s(n, '\0');
  // Byte i is seed + 7i truncated to a char, so seed 'a' gives 'a', 'h', 'o', and the pattern
  // repeats every 256 bytes.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

}  // namespace bm::mail::testing
