/*
 * Turns outgoing messages, send results and day counts into ordered JSON and reads an Outgoing
 * back from JSON. Each reader looks up one key, treats a missing or null key as absent so the
 * field keeps its default, and returns a wrongType failure naming the key when the value has
 * another type. outgoingFromJson runs every reader and reports the first failure in field order.
 */
#include "mail/compose/outgoing.h"

#include <fmt/format.h>

namespace bm::mail {

namespace {

OrderedJson addresses(const std::vector<Address>& list) {
  OrderedJson a = OrderedJson::array();
  for (const auto& x : list) a.push_back(toJson(x));
  return a;
}

Status wrongType(std::string_view key) { return fail(code::invalid, fmt::format("\"{}\" has the wrong type", key)); }

Status readString(const Json& j, std::string_view key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_string()) return wrongType(key);
  out = it->get<std::string>();
  return {};
}

Status readAddresses(const Json& j, std::string_view key, std::vector<Address>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_array()) return wrongType(key);
  for (const auto& v : *it) {
    if (!v.is_object()) return wrongType(key);
    Address a;
    // A bad "name" or "email" inside an address is reported under the list's key, such as "to",
    // not under the inner key.
    if (auto r = readString(v, "name", a.name); !r) return wrongType(key);
    if (auto r = readString(v, "email", a.email); !r) return wrongType(key);
    out.push_back(std::move(a));
  }
  return {};
}

Status readStrings(const Json& j, std::string_view key, std::vector<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_array()) return wrongType(key);
  for (const auto& v : *it) {
    if (!v.is_string()) return wrongType(key);
    out.push_back(v.get<std::string>());
  }
  return {};
}

Status readAttachments(const Json& j, std::vector<OutgoingAttachment>& out) {
  auto it = j.find("attachments");
  if (it == j.end() || it->is_null()) return {};
  if (!it->is_array()) return wrongType("attachments");
  for (const auto& v : *it) {
    if (!v.is_object()) return wrongType("attachments");
    OutgoingAttachment a;
    // Short-circuiting stops at the first bad field, and whichever field fails, the failure is
    // reported under "attachments".
    if (!readString(v, "name", a.name) || !readString(v, "type", a.type) || !readString(v, "data", a.data))
      return wrongType("attachments");
    out.push_back(std::move(a));
  }
  return {};
}

}  // namespace

OrderedJson toJson(const OutgoingAttachment& a) {
  OrderedJson j;
  j["name"] = a.name;
  j["type"] = a.type;
  j["data"] = a.data;
  return j;
}

OrderedJson toJson(const Outgoing& o) {
  OrderedJson j;
  // to, cc and bcc are always written, even as empty arrays, while inReplyTo, references,
  // attachments and listUnsubscribe appear only when non-empty.
  j["to"] = addresses(o.to);
  j["cc"] = addresses(o.cc);
  j["bcc"] = addresses(o.bcc);
  j["subject"] = o.subject;
  j["html"] = o.html;
  j["text"] = o.text;
  if (!o.inReplyTo.empty()) j["inReplyTo"] = o.inReplyTo;
  if (!o.references.empty()) j["references"] = o.references;
  if (!o.attachments.empty()) {
    OrderedJson list = OrderedJson::array();
    for (const auto& a : o.attachments) list.push_back(toJson(a));
    j["attachments"] = std::move(list);
  }
  if (!o.listUnsubscribe.empty()) j["listUnsubscribe"] = o.listUnsubscribe;
  return j;
}

OrderedJson toJson(const SendResult& r) {
  OrderedJson j;
  j["messageId"] = r.messageId;
  j["sent"] = r.sent;
  j["savedToSent"] = r.savedToSent;
  return j;
}

OrderedJson toJson(const SentCount& c) {
  OrderedJson j;
  j["day"] = c.day;
  j["count"] = c.count;
  return j;
}

Result<Outgoing> outgoingFromJson(const Json& j) {
  if (!j.is_object()) return fail(code::invalid, "the message is not a JSON object");
  Outgoing o;
  // All ten readers run, in this order, before any status is checked; the loop then returns the
  // first failure and the partly filled message is discarded.
  Status steps[] = {readAddresses(j, "to", o.to),
                    readAddresses(j, "cc", o.cc),
                    readAddresses(j, "bcc", o.bcc),
                    readString(j, "subject", o.subject),
                    readString(j, "html", o.html),
                    readString(j, "text", o.text),
                    readString(j, "inReplyTo", o.inReplyTo),
                    readStrings(j, "references", o.references),
                    readAttachments(j, o.attachments),
                    readString(j, "listUnsubscribe", o.listUnsubscribe)};
  for (auto& s : steps)
    if (!s) return std::unexpected(std::move(s.error()));
  return o;
}

}  // namespace bm::mail
