#pragma once
// One entry per parser for hostile-input runs: each takes any bytes and
// must return without crashing, in time linear in their size.

#include <span>
#include <string_view>

namespace bm::mail::fuzz {

struct Entry {
  std::string_view name;
  void (*fuzzOne)(std::string_view bytes);
};

// reader (parseMessage, body, headerOf, snippetOf), address (both address
// readers and msgIDs), words (decodeWords), html (htmlToText, snippetOf).
std::span<const Entry> entries();

}  // namespace bm::mail::fuzz
