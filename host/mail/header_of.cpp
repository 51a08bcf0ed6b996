/*
 * Turns a parsed header block into the list record: the first message id, reply and reference ids,
 * sender and recipients, a decoded one-line subject, and a date in milliseconds parsed with GMime.
 */
#include "mail/header_of.h"

#include <gmime/gmime.h>

#include "base/utf8.h"
#include "mail/address.h"
#include "mail/charset.h"
#include "mail/text.h"

namespace bm::mail {

int64_t parseDate(std::string_view value) {
  std::string v(trimSpace(value));
  // Empty values and values containing NUL return 0 before GMime is called, since c_str() would
  // cut the value at the NUL.
  if (v.empty() || v.find('\0') != std::string::npos) return 0;
  ensureGmime();
  GDateTime* d = g_mime_utils_header_decode_date(v.c_str());
  if (!d) return 0;
  // Seconds times 1000 plus microseconds divided by 1000. For example, 12 s and 500,000 µs give
  // 12,500 ms.
  int64_t ms = g_date_time_to_unix(d) * 1000 + g_date_time_get_microsecond(d) / 1000;
  g_date_time_unref(d);
  return ms;
}

Header headerOf(const HeaderBlock& h, int64_t fallbackMs) {
  Header out;
  auto first = [](std::vector<std::string> ids) { return ids.empty() ? std::string() : ids.front(); };
  out.messageId = first(msgIDs(h.get("Message-ID")));
  out.inReplyTo = first(msgIDs(h.get("In-Reply-To")));
  out.references = msgIDs(h.get("References"));
  auto from = addressList(h.get("From"));
  // Sender is used only when From yields no address, and only the first address is kept.
  if (from.empty()) from = addressList(h.get("Sender"));
  if (!from.empty()) out.from = std::move(from.front());
  out.to = addressList(h.get("To"));
  out.cc = addressList(h.get("Cc"));
  out.replyTo = addressList(h.get("Reply-To"));
  out.subject = toValidUtf8(oneLine(decodeWords(h.get("Subject"))));
  out.date = parseDate(h.get("Date"));
  // A date that parses to exactly 0 also takes the fallback.
  if (out.date == 0) out.date = fallbackMs;
  return out;
}

}  // namespace bm::mail
