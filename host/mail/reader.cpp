/*
 * Turns a raw message into display texts and a list of leaf parts. parseMessage reads the
 * top-level header block and hands the body to Walker::entity, which recurses into multiparts
 * through splitMultipart and a header block for each part. Plain or HTML leaves that are neither
 * attachments nor named become text. Every other leaf is appended to msg_.parts, with an index
 * equal to its position. readContent decodes each listed part in slices and keeps the bytes only
 * of the wanted index, or of a part with a Content-ID while it stays within kMaxKeptInline.
 */
#include "mail/reader.h"

#include "mail/charset.h"
#include "mail/decode.h"
#include "mail/mime_fields.h"
#include "mail/multipart.h"
#include "mail/text.h"

namespace bm::mail {
namespace {

struct Texts {
  std::string html;
  std::string text;
};

void joinNonEmpty(std::string& into, std::string&& more, std::string_view sep) {
  if (more.empty()) return;
  // The separator goes only between two non-empty texts, so empty parts add no blank lines.
  if (!into.empty()) into += sep;
  into += more;
}

// "<id>" with white space and any angle brackets around it removed.
std::string contentIdOf(std::string_view raw) {
  // For example, " <<a@b>> " becomes "a@b".
  std::string_view v = trimSpace(raw);
  while (!v.empty() && (v.front() == '<' || v.front() == '>')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == '<' || v.back() == '>')) v.remove_suffix(1);
  return std::string(trimSpace(v));
}

class Walker {
 public:
  Walker(ParsedMessage& msg, int wanted) : msg_(msg), wanted_(wanted) {}

  Texts entity(const HeaderBlock& h, std::string_view body, int depth) {
    FieldValue ct = parseContentType(h.get("Content-Type"));
    // Only the charset survives, so parameters such as name or boundary cannot turn this part into
    // an attachment or a multipart.
    if (ct.word.empty()) {
      // An unreadable type is plain text; only its charset is trusted.
      FieldValue plain{"text/plain", {}};
      if (const std::string* cs = ct.param("charset")) plain.params.emplace_back("charset", *cs);
      ct = std::move(plain);
    }
    const std::string* boundary = ct.param("boundary");
    // A multipart with a missing or empty boundary, or at depth kMaxDepth or deeper, is treated as
    // a leaf and listed as a part. The top level has depth 0.
    if (ct.word.starts_with("multipart/") && boundary && !boundary->empty() && depth < kMaxDepth) {
      return multipart(ct.word == "multipart/alternative", body, *boundary, depth);
    }
    return leaf(h, ct, body);
  }

 private:
  Texts multipart(bool alternative, std::string_view body, const std::string& boundary, int depth) {
    Texts out;
    for (std::string_view part : splitMultipart(body, boundary)) {
      auto read = readHeaderBlock(part);
      // This is break, not continue: parts after a malformed one are never read.
      if (!read) break;  // the first malformed part ends the walk here
      Texts child = entity(read->header, part.substr(read->bodyStart), depth + 1);
      if (alternative) {
        // In an alternative, each later non-empty child replaces the earlier text of its kind, and
        // an empty child keeps what was already there.
        if (!child.html.empty()) out.html = std::move(child.html);
        if (!child.text.empty()) out.text = std::move(child.text);
      } else {
        joinNonEmpty(out.html, std::move(child.html), "\n");
        joinNonEmpty(out.text, std::move(child.text), "\n\n");
      }
    }
    return out;
  }

  Texts leaf(const HeaderBlock& h, const FieldValue& ct, std::string_view body) {
    FieldValue disp = parseDisposition(h.get("Content-Disposition"));
    const std::string* rawName = disp.param("filename");
    if (!rawName) rawName = ct.param("name");
    // A disposition filename wins over the type's name. Encoded words are decoded before the name
    // is sanitized.
    std::string name = rawName ? sanitizeFilename(decodeWords(*rawName)) : "";
    std::string_view cte = h.get("Content-Transfer-Encoding");
    bool textType = ct.word == "text/plain" || ct.word == "text/html";
    // A text/calendar part or a named text part fails this test and is listed instead.
    if (textType && disp.word != "attachment" && name.empty()) {
      std::string decoded = decodeText(cte, body, ct.param("charset"));
      if (ct.word == "text/html") return {std::move(decoded), ""};
      return {"", std::move(decoded)};
    }
    MimePart part;
    // The index is taken before push_back, which keeps parts[i].info.index equal to i.
    part.info.index = static_cast<int>(msg_.parts.size());
    part.info.type = ct.word;
    part.info.contentId = contentIdOf(h.get("Content-ID"));
    part.info.name = name.empty() ? std::string(defaultName(ct.word)) : name;
    // A part is inline when its disposition says so, or when it has no disposition but has a
    // Content-ID.
    part.info.isInline = disp.word == "inline" || (disp.word.empty() && !part.info.contentId.empty());
    readContent(cte, body, part);
    msg_.parts.push_back(std::move(part));
    return {};
  }

  // Decodes in slices so that a part nobody asked for is never held.
  void readContent(std::string_view cte, std::string_view body, MimePart& part) {
    bool wanted = part.info.index == wanted_;
    // A Content-ID makes a part a candidate for embedding, so its bytes are kept tentatively.
    bool small = !wanted && !part.info.contentId.empty();
    std::string kept, slice;
    bool keeping = wanted || small;
    TransferDecoder dec(cte);
    constexpr size_t kSlice = 64 * 1024;
    auto take = [&] {
      part.info.size += static_cast<int64_t>(slice.size());
      // Once a part that is not wanted passes kMaxKeptInline decoded bytes, its buffer is freed
      // and the rest is only counted. The check is strictly greater, so 1,048,576 bytes are kept
      // and 1,048,577 are not. The wanted part is never dropped.
      if (keeping && small && part.info.size > kMaxKeptInline) {
        keeping = false;
        std::string().swap(kept);
      }
      if (keeping) kept += slice;
      slice.clear();
    };
    for (size_t at = 0; at < body.size(); at += kSlice) {
      // The decoder is fed consecutive 64 KiB slices. finish() then writes any remaining output,
      // which take() counts like the others.
      dec.step(body.substr(at, kSlice), slice);
      take();
    }
    dec.finish(slice);
    take();
    // A dropped part leaves data empty, but info.size still holds the full decoded length.
    if (keeping) part.data = std::move(kept);
  }

  ParsedMessage& msg_;
  int wanted_;
};

}  // namespace

Result<ParsedMessage> parseMessage(std::string_view raw, int wantedIndex) {
  auto read = readHeaderBlock(raw);
  // This is the only failure path; malformed inner parts end the walk instead.
  if (!read) return std::unexpected(read.error());
  ParsedMessage msg;
  msg.header = std::move(read->header);
  Walker walker(msg, wantedIndex);
  Texts texts = walker.entity(msg.header, raw.substr(read->bodyStart), 0);
  msg.html = std::move(texts.html);
  msg.text = std::move(texts.text);
  return msg;
}

}  // namespace bm::mail
