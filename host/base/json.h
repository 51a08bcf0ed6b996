#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace bm {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Outside text is not always UTF-8; a strict dump would throw on it, so every
// dump replaces invalid sequences instead.
std::string dumpJson(const Json& j, int indent = -1);
std::string dumpJson(const OrderedJson& j, int indent = -1);

// Strict RFC 8259 check of a whole text (one value, optional surrounding
// white space, UTF-8). Iterative, so a deeply nested text cannot exhaust the
// stack, and fast enough to check a 64 MiB document on every save.
bool isValidJson(std::string_view text);

// Parses without throwing; nullopt when the text is not JSON.
std::optional<Json> parseJson(std::string_view text);

}  // namespace bm
