#pragma once
// Content-Type and Content-Disposition of one entity. The type and the
// disposition word are read here; their parameters go through GMime, which
// joins RFC 2231 continuations and decodes their charsets.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bm::mail {

struct FieldValue {
  std::string word;  // lower case: "type/subtype" or the disposition; empty when unreadable
  std::vector<std::pair<std::string, std::string>> params;  // names lower-cased, in order

  // The first parameter of that name, or nullptr.
  const std::string* param(std::string_view name) const;
};

// "type/subtype" (tokens, white space allowed around "/") before any ";".
// An unreadable type leaves `word` empty but still reads the parameters.
FieldValue parseContentType(std::string_view value);

// The disposition word (a token) before any ";".
FieldValue parseDisposition(std::string_view value);

}  // namespace bm::mail
