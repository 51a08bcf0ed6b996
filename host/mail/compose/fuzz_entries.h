#pragma once
// Hostile-input entries of the composer: the readers of text the interface
// hands over as it is (Base64, data-URL images in HTML), and the writer
// that must keep any text inside its own lines.

#include <span>

#include "mail/fuzz_entries.h"

namespace bm::mail::compose_fuzz {

// base64 (decodeBase64), inline-images (extractInlineImages, then every
// payload it took out read back), compose (the bytes in every text field
// of a message; the layout's line and header rules checked on the result).
std::span<const fuzz::Entry> entries();

}  // namespace bm::mail::compose_fuzz
