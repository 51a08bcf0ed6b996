/*
 * Wraps each mail parser in a function that takes raw bytes and discards every result, so that a
 * fuzzer or the hostile-input tests can drive it. entries() exposes the four wrappers by name from
 * a constant table. The wrappers share no state, so they can run in any order.
 */
#include "mail/fuzz_entries.h"

#include "mail/address.h"
#include "mail/body.h"
#include "mail/charset.h"
#include "mail/header_of.h"
#include "mail/html_text.h"
#include "mail/reader.h"

namespace bm::mail::fuzz {
namespace {

void readerOne(std::string_view bytes) {
  // The first part wanted too, so the keep-everything path is driven.
  for (int wanted : {kNoPart, 0}) {
    // Each pass parses on its own. A failed parse skips only the rest of that pass.
    auto parsed = parseMessage(bytes, wanted);
    if (!parsed) continue;
    Header h = headerOf(parsed->header, 1);
    Body b = body(*parsed, "inbox", 1);
    // The snippet is set before serializing, so toJson(h) covers that field as well.
    h.snippet = snippetOf(parsed->text, parsed->html);
    (void)dumpJson(toJson(h));
    (void)dumpJson(toJson(b));
  }
}

void addressOne(std::string_view bytes) {
  (void)parseAddressList(bytes);
  (void)addressList(bytes);
  (void)msgIDs(bytes);
}

void wordsOne(std::string_view bytes) { (void)decodeWords(bytes); }

// With an empty plain text, snippetOf falls back to htmlToText on these same bytes and then runs
// its own line handling.
void htmlOne(std::string_view bytes) {
  (void)htmlToText(bytes);
  (void)snippetOf("", bytes);
}

constexpr Entry kEntries[] = {
    {"reader", readerOne}, {"address", addressOne}, {"words", wordsOne}, {"html", htmlOne}};

}  // namespace

std::span<const Entry> entries() { return kEntries; }

}  // namespace bm::mail::fuzz
