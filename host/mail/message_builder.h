#pragma once
// Writes test messages: headers, parts, encodings and exact sizes, so the
// corpus is made by the tests and large or boundary-sized messages need no
// checked-in files.

#include <string>
#include <utility>
#include <vector>

namespace bm::mail::testing {

struct Entity {
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                // a leaf's content as written
  std::string boundary;            // set: a multipart of `children`
  std::vector<Entity> children;
  std::string preamble, epilogue;
  bool closed = true;              // write the closing delimiter

  Entity& header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  std::string str() const;
};

// A leaf with a Content-Type (omitted when empty).
Entity leaf(std::string type, std::string body);
// A multipart/<subtype> with a boundary made from its depth and position.
Entity multipart(std::string subtype, std::vector<Entity> children, std::string boundary = "b");
// A top-level message: From, To, Subject, Date and Message-ID around the entity.
Entity message(Entity e);

// Base64 in 76-character lines.
std::string base64Lines(const std::string& bytes);
// n bytes of a repeating pattern, distinct per seed.
std::string bytesOf(size_t n, char seed);

}  // namespace bm::mail::testing
