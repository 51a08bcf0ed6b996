#pragma once
// The mail records the interface receives, with their JSON in the order the
// interface and the cache files expect.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"

namespace bm::mail {

struct Address {
  std::string name;  // omitted from JSON when empty
  std::string email;
};

// One message in a list.
struct Header {
  uint32_t uid = 0;
  std::string folder;
  std::string messageId;
  std::string inReplyTo;                // omitted when empty
  std::vector<std::string> references;  // omitted when empty
  Address from;
  std::vector<Address> to;  // always present
  std::vector<Address> cc;       // omitted when empty
  std::vector<Address> replyTo;  // omitted when empty
  std::string subject;
  int64_t date = 0;  // milliseconds since 1970 UTC; 0 when unknown
  bool seen = false;
  bool flagged = false;
  bool answered = false;
  std::string snippet;
  bool hasAttachments = false;
  int64_t size = 0;
};

struct AttachmentInfo {
  int index = 0;
  std::string name;
  std::string type;
  int64_t size = 0;
  bool isInline = false;
  std::string contentId;  // omitted when empty
};

// One opened message.
struct Body {
  uint32_t uid = 0;
  std::string folder;
  std::string html;
  std::string text;
  std::vector<AttachmentInfo> attachments;  // always present
};

OrderedJson toJson(const Address& a);
OrderedJson toJson(const Header& h);
OrderedJson toJson(const AttachmentInfo& a);
OrderedJson toJson(const Body& b);

}  // namespace bm::mail
