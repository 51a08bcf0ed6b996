/*
 * Reads and writes a FolderCache on disk and converts headers and bodies from JSON. Every reader
 * treats a missing key as "keep the default" and a key of the wrong type as failure, so one bad
 * field rejects the whole record. load returns a cache whose directory is set but whose contents
 * are empty whenever the index is absent, oversized or malformed. An empty dir_ marks an in-memory
 * cache, which every file operation skips. reset and drop delete files; save and saveBody write
 * them.
 */
#include "mail/engine/cache.h"

#include <charconv>

#include "base/fs.h"
#include "mail/engine/files.h"
#include "mail/engine/folders.h"

namespace bm::mail {

namespace {

// An index holds at most 200 headers; a body at most 10 MiB of embedded
// images besides its text. Anything larger is not ours.
constexpr size_t kMaxIndexBytes = 16u << 20;
constexpr size_t kMaxBodyBytes = 64u << 20;

// Returns true and leaves out unchanged when the key is absent; returns false only for a present
// value of another type. readNumber and readBool below follow the same rule.
bool readString(const Json& j, const char* key, std::string& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

template <class T>
bool readNumber(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  // Only a JSON integer is accepted, so a string or a fractional number fails.
  if (!it->is_number_integer()) return false;
  out = it->get<T>();
  return true;
}

bool readBool(const Json& j, const char* key, bool& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_boolean()) return false;
  out = it->get<bool>();
  return true;
}

// Both name and email may be missing; anything that is not an object is refused.
std::optional<Address> addressFromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  Address a;
  if (!readString(j, "name", a.name) || !readString(j, "email", a.email)) return std::nullopt;
  return a;
}

// Appends in order. One bad element fails the whole list, and the entries pushed before it stay in
// out.
bool readAddresses(const Json& j, const char* key, std::vector<Address>& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_array()) return false;
  for (const auto& v : *it) {
    auto a = addressFromJson(v);
    if (!a) return false;
    out.push_back(std::move(*a));
  }
  return true;
}

bool readStrings(const Json& j, const char* key, std::vector<std::string>& out) {
  auto it = j.find(key);
  if (it == j.end()) return true;
  if (!it->is_array()) return false;
  for (const auto& v : *it) {
    if (!v.is_string()) return false;
    out.push_back(v.get<std::string>());
  }
  return true;
}

// The whole text must be decimal digits naming a UID of at least 1. "12" gives 12, while "12x",
// "0", "+5" and values past uint32 range all give nullopt.
std::optional<uint32_t> uidOf(std::string_view text) {
  uint32_t uid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid);
  if (ec != std::errc() || end != text.data() + text.size() || uid == 0) return std::nullopt;
  return uid;
}

}  // namespace

std::optional<Header> headerFromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  Header h;
  bool ok = readNumber(j, "uid", h.uid) && readString(j, "folder", h.folder) &&
            readString(j, "messageId", h.messageId) && readString(j, "inReplyTo", h.inReplyTo) &&
            readStrings(j, "references", h.references) && readAddresses(j, "to", h.to) &&
            readAddresses(j, "cc", h.cc) && readAddresses(j, "replyTo", h.replyTo) &&
            readString(j, "subject", h.subject) && readNumber(j, "date", h.date) && readBool(j, "seen", h.seen) &&
            readBool(j, "flagged", h.flagged) && readBool(j, "answered", h.answered) &&
            readString(j, "snippet", h.snippet) && readBool(j, "hasAttachments", h.hasAttachments) &&
            readNumber(j, "size", h.size);
  if (!ok) return std::nullopt;
  // from is a single address, not a list, so it is read on its own. If the key is present but not
  // an address object, the header is rejected.
  if (auto it = j.find("from"); it != j.end()) {
    auto a = addressFromJson(*it);
    if (!a) return std::nullopt;
    h.from = std::move(*a);
  }
  return h;
}

std::optional<Body> bodyFromJson(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  Body b;
  if (!readNumber(j, "uid", b.uid) || !readString(j, "folder", b.folder) || !readString(j, "html", b.html) ||
      !readString(j, "text", b.text))
    return std::nullopt;
  // A body without attachments is valid. A malformed attachment entry rejects the whole body,
  // which loadBody then reports as missing.
  auto it = j.find("attachments");
  if (it == j.end()) return b;
  if (!it->is_array()) return std::nullopt;
  for (const auto& v : *it) {
    if (!v.is_object()) return std::nullopt;
    AttachmentInfo a;
    if (!readNumber(v, "index", a.index) || !readString(v, "name", a.name) || !readString(v, "type", a.type) ||
        !readNumber(v, "size", a.size) || !readBool(v, "inline", a.isInline) ||
        !readString(v, "contentId", a.contentId))
      return std::nullopt;
    b.attachments.push_back(std::move(a));
  }
  return b;
}

FolderCache FolderCache::load(const std::string& mailDir, const std::string& key, std::string_view role,
                              FileFaults* faults) {
  FolderCache c;
  // A non-role keeps dir_ empty, which turns save, saveBody, loadBody and file removal into
  // no-ops.
  if (!isRole(role)) return c;
  c.dir_ = joinPath(joinPath(joinPath(mailDir, "cache"), key), role);
  c.faults_ = faults;
  // Reading is capped at kMaxIndexBytes. An index that cannot be read still returns a cache with
  // dir_ set, so the next save replaces it.
  auto text = readMailFile(joinPath(c.dir_, "index.json"), kMaxIndexBytes);
  if (!text) return c;
  auto j = parseJson(*text);
  if (!j || !j->is_object()) return c;
  // Parsing fills a copy, so any failure part-way returns c with no mailbox and no messages
  // instead of a half-read index.
  FolderCache read = c;
  // A missing messages key reads as an empty object. A present messages value that is not an
  // object fails the is_object check below.
  const auto& messages = j->value("messages", Json::object());
  bool ok = readString(*j, "mailbox", read.mailbox) && readNumber(*j, "uidValidity", read.uidValidity) &&
            readNumber(*j, "synced", read.synced) && messages.is_object();
  for (auto it = messages.begin(); ok && it != messages.end(); ++it) {
    auto uid = uidOf(it.key());
    auto h = headerFromJson(it.value());
    // One bad key or header discards the whole index. For example, a key of "0" or "x" fails
    // uidOf.
    ok = uid && h;
    if (ok) read.messages[*uid] = std::move(*h);
  }
  return ok ? read : c;
}

void FolderCache::reset(const std::string& box, uint32_t validity) {
  // Deletes the whole folder, index and bodies alike, and ignores the result. The in-memory fields
  // are reset either way.
  if (!dir_.empty()) (void)removeMailTree(dir_);
  mailbox = box;
  uidValidity = validity;
  synced = 0;
  messages.clear();
}

std::string FolderCache::indexJson() const {
  OrderedJson j;
  j["mailbox"] = mailbox;
  j["uidValidity"] = uidValidity;
  j["synced"] = synced;
  OrderedJson list = OrderedJson::object();
  // Keys are decimal UIDs, the form uidOf reads back. std::map iterates numerically, so UID 3 is
  // written before UID 12.
  for (const auto& [uid, h] : messages) list[std::to_string(uid)] = toJson(h);
  j["messages"] = std::move(list);
  return dumpJson(j);
}

Status FolderCache::save() const {
  if (dir_.empty()) return {};
  // faults_ is passed through so that tests can make the write fail.
  return writeMailFile(joinPath(dir_, "index.json"), indexJson(), Durability::Disposable, faults_);
}

void FolderCache::drop(uint32_t uid) {
  messages.erase(uid);
  // A missing body file is not an error; the removal result is ignored.
  if (!dir_.empty()) (void)removeMailFile(bodyPath(uid));
}

std::string FolderCache::bodyPath(uint32_t uid) const { return joinPath(dir_, std::to_string(uid) + ".json"); }

std::optional<Body> FolderCache::loadBody(uint32_t uid) const {
  if (dir_.empty()) return std::nullopt;
  auto text = readMailFile(bodyPath(uid), kMaxBodyBytes);
  if (!text) return std::nullopt;
  auto j = parseJson(*text);
  // Text that is not JSON and JSON that bodyFromJson refuses both give nullopt, which means the
  // body is treated as missing.
  if (!j) return std::nullopt;
  return bodyFromJson(*j);
}

Status FolderCache::saveBody(const Body& b) const {
  if (dir_.empty()) return {};
  return writeMailFile(bodyPath(b.uid), dumpJson(toJson(b)), Durability::Disposable, faults_);
}

}  // namespace bm::mail
