#include "mail/compose/fuzz_entries.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mail/compose/compose.h"
#include "mail/compose/decode_base64.h"
#include "mail/compose/inline_images.h"
#include "mail/reader.h"

namespace bm::mail::compose_fuzz {

namespace {

// Content ids only need to differ; a counter keeps runs replayable.
class CountingRandom final : public RandomSource {
 public:
  Status fill(std::span<uint8_t> out) override {
    for (auto& b : out) b = static_cast<uint8_t>(next_++);
    return {};
  }

 private:
  uint8_t next_ = 0;
};

void base64(std::string_view bytes) { (void)decodeBase64(bytes); }

void inlineImages(std::string_view bytes) {
  CountingRandom random;
  auto out = extractInlineImages(bytes, random);
  if (!out) std::abort();
  for (const auto& img : out->images)
    if (img.bytes.empty() || img.bytes.size() > kMaxInlineImage) std::abort();
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "composed message broken: %s\n", what);
  std::abort();
}

// The bytes as every text field at once: whatever they hold, the message
// keeps its lines under 998 octets, its header cannot be split or extended,
// and our reader takes it.
void composeAll(std::string_view bytes) {
  std::string b(bytes);
  Outgoing o;
  o.to = {{b, "a@shop.net"}};
  o.cc = {{"", b}};
  o.subject = b;
  o.html = b;
  o.inReplyTo = b;
  o.references = {b, "<r@shop.net>"};
  o.listUnsubscribe = b;
  o.attachments = {{b, b, "aGk="}};
  Sender sender{b, b};
  CountingRandom random;
  auto c = compose(0, sender, o, random, FixedZone(0));
  if (!c && (c.error().code == "invalid_address" || c.error().code == "invalid_email")) {
    o.cc.clear();
    sender.email = "owner@shop.net";
    c = compose(0, sender, o, random, FixedZone(0));
  }
  check(c.has_value(), "refused without a bad address");
  std::string_view raw = c->raw;
  size_t headEnd = raw.find("\r\n\r\n");
  check(headEnd != std::string_view::npos, "no end of header");
  size_t line = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    bool crlf = raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n';
    if (i < headEnd) check((raw[i] != '\r' && raw[i] != '\n' && raw[i] != '\0') || crlf, "bare CR, LF or NUL");
    if (crlf) {
      line = 0;
      ++i;
      continue;
    }
    check(++line <= 998, "line over 998 octets");
  }
  check(raw.ends_with("\r\n"), "no final line break");
  // The reader refuses header blocks over 1 MiB by design; a message with
  // megabytes of subject is not one it needs to read.
  if (headEnd + 4 > kMaxHeaderBlock) return;
  auto parsed = parseMessage(raw);
  check(parsed.has_value(), "unreadable");
  check(parsed->header.find("Bcc") == nullptr, "a Bcc field");
}

constexpr std::array kEntries = std::to_array<fuzz::Entry>(
    {{"base64", base64}, {"inline-images", inlineImages}, {"compose", composeAll}});

}  // namespace

std::span<const fuzz::Entry> entries() { return kEntries; }

}  // namespace bm::mail::compose_fuzz
