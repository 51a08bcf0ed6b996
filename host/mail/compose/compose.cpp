/*
 * Builds the raw bytes of an outgoing message from an Outgoing record and a sender. compose cleans
 * the sender and the three address lists, refuses an empty recipient set, decodes attachments,
 * draws a message id, threads reply ids, and takes plain text from the HTML when the text is
 * blank. Inline images are lifted out of the HTML, then boundaries come from the same RandomSource
 * in a fixed order, so equal inputs and random bytes give an equal message. writeHeader and
 * writeBody append to one string: text/plain alone, multipart/alternative when there is HTML,
 * multipart/related inside it for inline images, and multipart/mixed around everything when files
 * are attached. A failure returns before anything is written.
 */
#include "mail/compose/compose.h"

#include <set>

#include "mail/address.h"
#include "mail/compose/decode_base64.h"
#include "mail/compose/inline_images.h"
#include "mail/compose/random_token.h"
#include "mail/decode.h"
#include "mail/engine/errors.h"
#include "mail/html_text.h"
#include "mail/text.h"

namespace bm::mail {

namespace {

// RFC 5321's longest path less its angle brackets: no server takes more.
constexpr size_t kLongestEmail = 254;

struct FilePart {
  std::string name;
  std::string type;
  std::string bytes;
};

bool isBlank(std::string_view s) { return trimSpace(s).empty(); }

// Digits are built from the least significant end by inserting at the front: 1295 is 35·36+35,
// giving "zz". Negation goes through uint64_t so the most negative int64_t does not overflow.
std::string base36(int64_t v) {
  if (v == 0) return "0";
  bool negative = v < 0;
  uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string out;
  for (; u; u /= 36) out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[u % 36]);
  return negative ? "-" + out : out;
}

// Space, control bytes, angle brackets or DEL would break the "<…@domain>" form of an id, so
// newMessageID falls back for such a domain.
bool usableInId(std::string_view domain) {
  if (domain.empty()) return false;
  for (char c : domain)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '<' || c == '>' || c == 0x7F) return false;
  return true;
}

// `token "=" (token | quoted-string)` parameters after a media type, with
// white space around the parts and empty ones between ";".
bool parametersParse(std::string_view s) {
  // For example "; charset=utf-8 ; name=\"a;b\"" passes, while "; x" fails because each parameter
  // needs '=' and a value.
  size_t i = 0;
  auto skipSpace = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  auto token = [&] {
    size_t start = i;
    while (i < s.size() && isToken(s.substr(i, 1))) ++i;
    return i > start;
  };
  while (true) {
    skipSpace();
    if (i == s.size()) return true;
    if (s[i] == ';') {
      ++i;
      continue;
    }
    if (!token()) return false;
    skipSpace();
    // The '=' is consumed only when it is the byte checked, and a missing one fails the whole
    // string.
    if (i == s.size() || s[i++] != '=') return false;
    skipSpace();
    if (i < s.size() && s[i] == '"') {
      // A backslash skips the next byte so an escaped quote does not close the string; reaching
      // the end unclosed fails.
      for (++i; i < s.size() && s[i] != '"'; ++i)
        if (s[i] == '\\') ++i;
      if (i >= s.size()) return false;
      ++i;
    } else if (!token()) {
      return false;
    }
    skipSpace();
    // After a value only white space or ';' may follow; "a=b c=d" fails here.
    if (i < s.size() && s[i] != ';') return false;
  }
}

// The first attachment whose data does not decode fails the whole list, with its cleaned name in
// the error; an empty name becomes "attachment".
Result<std::vector<FilePart>> prepareAttachments(const std::vector<OutgoingAttachment>& list) {
  std::vector<FilePart> out;
  for (const auto& a : list) {
    FilePart f;
    f.name = sanitizeFilename(a.name);
    if (f.name.empty()) f.name = "attachment";
    auto bytes = decodeBase64(a.data);
    if (!bytes) return fail(userError(err::badAttachment, {f.name}));
    f.bytes = std::move(*bytes);
    f.type = attachmentType(a.type);
    out.push_back(std::move(f));
  }
  return out;
}

bool wantsBEncoding(std::string_view name) {
  // Punctuation a Q-encoded word inside a display name may not carry as it
  // is; Base64 says it without escapes.
  return name.find_first_of("\"#$%&'(),.:;<>@[\\]^`{|}~") != std::string_view::npos;
}

void addAddress(Pieces& v, const Address& a) {
  std::vector<std::string> parts;
  if (!a.name.empty()) {
    // A short printable ASCII name goes as one quoted string; any other name becomes encoded
    // words, Base64 when it holds punctuation.
    if (isPrintableAscii(a.name) && a.name.size() <= kLongestRun)
      parts.push_back(quoteString(a.name));
    else
      parts = wantsBEncoding(a.name) ? bWords(a.name) : qWords(a.name);
  }
  parts.push_back("<" + a.email + ">");
  // Only each address's first piece gets ',' as separator, and only when pieces from an earlier
  // address already precede it.
  for (size_t i = 0; i < parts.size(); ++i)
    v.push_back({std::move(parts[i]), i == 0 && !v.empty() ? ',' : '\0', i == 0});
}

bool isPlainText(std::string_view s) {
  for (char c : s)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

bool hasLongRun(const Pieces& words) {
  for (const auto& w : words)
    if (w.text.size() > kLongestRun) return true;
  return false;
}

Pieces subjectValue(std::string_view subject) {
  Pieces words = wordsOf(subject);
  // Plain ASCII with no run longer than kLongestRun stays as its words; anything else is Q-encoded
  // whole.
  if (isPlainText(subject) && !hasLongRun(words)) return words;
  Pieces encoded;
  for (auto& w : qWords(subject)) encoded.push_back({std::move(w)});
  return encoded;
}

Pieces idList(const std::vector<std::string>& ids) {
  Pieces v;
  for (const auto& id : ids) v.push_back({id});
  return v;
}

// Parts of a multipart body: the first delimiter opens the body, the others
// take the line break before them, and the close ends with a line break.
class Multipart {
 public:
  // Call next() before each part and close() once after the last. Two parts give
  // "--B\r\n…\r\n--B\r\n…\r\n--B--\r\n".
  Multipart(std::string& out, std::string boundary) : out_(out), boundary_(std::move(boundary)) {}
  void next() {
    out_ += first_ ? "--" : "\r\n--";
    out_ += boundary_;
    out_ += "\r\n";
    first_ = false;
  }
  void close() { out_ += "\r\n--" + boundary_ + "--\r\n"; }

 private:
  std::string& out_;
  std::string boundary_;
  bool first_ = true;
};

void textLeaf(std::string& out, std::string_view type, std::string_view text) {
  writeField(out, "Content-Type", mediaValue(type, {{"charset", "utf-8"}}));
  writeField(out, "Content-Transfer-Encoding", "quoted-printable");
  out += "\r\n";
  out += quotedPrintable(text);
}

void imagePart(std::string& out, const InlineImage& img) {
  writeField(out, "Content-Type", mediaValue(img.type, {{"name", img.fileName}}));
  writeField(out, "Content-Disposition", mediaValue("inline", {{"filename", img.fileName}}));
  writeField(out, "Content-Id", "<" + img.contentId + ">");
  writeField(out, "Content-Transfer-Encoding", "base64");
  out += "\r\n";
  out += base64Lines(img.bytes);
}

void attachmentPart(std::string& out, const FilePart& f) {
  writeField(out, "Content-Type", mediaValue(f.type, {{"name", f.name, true}}));
  writeField(out, "Content-Disposition", mediaValue("attachment", {{"filename", f.name}}));
  writeField(out, "Content-Transfer-Encoding", "base64");
  out += "\r\n";
  out += base64Lines(f.bytes);
}

struct Bodies {
  std::string text;
  std::string html;  // empty: no HTML part
  std::vector<InlineImage> images;
  std::vector<FilePart> files;
  std::string alternative, mixed, related;  // boundaries
};

void htmlPart(std::string& out, const Bodies& b) {
  // Without images the HTML is a single text/html leaf; with them it is multipart/related with the
  // HTML first and each image after it, carrying its Content-Id.
  if (b.images.empty()) return textLeaf(out, "text/html", b.html);
  writeField(out, "Content-Type",
             mediaValue("multipart/related", {{"boundary", b.related}, {"type", "text/html"}}));
  out += "\r\n";
  Multipart m(out, b.related);
  m.next();
  textLeaf(out, "text/html", b.html);
  for (const auto& img : b.images) {
    m.next();
    imagePart(out, img);
  }
  m.close();
}

void alternativeBody(std::string& out, const Bodies& b) {
  Multipart m(out, b.alternative);
  m.next();
  // The plain text comes first, so a reader that prefers the last alternative it can show picks
  // the HTML.
  textLeaf(out, "text/plain", b.text);
  m.next();
  htmlPart(out, b);
  m.close();
}

void mixedBody(std::string& out, const Bodies& b) {
  Multipart m(out, b.mixed);
  m.next();
  // The first mixed part is the plain text alone, or a whole alternative block when there is HTML;
  // each file follows as its own part.
  if (b.html.empty()) {
    textLeaf(out, "text/plain", b.text);
  } else {
    writeField(out, "Content-Type", mediaValue("multipart/alternative", {{"boundary", b.alternative}}));
    out += "\r\n";
    alternativeBody(out, b);
  }
  for (const auto& f : b.files) {
    m.next();
    attachmentPart(out, f);
  }
  m.close();
}

// Must agree with writeBody's choice: files give mixed, else HTML gives alternative, else a single
// text/plain part.
Pieces topType(const Bodies& b) {
  if (!b.files.empty()) return mediaValue("multipart/mixed", {{"boundary", b.mixed}});
  if (!b.html.empty()) return mediaValue("multipart/alternative", {{"boundary", b.alternative}});
  return mediaValue("text/plain", {{"charset", "utf-8"}});
}

void writeBody(std::string& out, const Bodies& b) {
  if (!b.files.empty()) return mixedBody(out, b);
  if (!b.html.empty()) return alternativeBody(out, b);
  // Only this single-part case is quoted-printable at the top level, matching the
  // Content-Transfer-Encoding writeHeader adds when there is no HTML and no files.
  out += quotedPrintable(b.text);
  // A message ends with a line break: SMTP would add one on the way.
  if (!b.text.empty() && !out.ends_with("\r\n")) out += "\r\n";
}

std::string wrapHtml(std::string_view html) {
  // The search for "<html" ignores case and position, so a document with its own html element is
  // kept as written.
  if (asciiLower(html).find("<html") != std::string::npos) return std::string(html);
  std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n";
  out += html;
  out += "\n</body></html>";
  return out;
}

Result<std::string> boundary(RandomSource& random) {
  auto t = randomToken(15, random);
  if (!t) return t;
  return std::string(kBoundaryPrefix) + *t;
}

// Boundaries in the order they are drawn: the alternative one always, the
// mixed one with attachments, the related one with inline images.
Status drawBoundaries(Bodies& b, RandomSource& random) {
  // The alternative boundary is drawn even with no HTML, so the count of draws depends only on
  // whether files and images exist.
  auto alt = boundary(random);
  if (!alt) return std::unexpected(alt.error());
  b.alternative = *alt;
  if (!b.files.empty()) {
    auto mixed = boundary(random);
    if (!mixed) return std::unexpected(mixed.error());
    b.mixed = *mixed;
  }
  if (!b.images.empty()) {
    auto rel = boundary(random);
    if (!rel) return std::unexpected(rel.error());
    b.related = *rel;
  }
  return {};
}

struct Heading {
  std::string date;
  Address from;
  std::vector<Address> to, cc;
  std::string subject, messageId, inReplyTo, listUnsubscribe;
  std::vector<std::string> references;
};

void writeHeader(std::string& out, const Heading& h, const Bodies& b) {
  if (b.html.empty() && b.files.empty()) writeField(out, "Content-Transfer-Encoding", "quoted-printable");
  // A message with only Cc or Bcc recipients still carries a To field.
  if (h.to.empty()) writeField(out, "To", "undisclosed-recipients:;");
  writeField(out, "Date", h.date);
  if (!h.from.email.empty()) writeField(out, "From", addressHeader({h.from}));
  if (!h.to.empty()) writeField(out, "To", addressHeader(h.to));
  if (!h.cc.empty()) writeField(out, "Cc", addressHeader(h.cc));
  // An empty Subject, or one cleaned to nothing, leaves the field out.
  if (!h.subject.empty()) writeField(out, "Subject", subjectValue(h.subject));
  writeField(out, "Message-Id", h.messageId);
  if (!h.inReplyTo.empty()) writeField(out, "In-Reply-To", h.inReplyTo);
  if (!h.references.empty()) writeField(out, "References", idList(h.references));
  Pieces unsubscribe = wordsOf(h.listUnsubscribe);
  // A value that cannot be folded under the line limit would get the whole
  // message refused; the footer still offers the way out.
  if (!h.listUnsubscribe.empty() && !hasLongRun(unsubscribe)) writeField(out, "List-Unsubscribe", unsubscribe);
  writeField(out, "Mime-Version", "1.0");
  writeField(out, "Content-Type", topType(b));
  out += "\r\n";
}

void threadIds(const Outgoing& o, Heading& h) {
  // In-Reply-To is appended to References unless it is already last. References "<a@x>" and reply
  // "b@x" give In-Reply-To "<b@x>" and References "<a@x> <b@x>".
  h.references = normalizeIDs(o.references);
  auto reply = normalizeIDs({o.inReplyTo});
  if (reply.empty()) return;
  h.inReplyTo = reply.front();
  if (h.references.empty() || h.references.back() != h.inReplyTo) h.references.push_back(h.inReplyTo);
}

}  // namespace

Result<std::vector<Address>> cleanAddresses(const std::vector<Address>& list) {
  std::vector<Address> out;
  for (const auto& a : list) {
    // A blank email skips the entry, so an empty row in a list is ignored rather than refused.
    std::string email(trimSpace(a.email));
    if (email.empty()) continue;
    auto parsed = parseAddressList(email);
    // The parse must give exactly the trimmed email back, so "Name <a@b>" or "a@b, c@d" is
    // refused, as is one over 254 octets.
    bool ok = parsed && parsed->size() == 1 && (*parsed)[0].email == email &&
              email.find_first_of("\r\n") == std::string::npos && email.size() <= kLongestEmail;
    if (!ok) return fail(userError(err::invalidAddress, {email}));
    out.push_back({cleanHeaderText(a.name), std::move(email)});
  }
  return out;
}

std::vector<std::string> recipientsOf(const std::vector<Address>& to, const std::vector<Address>& cc,
                                      const std::vector<Address>& bcc) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  // Compared in lower case, "A@x" and "a@x" are one recipient and the first spelling wins; Bcc
  // addresses count here though no header names them.
  for (const auto* list : {&to, &cc, &bcc})
    for (const auto& a : *list)
      if (seen.insert(asciiLower(a.email)).second) out.push_back(a.email);
  return out;
}

Result<std::string> newMessageID(std::string_view email, int64_t nowMs, RandomSource& random) {
  auto token = randomToken(10, random);
  if (!token) return token;
  std::string clean = cleanHeaderText(email);
  size_t at = clean.rfind('@');
  std::string domain = at == std::string::npos ? "" : clean.substr(at + 1);
  if (!usableInId(domain)) domain = kFallbackDomain;
  return "<" + base36(nowMs) + "." + *token + "@" + domain + ">";
}

std::vector<std::string> normalizeIDs(const std::vector<std::string>& list) {
  // With "In-Reply-To: " before it, an id of this length still fits a line.
  constexpr size_t kLongestId = 998 - 15;
  std::vector<std::string> out;
  for (const auto& entry : list) {
    std::string clean = cleanHeaderText(entry);
    std::string_view id = trimSpace(clean);
    while (!id.empty() && (id.front() == '<' || id.front() == '>')) id.remove_prefix(1);
    while (!id.empty() && (id.back() == '<' || id.back() == '>')) id.remove_suffix(1);
    // kLongestId is 983, so an id longer than 981 characters before its brackets is dropped.
    if (id.empty() || id.find_first_of(" \t<>") != std::string_view::npos || id.size() + 2 > kLongestId) continue;
    out.push_back("<" + std::string(id) + ">");
  }
  return out;
}

Pieces addressHeader(const std::vector<Address>& list) {
  Pieces v;
  for (const auto& a : list) addAddress(v, a);
  return v;
}

std::string attachmentType(std::string_view type) {
  static constexpr std::string_view kFallback = "application/octet-stream";
  std::string t = asciiLower(trimSpace(type));
  size_t semi = t.find(';');
  // "Text/Plain; charset=x" gives "text/plain"; "text/plain; bad" and "multipart/mixed" both give
  // the fallback.
  std::string_view head = std::string_view(t).substr(0, semi);
  while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
  size_t slash = head.find('/');
  if (slash == std::string_view::npos || !isToken(head.substr(0, slash)) || !isToken(head.substr(slash + 1)))
    return std::string(kFallback);
  if (semi != std::string::npos && !parametersParse(std::string_view(t).substr(semi))) return std::string(kFallback);
  if (head.starts_with("multipart/")) return std::string(kFallback);
  return std::string(head);
}

Result<Composed> compose(int64_t nowMs, const Sender& sender, const Outgoing& o, RandomSource& random,
                         const LocalZone& zone) {
  Heading h;
  h.from = {cleanHeaderText(sender.name), cleanHeaderText(sender.email)};
  // An address cannot be folded: one no server would take anyway could
  // only make a line longer than any server takes.
  if (h.from.email.size() > kLongestEmail) return fail(userError(err::invalidEmail));
  auto to = cleanAddresses(o.to);
  if (!to) return std::unexpected(to.error());
  auto cc = cleanAddresses(o.cc);
  if (!cc) return std::unexpected(cc.error());
  auto bcc = cleanAddresses(o.bcc);
  if (!bcc) return std::unexpected(bcc.error());
  Composed c;
  c.recipients = recipientsOf(*to, *cc, *bcc);
  // Bcc addresses count here, so a message with only Bcc recipients is accepted.
  if (c.recipients.empty()) return fail(userError(err::noRecipients));
  h.to = std::move(*to);
  h.cc = std::move(*cc);

  Bodies b;
  auto files = prepareAttachments(o.attachments);
  if (!files) return std::unexpected(files.error());
  b.files = std::move(*files);
  // The id is drawn before inline images and boundaries, an order that keeps the same random bytes
  // giving the same message.
  auto id = newMessageID(sender.email, nowMs, random);
  if (!id) return std::unexpected(id.error());
  h.messageId = c.messageId = *id;
  threadIds(o, h);
  h.subject = cleanHeaderText(o.subject);
  h.listUnsubscribe = cleanHeaderText(o.listUnsubscribe);
  h.date = rfc5322Date(localTime(nowMs, zone));

  // Blank text is derived from the HTML even when that is blank too; blank HTML means no HTML part
  // at all.
  b.text = isBlank(o.text) ? htmlToText(o.html) : o.text;
  if (!isBlank(o.html)) {
    auto extracted = extractInlineImages(wrapHtml(o.html), random);
    if (!extracted) return std::unexpected(extracted.error());
    b.html = std::move(extracted->html);
    b.images = std::move(extracted->images);
  }
  if (auto drawn = drawBoundaries(b, random); !drawn) return std::unexpected(drawn.error());

  // Header and body go into the same string, the header ending in the blank line that opens the
  // body.
  writeHeader(c.raw, h, b);
  writeBody(c.raw, b);
  return c;
}

}  // namespace bm::mail
