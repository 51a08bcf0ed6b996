/*
 * Turns the mail records into OrderedJson objects whose keys go out in assignment order, leaving
 * out optional fields that are empty. Header and Body reuse the Address and AttachmentInfo
 * conversions for their nested lists.
 */
#include "mail/records.h"

namespace bm::mail {
namespace {

// Builds an array in list order; an empty list gives [] rather than no value, which is why callers
// test for empty first when the key is optional.
OrderedJson addresses(const std::vector<Address>& list) {
  OrderedJson a = OrderedJson::array();
  for (const auto& x : list) a.push_back(toJson(x));
  return a;
}

}  // namespace

OrderedJson toJson(const Address& a) {
  OrderedJson j = OrderedJson::object();
  if (!a.name.empty()) j["name"] = a.name;
  j["email"] = a.email;
  return j;
}

OrderedJson toJson(const Header& h) {
  OrderedJson j = OrderedJson::object();
  // Keys come out in the order they are assigned, so moving one of these lines changes the JSON
  // the interface and cache files read.
  j["uid"] = h.uid;
  j["folder"] = h.folder;
  j["messageId"] = h.messageId;
  if (!h.inReplyTo.empty()) j["inReplyTo"] = h.inReplyTo;
  if (!h.references.empty()) j["references"] = h.references;
  j["from"] = toJson(h.from);
  j["to"] = addresses(h.to);
  if (!h.cc.empty()) j["cc"] = addresses(h.cc);
  if (!h.replyTo.empty()) j["replyTo"] = addresses(h.replyTo);
  j["subject"] = h.subject;
  j["date"] = h.date;
  j["seen"] = h.seen;
  j["flagged"] = h.flagged;
  j["answered"] = h.answered;
  j["snippet"] = h.snippet;
  j["hasAttachments"] = h.hasAttachments;
  j["size"] = h.size;
  return j;
}

OrderedJson toJson(const AttachmentInfo& a) {
  OrderedJson j = OrderedJson::object();
  j["index"] = a.index;
  j["name"] = a.name;
  j["type"] = a.type;
  j["size"] = a.size;
  j["inline"] = a.isInline;
  if (!a.contentId.empty()) j["contentId"] = a.contentId;
  return j;
}

OrderedJson toJson(const Body& b) {
  OrderedJson j = OrderedJson::object();
  j["uid"] = b.uid;
  j["folder"] = b.folder;
  j["html"] = b.html;
  j["text"] = b.text;
  // The list is always written, even when empty, so a reader can count on the attachments key.
  OrderedJson list = OrderedJson::array();
  for (const auto& a : b.attachments) list.push_back(toJson(a));
  j["attachments"] = std::move(list);
  return j;
}

}  // namespace bm::mail
