#pragma once
// Inputs of the mail content benchmark, made here from a fixed seed so every
// run and every peer reads the same bytes: newsletter HTML as senders' mail
// tools write it, and stored messages in the mix an inbox holds.

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace bm::bench {

using Rng = std::mt19937_64;

// A deterministic pick from a fixed list.
std::string_view pick(Rng& rng, const std::vector<std::string_view>& from);
int between(Rng& rng, int lo, int hi);  // lo..hi inclusive
// n words of ordinary prose, with a capital and a full stop.
std::string sentence(Rng& rng, int words);
std::string paragraph(Rng& rng, int sentences);

// A newsletter of roughly targetBytes: preheader, a layout of nested tables
// with inline styles, tracked links, entities, images and the legal footer.
std::string newsletterHtml(Rng& rng, size_t targetBytes);

// The three large shapes of the set, each of about 1 MB: a long digest, a
// statement whose table has thousands of rows, and a template whose
// markup is mostly style.
std::vector<std::string> largeNewsletters(Rng& rng);

// Message number i of the stored mix: mostly newsletters and short replies,
// some with attachments or inline images, some in legacy charsets. CRLF
// line ends, as a server hands them over.
std::string storedMessage(Rng& rng, int i);

// Encodings the messages need.
std::string base64Lines(std::string_view bytes);
std::string quotedPrintable(std::string_view text);
// UTF-8 text in another charset through iconv (unmappable characters dropped).
std::string convertTo(std::string_view utf8, const char* charset);

}  // namespace bm::bench
