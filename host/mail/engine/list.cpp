// Listing a folder role: the newest messages by sequence number, with only
// what is new downloaded. Small new messages come whole (which also fills
// their body cache), large ones as header and structure only, and what is
// cached just gets its flags refreshed.

#include <algorithm>
#include <map>

#include "mail/body.h"
#include "mail/engine/engine.h"
#include "mail/engine/errors.h"
#include "mail/engine/folders.h"
#include "mail/header_of.h"
#include "mail/html_text.h"
#include "mail/reader.h"
#include "mail/text.h"

namespace bm::mail {

namespace {

// List maps a limit of zero or below to 50 and caps anything above 200 at 200.
constexpr int64_t kDefaultLimit = 50;
constexpr int64_t kMaxLimit = 200;
// Larger new messages are listed from their header and structure alone.
constexpr uint64_t kMaxListedDownload = 2'097'152;

// What the window fetch reports per uid; size and internalDate stay 0 when the server omits them.
struct Meta {
  std::vector<std::string> flags;
  int64_t size = 0;
  int64_t internalDate = 0;
};

// All three flags are cleared first, so a flag removed on the server since caching also disappears
// here; names compare without regard to case.
void applyFlags(Header& h, const std::vector<std::string>& flags) {
  h.seen = h.flagged = h.answered = false;
  for (const auto& f : flags) {
    if (equalsNoCase(f, "\\Seen")) h.seen = true;
    if (equalsNoCase(f, "\\Flagged")) h.flagged = true;
    if (equalsNoCase(f, "\\Answered")) h.answered = true;
  }
}

int64_t millisOf(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// role and cache are references and must outlive the Listing. Every add method reads
// window.at(uid), which throws for a uid outside the window, so callers check contains first.
struct Listing {
  const std::string& role;
  FolderCache& cache;
  std::map<uint32_t, Meta> window;

  Header placeFor(uint32_t uid) const {
    Header h;
    h.uid = uid;
    h.folder = role;
    const Meta& m = window.at(uid);
    h.size = m.size;
    applyFlags(h, m.flags);
    return h;
  }

  // When parsing succeeds, the header and snippet come from the message and the body is cached.
  // When it fails, the entry gets a placeholder subject and the internal date. Either way, uid,
  // folder, size and flags come from the window, overriding any parsed values.
  void addWhole(uint32_t uid, std::string_view raw) {
    const Meta& m = window.at(uid);
    Header h;
    auto parsed = parseMessage(raw);
    if (parsed) {
      h = headerOf(parsed->header, m.internalDate);
      Body b = body(*parsed, role, uid);
      h.snippet = snippetOf(parsed->text, parsed->html);
      h.hasAttachments = !b.attachments.empty();
      (void)cache.saveBody(b);  // a body that did not save is fetched again when opened
    } else {
      h.subject = "(unreadable message)";
      h.date = m.internalDate;
    }
    h.uid = uid;
    h.folder = role;
    h.size = m.size;
    applyFlags(h, m.flags);
    cache.messages[uid] = std::move(h);
  }

  // Starts from placeFor, so an unparsable header still lists the message with its size and flags.
  // A parsed header replaces it, and the window values are reapplied.
  void addHeaderOnly(uint32_t uid, std::string_view headerBytes, bool hasAttachments) {
    const Meta& m = window.at(uid);
    Header h = placeFor(uid);
    if (auto block = parseHeaderBlock(headerBytes)) {
      h = headerOf(*block, m.internalDate);
      h.uid = uid;
      h.folder = role;
      h.size = m.size;
      applyFlags(h, m.flags);
    }
    // A header that yields no date (0) falls back to the server's internal date.
    if (h.date == 0) h.date = m.internalDate;
    h.hasAttachments = hasAttachments;
    cache.messages[uid] = std::move(h);
  }
};

bm::Status fetchWindow(imap::Client& client, uint32_t count, int64_t limit, std::map<uint32_t, Meta>& window) {
  // The window covers the newest sequence numbers. For example, count 120 and limit 50 give first
  // 71 and the range 71..120; count 30 gives 1..30.
  uint32_t first = count > limit ? count - static_cast<uint32_t>(limit) + 1 : 1;
  static constexpr std::string_view kItems[] = {"UID", "FLAGS", "RFC822.SIZE", "INTERNALDATE"};
  return client.fetch(false, imap::NumberSet::range(first, count), kItems, [&](imap::FetchedMessage& m) -> bm::Status {
    // Replies without a UID are skipped because the cache and window are keyed by UID.
    if (!m.uid) return {};
    Meta meta;
    if (m.flags) meta.flags = std::move(*m.flags);
    meta.size = static_cast<int64_t>(m.size.value_or(0));
    meta.internalDate = m.internalDate.value_or(0);
    window[*m.uid] = std::move(meta);
    return {};
  });
}

}  // namespace

Result<ListResult> Engine::List(const std::string& role, int64_t limit) {
  if (limit <= 0) limit = kDefaultLimit;
  if (limit > kMaxLimit) limit = kMaxLimit;
  ListResult result;
  auto st = withIMAP([&](ImapConn& conn, const Account& acct) -> bm::Status {
    auto mailbox = mailboxFor(acct, role);
    if (!mailbox) return std::unexpected(mailbox.error());
    auto start = now();
    // result is filled before the empty check, so a role with no mailbox returns an empty listing
    // with total 0 and the start time.
    result = ListResult{role, {}, 0, millisOf(start)};
    if (mailbox->empty()) return {};
    auto& client = *conn.client;
    auto box = client.select(*mailbox);
    if (!box) return std::unexpected(box.error());
    auto cache = FolderCache::load(dir(), accountKey(acct.config), role, o_.cacheFaults);
    // A cache for another mailbox or UIDVALIDITY is reset, since its uids would name different
    // messages.
    if (cache.mailbox != *mailbox || cache.uidValidity != box->uidValidity) cache.reset(*mailbox, box->uidValidity);
    result.total = box->messages;
    auto saveIndex = [&]() -> bm::Status {
      cache.synced = millisOf(start);
      if (auto saved = cache.save(); !saved)
        return std::unexpected(userError(err::cacheFailed, {oneLine(saved.error().message)}));
      return {};
    };
    Listing listing{role, cache, {}};
    if (box->messages > 0) {
      if (auto w = fetchWindow(client, box->messages, limit, listing.window); !w) return w;
    }
    std::vector<uint32_t> small, large;
    // Cached uids only get their flags refreshed. An uncached uid of up to 2,097,152 bytes is
    // downloaded whole; a larger one gets its header and structure only.
    for (auto& [uid, meta] : listing.window) {
      if (auto it = cache.messages.find(uid); it != cache.messages.end()) applyFlags(it->second, meta.flags);
      else if (static_cast<uint64_t>(meta.size) > kMaxListedDownload) large.push_back(uid);
      else small.push_back(uid);
    }
    // Cached entries outside the window are dropped, whether expunged or pushed out by newer mail.
    // They are collected first so the map is not erased while it is being iterated.
    std::vector<uint32_t> gone;
    for (auto& [uid, h] : cache.messages)
      if (!listing.window.contains(uid)) gone.push_back(uid);
    for (uint32_t uid : gone) cache.drop(uid);

    if (!small.empty()) {
      static constexpr std::string_view kWhole[] = {"UID", "BODY.PEEK[]"};
      auto f = client.fetch(true, imap::NumberSet::of(small), kWhole, [&](imap::FetchedMessage& m) -> bm::Status {
        // The contains check keeps addWhole's window.at from throwing on a uid the server was not
        // asked about.
        if (m.uid && m.body && listing.window.contains(*m.uid)) listing.addWhole(*m.uid, *m.body);
        return {};
      });
      if (!f) return f;
    }
    if (!large.empty()) {
      static constexpr std::string_view kHead[] = {"UID", "BODYSTRUCTURE", "BODY.PEEK[HEADER]"};
      auto f = client.fetch(true, imap::NumberSet::of(large), kHead, [&](imap::FetchedMessage& m) -> bm::Status {
        if (m.uid && listing.window.contains(*m.uid))
          listing.addHeaderOnly(*m.uid, m.header.value_or(""), m.hasAttachments.value_or(false));
        return {};
      });
      if (!f) return f;
    }
    // The index is saved only after both fetches; a fetch failure returns before saveIndex, so the
    // index file is not rewritten.
    if (auto saved = saveIndex(); !saved) return saved;
    for (auto& [uid, h] : cache.messages) result.messages.push_back(h);
    // Newest date first; equal dates put the higher uid first.
    std::sort(result.messages.begin(), result.messages.end(), [](const Header& a, const Header& b) {
      return a.date != b.date ? a.date > b.date : a.uid > b.uid;
    });
    return {};
  });
  if (!st) return std::unexpected(st.error());
  return result;
}

}  // namespace bm::mail
