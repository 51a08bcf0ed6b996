#pragma once
// What the interface asks to send, what a send answers, and the fixed
// numbers of outreach: the records with their JSON in the order the
// interface writes and reads it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "mail/records.h"

namespace bm::mail {

// Recipients of one message: To, Cc and Bcc together, duplicates removed.
inline constexpr int kMaxRecipientsPerMessage = 50;
// Recipients of one local calendar day.
inline constexpr int64_t kMaxRecipientsPerDay = 200;
// Larger data-URL images stay in the HTML as they are.
inline constexpr size_t kMaxInlineImage = 5'242'880;
// Every outreach HTML carries the unsubscribe footer, marked with this.
inline constexpr std::string_view kFooterMarker = "data-brindlemoor-compliance=\"footer\"";
// Message-IDs of an account whose address has no domain.
inline constexpr std::string_view kFallbackDomain = "brindlemoor.local";
inline constexpr std::string_view kContentIdSuffix = "@brindlemoor";
inline constexpr std::string_view kBoundaryPrefix = "bm-";

struct OutgoingAttachment {
  std::string name;
  std::string type;
  std::string data;  // Base64 in any of the forms decodeBase64 accepts
};

struct Outgoing {
  std::vector<Address> to;
  std::vector<Address> cc;
  std::vector<Address> bcc;  // never written into the message
  std::string subject;
  std::string html;  // must carry kFooterMarker
  std::string text;  // made from the HTML when blank
  std::string inReplyTo;                      // omitted from JSON when empty
  std::vector<std::string> references;        // omitted when empty
  std::vector<OutgoingAttachment> attachments;  // omitted when empty
  std::string listUnsubscribe;                // omitted when empty
};

struct SendResult {
  std::string messageId;  // with angle brackets
  int64_t sent = 0;       // ms since 1970 UTC
  bool savedToSent = false;
};

// A message ready to send: its bytes (CRLF throughout, ending in CRLF), its
// Message-ID and the envelope recipients.
struct Composed {
  std::string raw;
  std::string messageId;
  std::vector<std::string> recipients;
};

struct InlineImage {
  std::string contentId;  // without angle brackets
  std::string fileName;
  std::string type;
  std::string bytes;
};

// The day's send count as the file sent-count.json holds it.
struct SentCount {
  std::string day;  // local date, "2026-12-15"
  int64_t count = 0;
};

OrderedJson toJson(const OutgoingAttachment& a);
OrderedJson toJson(const Outgoing& o);
OrderedJson toJson(const SendResult& r);
OrderedJson toJson(const SentCount& c);

// Missing keys keep their defaults; a key of the wrong type is code
// "invalid" naming the key.
Result<Outgoing> outgoingFromJson(const Json& j);

}  // namespace bm::mail
