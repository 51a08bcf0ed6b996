/*
 * Checks the message composer end to end. The golden rows compare the exact CRLF bytes and the
 * envelope recipient list that compose builds for five messages, and the same bytes are then
 * parsed by the project's own reader to confirm every field comes back. Further tests cover header
 * folding, line breaks and NULs in header inputs, error codes and texts, thread id cleanup,
 * Message-Id hosts, attachment type normalisation, local dates, data-URL image extraction and the
 * JSON form of Outgoing. NumberedDraws makes every Message-Id, boundary and Content-Id token
 * predictable. The fixed kNow and the +01:00 zone pin the Date header.
 */
#include "mail/compose/compose.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "base/base64.h"
#include "mail/body.h"
#include "mail/compose/inline_images.h"
#include "mail/header_of.h"
#include "mail/reader.h"
#include "mail/text.h"

namespace bm::mail {
namespace {

using namespace std::string_literals;

// Tue 15 Dec 2026 08:05:07.123 UTC; "mxof2377" in base 36.
constexpr int64_t kNow = 1'797'321'907'123;
// The offset is in seconds, so 3600 is +0100. That is why the expected Date header reads 09:05:07
// +0100 for 08:05:07 UTC.
const FixedZone kParis(3600);
const Sender kSender{"owner@brindle.shop", "Ann Owner"};

// Draw k fills every byte with k, so each token is known:
// 1 (10 bytes) aeaqcaibaeaqcaib, 2 (12) aibaeaqcaibaeaqcaiba,
// 2 (15) aibaeaqcaibaeaqcaibaeaqc, 3 (15) ambqgaydambqgaydambqgayd,
// 4 (15) aqcaibaeaqcaibaeaqcaibae, 5 (15) aucqkbifaucqkbifaucqkbif.
struct NumberedDraws final : RandomSource {
  // Counts fill calls. The order in which compose asks for random bytes decides which token lands
  // where. In the expected messages the Message-Id always takes draw 1, and boundaries and
  // Content-Ids take later draws.
  int draws = 0;
  // Increments before filling, so the first call writes byte value 1 and matches the first token
  // in the table above.
  Status fill(std::span<uint8_t> out) override {
    ++draws;
    for (auto& b : out) b = static_cast<uint8_t>(draws);
    return {};
  }
};

// Every fill fails, so the Errors test can check that compose returns an error instead of a
// message when it cannot draw random bytes.
struct FailingRandom final : RandomSource {
  Status fill(std::span<uint8_t>) override { return fail("os", "no entropy"); }
};

// Appends CRLF after every line, the last included, so each expected message ends in a line break.
// An empty entry gives a bare CRLF, which is how the rows write the blank line between header and
// body.
std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// Returns an empty string for n = 0.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Uses a fresh NumberedDraws on each call, so every compose starts again at draw 1 and two calls
// with the same input give identical bytes.
Result<Composed> composeNow(const Outgoing& o, const Sender& s = kSender) {
  NumberedDraws r;
  return compose(kNow, s, o, r, kParis);
}

// The golden rows show this element surviving in the HTML part, and its text "Stop" appearing in
// the plain part derived from the HTML.
const std::string kFooter = "<p data-brindlemoor-compliance=\"footer\">Stop</p>";

// The '=' in the text must come out as =3D under quoted-printable, and the bare \n must become a
// CRLF line break in the body.
Outgoing textOnly() {
  Outgoing o;
  o.to = {{"Bob", "bob@shop.net"}};
  o.subject = "Hello";
  o.text = "Hi Bob,\nsee you = soon.";
  return o;
}

// Built to exercise cleanup. The Cc name needs an encoded word because of its non-ASCII letter and
// comma. The Cc email carries spaces to trim. One Bcc differs from the To address only in case.
// The inReplyTo value has no angle brackets, and one reference is padded with spaces.
Outgoing htmlReply() {
  Outgoing o;
  o.to = {{"Bob", "bob@shop.net"}};
  o.cc = {{"Zo\xC3\xAB O'Brien, Ltd.", " zoe@shop.net "}};
  o.bcc = {{"", "BOB@shop.net"}, {"", "c@shop.net"}};
  o.subject = "Re: Caf\xC3\xA9 f\xC3\xBCr Sie";
  o.html = "<p>Hello</p>" + kFooter;
  o.inReplyTo = "m2@shop.net";
  o.references = {"<m1@shop.net>", " m2@shop.net "};
  o.listUnsubscribe = "<mailto:unsub@brindle.shop>, <https://brindle.shop/u?x=1>";
  return o;
}

// Each attachment tests one rule. A Windows path is cut to its last component, and a type with
// capitals and parameters is normalised. A data: URL prefix is removed. A multipart type becomes
// application/octet-stream. The unpadded base64 "aGk" is padded. The URL-safe "-_8" is rewritten
// as "+/8=". An empty name becomes "attachment".
Outgoing filesNoHtml() {
  Outgoing o;
  o.to = {{"Jos\xC3\xA9 M\xC3\xBCller", "jose@shop.net"}};
  o.cc = {{"Ann \"The Boss\" \\ Co", "ann@shop.net"}};
  o.subject = "Quote";
  o.text = "See attached.";
  o.attachments = {{"C:\\Users\\ann\\Quote 2026.pdf", "Application/PDF; charset=x", "data:application/pdf;base64,JVBERi0x"},
                   {"Offre \xC3\xA9t\xC3\xA9.txt", "multipart/mixed", "aGk"},
                   {"", "text", "-_8"}};
  return o;
}

// Both images carry the same bytes, one written in upper case with single quotes and spaces around
// '='. The golden row shows both replaced by one Content-Id. Together with the attachment this
// gives the mixed, alternative and related nesting.
Outgoing everything() {
  Outgoing o;
  o.to = {{"", "bob@shop.net"}};
  o.text = "Logo";
  o.html = "<html><body><p>Logo <img src=\"data:image/png;base64,iVBORw0K\"> <IMG SRC = "
           "'DATA:IMAGE/PNG;BASE64,iVBORw0K'></p>" + kFooter + "</body></html>";
  o.attachments = {{"notes.txt", "text/plain", "bm90ZXM="}};
  return o;
}

// With no To recipients the golden row shows "To: undisclosed-recipients:;". Paired with a sender
// that has no domain, it also shows the fallback Message-Id host.
Outgoing bccOnly() {
  Outgoing o;
  o.bcc = {{"X", "x@shop.net"}};
  o.subject = "Hi";
  o.text = "hi";
  return o;
}

// raw holds the full expected message bytes. recipients holds the envelope list that compose must
// return.
struct Golden {
  const char* name;
  Outgoing outgoing;
  Sender sender;
  std::string raw;
  std::vector<std::string> recipients;
};

std::vector<Golden> goldens() {
  // Every row shares these three lines. The id takes the draw-1 token and the sender's domain as
  // host.
  const std::string id = "Message-Id: <mxof2377.aeaqcaibaeaqcaib@brindle.shop>";
  const std::string date = "Date: Tue, 15 Dec 2026 09:05:07 +0100";
  const std::string from = "From: \"Ann Owner\" <owner@brindle.shop>";
  std::vector<Golden> g;
  // A single-part message: the golden row shows Content-Transfer-Encoding written first among the
  // headers, and no boundary.
  g.push_back({"text only", textOnly(), kSender,
               crlf({"Content-Transfer-Encoding: quoted-printable", date, from, "To: \"Bob\" <bob@shop.net>",
                     "Subject: Hello", id, "Mime-Version: 1.0", "Content-Type: text/plain; charset=utf-8", "",
                     "Hi Bob,", "see you =3D soon."}),
               {"bob@shop.net"}});
  // The draw-2 token, 15 bytes, because draw 1 went to the Message-Id.
  const std::string alt = "bm-aibaeaqcaibaeaqcaibaeaqc";
  g.push_back({"HTML without attachments, a reply", htmlReply(), kSender,
               crlf({date, from, "To: \"Bob\" <bob@shop.net>",
                     "Cc: =?utf-8?b?Wm/DqyBPJ0JyaWVuLCBMdGQu?= <zoe@shop.net>",
                     "Subject: =?utf-8?q?Re=3A_Caf=C3=A9_f=C3=BCr_Sie?=", id, "In-Reply-To: <m2@shop.net>",
                     "References: <m1@shop.net> <m2@shop.net>",
                     "List-Unsubscribe: <mailto:unsub@brindle.shop>, <https://brindle.shop/u?x=1>",
                     "Mime-Version: 1.0", "Content-Type: multipart/alternative; boundary=" + alt, "",
                     "--" + alt, "Content-Type: text/plain; charset=utf-8",
                     "Content-Transfer-Encoding: quoted-printable", "", "Hello", "", "Stop", "--" + alt,
                     "Content-Type: text/html; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
                     "<!DOCTYPE html>", "<html><head><meta charset=3D\"utf-8\"></head><body>",
                     "<p>Hello</p><p data-brindlemoor-compliance=3D\"footer\">Stop</p>", "</body></html>",
                     "--" + alt + "--"}),
               {"bob@shop.net", "zoe@shop.net", "c@shop.net"}});
  // The draw-3 token, per the table above NumberedDraws.
  const std::string mixed3 = "bm-ambqgaydambqgaydambqgayd";
  // The non-ASCII file name gets an RFC 2231 filename* parameter on Content-Disposition. The name
  // parameter on Content-Type becomes an encoded word that no longer fits, so it moves to a
  // continuation line. The quotes and backslashes in the Cc name are escaped inside a quoted
  // string.
  g.push_back({"attachments without HTML", filesNoHtml(), kSender,
               crlf({date, from, "To: =?utf-8?q?Jos=C3=A9_M=C3=BCller?= <jose@shop.net>",
                     "Cc: \"Ann \\\"The Boss\\\" \\\\ Co\" <ann@shop.net>", "Subject: Quote", id,
                     "Mime-Version: 1.0", "Content-Type: multipart/mixed; boundary=" + mixed3, "", "--" + mixed3,
                     "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
                     "See attached.", "--" + mixed3, "Content-Type: application/pdf; name=\"Quote 2026.pdf\"",
                     "Content-Disposition: attachment; filename=\"Quote 2026.pdf\"",
                     "Content-Transfer-Encoding: base64", "", "JVBERi0x", "--" + mixed3,
                     "Content-Type: application/octet-stream;",
                     " name=\"=?utf-8?q?Offre_=C3=A9t=C3=A9=2Etxt?=\"",
                     "Content-Disposition: attachment; filename*=utf-8''Offre%20%C3%A9t%C3%A9.txt",
                     "Content-Transfer-Encoding: base64", "", "aGk=", "--" + mixed3,
                     "Content-Type: application/octet-stream; name=attachment",
                     "Content-Disposition: attachment; filename=attachment", "Content-Transfer-Encoding: base64",
                     "", "+/8=", "--" + mixed3 + "--"}),
               {"jose@shop.net", "ann@shop.net"}});
  // In this row the shared Content-Id takes the 12-byte draw 2, and the alternative, mixed and
  // related boundaries take draws 3, 4 and 5.
  const std::string alt3 = "bm-ambqgaydambqgaydambqgayd", mixed4 = "bm-aqcaibaeaqcaibaeaqcaibae",
                    rel5 = "bm-aucqkbifaucqkbifaucqkbif", cid = "aibaeaqcaibaeaqcaiba@brindlemoor";
  // Both img src values become the same "cid:" reference in double quotes. The long HTML line is
  // split with quoted-printable soft breaks ('=' at line end), and the decoder rejoins them.
  g.push_back({"attachments and HTML with an image", everything(), kSender,
               crlf({date, from, "To: <bob@shop.net>", id, "Mime-Version: 1.0",
                     "Content-Type: multipart/mixed; boundary=" + mixed4, "", "--" + mixed4,
                     "Content-Type: multipart/alternative; boundary=" + alt3, "", "--" + alt3,
                     "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: quoted-printable", "",
                     "Logo", "--" + alt3, "Content-Type: multipart/related; boundary=" + rel5 + ";",
                     " type=\"text/html\"", "", "--" + rel5, "Content-Type: text/html; charset=utf-8",
                     "Content-Transfer-Encoding: quoted-printable", "",
                     "<html><body><p>Logo <img src=3D\"cid:" + cid + "\"> <IMG=",
                     " SRC =3D \"cid:" + cid + "\"></p><p data-brindlemoor-com=",
                     "pliance=3D\"footer\">Stop</p></body></html>", "--" + rel5,
                     "Content-Type: image/png; name=image-1.png", "Content-Disposition: inline; filename=image-1.png",
                     "Content-Id: <" + cid + ">", "Content-Transfer-Encoding: base64", "", "iVBORw0K",
                     "--" + rel5 + "--", "", "--" + alt3 + "--", "", "--" + mixed4,
                     "Content-Type: text/plain; name=notes.txt", "Content-Disposition: attachment; filename=notes.txt",
                     "Content-Transfer-Encoding: base64", "", "bm90ZXM=", "--" + mixed4 + "--"}),
               {"bob@shop.net"}});
  // The only recipient is the Bcc address. The sender "owner" has no domain, so the Message-Id
  // host falls back to brindlemoor.local.
  g.push_back({"Bcc only, an account address without a domain", bccOnly(), Sender{"owner", ""},
               crlf({"Content-Transfer-Encoding: quoted-printable", "To: undisclosed-recipients:;", date,
                     "From: <owner>", "Subject: Hi", "Message-Id: <mxof2377.aeaqcaibaeaqcaib@brindlemoor.local>",
                     "Mime-Version: 1.0", "Content-Type: text/plain; charset=utf-8", "", "hi"}),
               {"x@shop.net"}});
  return g;
}

// Besides the exact bytes, checks that no Bcc header and no Bcc-only address appear anywhere in
// the output.
TEST(Compose, GoldenBytes) {
  for (const auto& g : goldens()) {
    auto c = composeNow(g.outgoing, g.sender);
    ASSERT_TRUE(c) << g.name << ": " << c.error().text();
    EXPECT_EQ(c->raw, g.raw) << g.name;
    EXPECT_EQ(c->recipients, g.recipients) << g.name;
    EXPECT_EQ(c->raw.find("Bcc"), std::string::npos) << g.name;
    EXPECT_EQ(c->raw.find("c@shop.net>"), std::string::npos) << g.name;  // a Bcc address
  }
}

// Applies the same rule compose applies to To and Cc: blank emails are dropped and the rest are
// trimmed. The result is the expected read-back value.
std::vector<Address> withoutBlank(std::vector<Address> list) {
  std::erase_if(list, [](const Address& a) { return trimSpace(a.email).empty(); });
  for (auto& a : list) a.email = std::string(trimSpace(a.email));
  return list;
}

// Compares the lists in order, field by field. A reordering counts as a difference.
bool sameAddresses(const std::vector<Address>& a, const std::vector<Address>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].name != b[i].name || a[i].email != b[i].email) return false;
  return true;
}

// Our own reader gets back every field the composer was given.
TEST(Compose, ReadsBackWithOurReader) {
  for (const auto& g : goldens()) {
    auto c = composeNow(g.outgoing, g.sender);
    ASSERT_TRUE(c) << g.name;
    auto parsed = parseMessage(c->raw);
    ASSERT_TRUE(parsed) << g.name;
    Header h = headerOf(parsed->header, 0);
    const Outgoing& o = g.outgoing;
    // The Date header carries whole seconds, so the .123 of kNow is cut off: 1797321907123 becomes
    // 1797321907000.
    EXPECT_EQ(h.date, kNow / 1000 * 1000) << g.name;
    EXPECT_EQ(h.from.email, g.sender.email) << g.name;
    EXPECT_EQ(h.from.name, g.sender.name) << g.name;
    // Skipped when To is empty, because the reader then sees the undisclosed-recipients group
    // instead.
    EXPECT_TRUE(o.to.empty() || sameAddresses(h.to, withoutBlank(o.to))) << g.name;
    EXPECT_TRUE(sameAddresses(h.cc, withoutBlank(o.cc))) << g.name;
    EXPECT_EQ(h.subject, o.subject) << g.name;
    EXPECT_EQ(h.messageId, c->messageId) << g.name;
    EXPECT_EQ(parsed->header.get("List-Unsubscribe"), o.listUnsubscribe) << g.name;
    // Text is compared only when it was given. When it is empty, the plain part is derived from
    // the HTML and checked in TextFromHtmlOnlyWhenBlank.
    Body b = body(*parsed, "inbox", 1);
    // A message that is only text ends in a line break like any other.
    std::string text = o.text + (o.html.empty() && o.attachments.empty() ? "\n" : "");
    EXPECT_TRUE(o.text.empty() || b.text == text) << g.name << ": " << b.text;
    EXPECT_EQ(b.html.empty(), o.html.empty()) << g.name;
    ASSERT_EQ(b.attachments.size(), o.attachments.size()) << g.name;
  }
  auto reply = composeNow(htmlReply());
  Header h = headerOf(parseMessage(reply->raw)->header, 0);
  EXPECT_EQ(h.inReplyTo, "<m2@shop.net>");
  EXPECT_EQ(h.references, (std::vector<std::string>{"<m1@shop.net>", "<m2@shop.net>"}));

  auto files = composeNow(filesNoHtml());
  Body b = body(*parseMessage(files->raw), "inbox", 1);
  const std::pair<std::string, std::string> named[] = {{"Quote 2026.pdf", "application/pdf"},
                                                       {"Offre \xC3\xA9t\xC3\xA9.txt", "application/octet-stream"},
                                                       {"attachment", "application/octet-stream"}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b.attachments[i].name, named[i].first);
    EXPECT_EQ(b.attachments[i].type, named[i].second);
  }
  // "-_8" read as URL-safe base64 is three characters, and it decodes to 2 bytes.
  EXPECT_EQ(b.attachments[2].size, 2);

  auto image = composeNow(everything());
  Body withImage = body(*parseMessage(image->raw), "inbox", 1);
  EXPECT_NE(withImage.html.find("data:image/png;base64,iVBORw0K"), std::string::npos) << withImage.html;
  EXPECT_EQ(withImage.attachments.size(), 1u);  // the image is embedded, not listed
}

// Text of only whitespace counts as blank, so the plain part comes from the HTML: each paragraph
// becomes a line, with a blank line between them. Any other text is used exactly as given.
TEST(Compose, TextFromHtmlOnlyWhenBlank) {
  Outgoing o = htmlReply();
  o.text = " \n\t";
  Body b = body(*parseMessage(composeNow(o)->raw), "inbox", 1);
  EXPECT_EQ(b.text, "Hello\n\nStop");
  o.text = "Mine";
  b = body(*parseMessage(composeNow(o)->raw), "inbox", 1);
  EXPECT_EQ(b.text, "Mine");
}

// Collects header lines up to the first empty line, where at equals start. Folded continuation
// lines come back as separate entries starting with a space. The loop also stops if no CRLF is
// left.
std::vector<std::string> headerLines(std::string_view raw) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = raw.find("\r\n", start)) != std::string_view::npos && at != start; start = at + 2)
    out.emplace_back(raw.substr(start, at - start));
  return out;
}

// Fifty long recipients, a long thread, long subjects: every line within
// 998 octets, within 78 wherever a break is allowed, and every value reads
// back whole.
TEST(Compose, FoldsLongHeaders) {
  Outgoing o;
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i);
    o.to.push_back({"Recipient Number " + n + " With A Long Display Name",
                    "recipient.number." + n + "@a-rather-long-domain-name.shop-example.net"});
  }
  // Each single-word name has no place to break. The second is non-ASCII, so it must be written as
  // encoded words to fit.
  o.cc = {{repeat("Long", 300), "long@shop.net"}, {repeat("\xC3\xA9", 400), "e@shop.net"}};
  // 200 references make one References header far wider than a line, so it must fold between ids.
  for (int i = 0; i < 200; ++i) o.references.push_back("<thread-" + std::to_string(i) + "@shop.net>");
  o.text = "x";
  o.listUnsubscribe = "<mailto:unsubscribe@brindle.shop?subject=" + repeat("u", 100) + ">, <https://brindle.shop/" +
                      repeat("p", 100) + ">";
  // The last two subjects end in a space, and the reader trims it. The comparison further down
  // strips trailing spaces before checking.
  const std::string subjects[] = {
      repeat("A long plain subject ", 80) + "end",
      repeat("Sujet \xC3\xA9t\xC3\xA9 \xE2\x82\xAC ", 100),
      repeat("x", 2000),  // no place to break: written as encoded words
  };
  for (const auto& subject : subjects) {
    o.subject = subject;
    auto c = composeNow(o);
    ASSERT_TRUE(c);
    for (const auto& line : headerLines(c->raw)) {
      EXPECT_LE(line.size(), 998u);
      // Longer only when the line is a single run with no place to break.
      std::string_view run = line;
      // For a continuation line, drops the leading space. Otherwise drops the "Name: " prefix,
      // leaving only the value run.
      run.remove_prefix(line.starts_with(" ") ? 1 : line.find(": ") + 2);
      // A line may exceed kFoldWidth only when its run contains no space, so there was nowhere to
      // fold.
      EXPECT_TRUE(line.size() <= kFoldWidth || run.find(' ') == std::string_view::npos) << line;
    }
    auto parsed = parseMessage(c->raw);
    ASSERT_TRUE(parsed);
    Header h = headerOf(parsed->header, 0);
    EXPECT_TRUE(sameAddresses(h.to, o.to));
    EXPECT_TRUE(sameAddresses(h.cc, o.cc));
    EXPECT_EQ(h.references, o.references);
    // find_last_not_of cuts the trailing spaces described above. For the first subject it keeps
    // everything up to "end".
    EXPECT_EQ(h.subject, subject.substr(0, subject.find_last_not_of(' ') + 1));
    EXPECT_EQ(parsed->header.get("List-Unsubscribe"), o.listUnsubscribe);
  }
}

// No header input can start a new header line or carry a NUL.
TEST(Compose, LineBreaksInHeaderInputs) {
  // The s suffix makes this a std::string of the full literal, so the embedded NUL and the 'x'
  // after it stay in the value.
  const std::string evil = "\r\nBcc: evil@x.net\n\0x"s;
  Outgoing o;
  o.to = {{"Bob" + evil, "bob@shop.net"}};
  o.cc = {{evil, "cc@shop.net"}};
  o.subject = "Hi" + evil;
  o.text = "body";
  o.html = "<p>x</p>";
  o.inReplyTo = "<a@shop.net>" + evil;
  o.references = {"<r@shop.net>" + evil, "<s@shop.net>"};
  o.listUnsubscribe = "<https://u.net/>" + evil;
  o.attachments = {{"a" + evil + ".pdf", "text/plain" + evil, "aGk="}};
  auto c = composeNow(o, Sender{"owner@shop.net" + evil, "Ann" + evil});
  ASSERT_TRUE(c) << c.error().text();
  std::string_view raw = c->raw;
  // NULs are checked only in the header section. The head ends at the first blank line.
  std::string_view head = raw.substr(0, raw.find("\r\n\r\n"));
  EXPECT_EQ(head.find('\0'), std::string_view::npos);
  for (const auto& line : headerLines(raw)) {
    // Each header line from headerLines must hold no stray CR or LF. A bare \n in an input would
    // otherwise start a new line.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_FALSE(line.starts_with("Bcc")) << line;
  }
  auto parsed = parseMessage(c->raw);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->header.find("Bcc"), nullptr);
  Header h = headerOf(parsed->header, 0);
  EXPECT_EQ(h.inReplyTo, "");  // the id now holds spaces: dropped
  // The first reference picked up the injected text and was dropped, while the clean one stays.
  EXPECT_EQ(h.references, std::vector<std::string>{"<s@shop.net>"});
  Body b = body(*parsed, "inbox", 1);
  ASSERT_EQ(b.attachments.size(), 1u);
  // A type carrying a line break no longer parses as type/subtype, so it falls back to
  // application/octet-stream.
  EXPECT_EQ(b.attachments[0].type, "application/octet-stream");

  // Unlike names and subjects, an email with a line break or a NUL is not cleaned up. The whole
  // compose fails with invalid_address.
  for (const auto& email : {"bob@shop.net\r\nBcc: x@y.net"s, "bob@shop.net\nx"s, "bo\nb@shop.net"s, "bob@shop.net\0"s,
                            "bob\0@shop.net"s}) {
    Outgoing bad;
    bad.to = {{"", email}};
    auto r = composeNow(bad);
    ASSERT_FALSE(r) << email;
    EXPECT_EQ(r.error().code, "invalid_address") << email;
  }
}

TEST(Compose, Errors) {
  struct Row {
    const char* name;
    Outgoing o;
    std::string text;
  };
  // Builds each row from textOnly, so the only fault in it is the one the lambda adds.
  auto with = [](auto f) {
    Outgoing o = textOnly();
    f(o);
    return o;
  };
  const Row rows[] = {
      {"no one", with([](Outgoing& o) { o.to = {{"Bob", "  "}}; }), "no_recipients: Add at least one recipient."},
      {"name instead of address", with([](Outgoing& o) { o.cc = {{"", "Ann <ann@shop.net>"}}; }),
       "invalid_address|Ann+%3Cann%40shop.net%3E: \xE2\x80\x9C" "Ann <ann@shop.net>\xE2\x80\x9D isn't a valid email address."},
      {"two addresses", with([](Outgoing& o) { o.bcc = {{"", "a@shop.net, b@shop.net"}}; }), ""},
      {"a group", with([](Outgoing& o) { o.to = {{"", "G: a@shop.net;"}}; }), ""},
      {"a comment", with([](Outgoing& o) { o.to = {{"", "a@shop.net (Ann)"}}; }), ""},
      {"no domain", with([](Outgoing& o) { o.to = {{"", "ann"}}; }), ""},
      {"longer than a path", with([](Outgoing& o) { o.to = {{"", repeat("a", 246) + "@shop.net"}}; }), ""},
      {"first error wins", with([](Outgoing& o) { o.to = {{"", "bad one"}}; o.cc = {{"", "worse@"}}; }),
       "invalid_address|bad+one: \xE2\x80\x9C" "bad one\xE2\x80\x9D isn't a valid email address."},
      {"attachment", with([](Outgoing& o) { o.attachments = {{"/tmp/Offer.pdf", "", "not*base64"}}; }),
       "bad_attachment|Offer.pdf: The attachment \xE2\x80\x9C" "Offer.pdf\xE2\x80\x9D couldn't be read."},
  };
  for (const auto& r : rows) {
    auto c = composeNow(r.o);
    ASSERT_FALSE(c) << r.name;
    if (!r.text.empty())
      EXPECT_EQ(c.error().text(), r.text) << r.name;
    else
      EXPECT_EQ(c.error().code, "invalid_address") << r.name;
  }
  // The longest path a server takes is still an address.
  EXPECT_TRUE(composeNow(with([](Outgoing& o) { o.to = {{"", repeat("a", 245) + "@shop.net"}}; })));
  // The same over-long address as the sender gives invalid_email instead of invalid_address.
  auto longSender = composeNow(textOnly(), Sender{repeat("a", 246) + "@shop.net", "Ann"});
  ASSERT_FALSE(longSender);
  EXPECT_EQ(longSender.error().code, "invalid_email");
  FailingRandom broken;
  EXPECT_FALSE(compose(kNow, kSender, textOnly(), broken, kParis));
}

TEST(Compose, Recipients) {
  std::vector<Address> to = {{"", "Ann@Shop.net"}, {"", "bob@shop.net"}}, cc = {{"", "ann@shop.net"}},
                       bcc = {{"", "BOB@SHOP.NET"}, {"", "cy@shop.net"}};
  EXPECT_EQ(recipientsOf(to, cc, bcc), (std::vector<std::string>{"Ann@Shop.net", "bob@shop.net", "cy@shop.net"}));
}

TEST(Compose, ThreadIds) {
  struct Row {
    std::vector<std::string> refs;
    std::string inReplyTo;
    std::vector<std::string> want;
  };
  // Missing brackets are added. A reply id is appended unless it is already the last reference.
  // Empty ids, ids with spaces and ids with nested brackets are dropped. Surrounding spaces are
  // trimmed.
  const Row rows[] = {
      {{"<a@x>", "b@x"}, "<c@x>", {"<a@x>", "<b@x>", "<c@x>"}},
      {{"<a@x>", "<c@x>"}, "c@x", {"<a@x>", "<c@x>"}},    // already last
      {{"<c@x>", "<a@x>"}, "<c@x>", {"<c@x>", "<a@x>", "<c@x>"}},  // not last: appended
      {{"<<a@x>>", "", "<>", "a b@x", "<a<b@x>", " <d@x> "}, "", {"<a@x>", "<d@x>"}},
      {{repeat("r", 990)}, "", {}},  // could not fit a line
  };
  for (const auto& r : rows) {
    Outgoing o = textOnly();
    o.references = r.refs;
    o.inReplyTo = r.inReplyTo;
    auto c = composeNow(o);
    Header h = headerOf(parseMessage(c->raw)->header, 0);
    EXPECT_EQ(h.references, r.want) << r.inReplyTo;
  }
}

TEST(Compose, MessageIds) {
  const std::pair<std::string, std::string> rows[] = {
      {"owner@brindle.shop", "<mxof2377.aeaqcaibaeaqcaib@brindle.shop>"},
      {"a@b@brindle.shop", "<mxof2377.aeaqcaibaeaqcaib@brindle.shop>"},
      {"owner", "<mxof2377.aeaqcaibaeaqcaib@brindlemoor.local>"},
      {"owner@", "<mxof2377.aeaqcaibaeaqcaib@brindlemoor.local>"},
      {"", "<mxof2377.aeaqcaibaeaqcaib@brindlemoor.local>"},
      {"owner@bad domain>", "<mxof2377.aeaqcaibaeaqcaib@brindlemoor.local>"},
  };
  for (const auto& [email, want] : rows) {
    NumberedDraws r;
    EXPECT_EQ(newMessageID(email, kNow, r).value(), want) << email;
  }
  NumberedDraws r;
  // A time of 0 gives the timestamp part "0".
  EXPECT_EQ(newMessageID("a@x", 0, r).value(), "<0.aeaqcaibaeaqcaib@x>");
}

TEST(Compose, AttachmentTypes) {
  // The type is trimmed and lowercased, and its parameters are dropped. Anything other than a
  // single type/subtype pair without spaces falls back to application/octet-stream. That includes
  // a missing subtype, a third part, a parameter without '=' or with an open quote, and any
  // multipart type.
  const std::pair<std::string, std::string> rows[] = {
      {"application/pdf", "application/pdf"},
      {"  Image/PNG ", "image/png"},
      {"text/plain; charset=\"utf-8\"; format=flowed", "text/plain"},
      {"text/plain;", "text/plain"},
      {"", "application/octet-stream"},
      {"text", "application/octet-stream"},
      {"multipart/mixed; boundary=x", "application/octet-stream"},
      {"text/plain; charset", "application/octet-stream"},
      {"text/plain; charset=\"open", "application/octet-stream"},
      {"text/pl ain", "application/octet-stream"},
      {"text/", "application/octet-stream"},
      {"a/b/c", "application/octet-stream"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(attachmentType(in), want) << in;
}

TEST(Compose, DateInLocalTimeWithEnglishNames) {
  struct Row {
    int64_t ms;
    int offset;
    std::string date, day;
  };
  // The rows cover a half-hour offset, a negative offset that moves the date back a day, a leap
  // day and the epoch. At -1 ms the time rounds down to the previous second, not toward zero.
  const Row rows[] = {
      {kNow, 3600, "Tue, 15 Dec 2026 09:05:07 +0100", "2026-12-15"},
      {kNow, -(3 * 3600 + 1800), "Tue, 15 Dec 2026 04:35:07 -0330", "2026-12-15"},
      {kNow, -9 * 3600, "Mon, 14 Dec 2026 23:05:07 -0900", "2026-12-14"},
      {951'782'400'000, 0, "Tue, 29 Feb 2000 00:00:00 +0000", "2000-02-29"},
      {0, 0, "Thu, 01 Jan 1970 00:00:00 +0000", "1970-01-01"},
      {-1, 0, "Wed, 31 Dec 1969 23:59:59 +0000", "1969-12-31"},
  };
  for (const auto& r : rows) {
    LocalTime t = localTime(r.ms, FixedZone(r.offset));
    EXPECT_EQ(rfc5322Date(t), r.date);
    EXPECT_EQ(calendarDay(t), r.day);
  }
}

TEST(InlineImages, TakesDataUrlImagesOut) {
  const std::string png = "iVBORw0KGgo=";
  // Decodes to one byte over kMaxInlineImage. edge decodes to exactly the limit, which is still
  // extracted.
  const std::string big = base64Encode(std::string(kMaxInlineImage + 1, 'x'));
  const std::string edge = base64Encode(std::string(kMaxInlineImage, 'x'));
  struct Row {
    const char* name;
    std::string html;
    std::string want;
    std::vector<std::string> files;  // file name and type of each image
  };
  // The 12-byte draws 1 and 2. Content-Ids are numbered by first appearance.
  const std::string c1 = "\"cid:aeaqcaibaeaqcaibaeaq@brindlemoor\"", c2 = "\"cid:aibaeaqcaibaeaqcaiba@brindlemoor\"";
  // An empty want means the HTML must come back unchanged. The last row shows that an undecodable
  // or empty payload, an SVG type, an attribute like xsrc and mismatched quotes are each left in
  // place.
  const Row rows[] = {
      {"twice the same", "<img src=\"data:image/png;base64," + png + "\"><img src=\"data:image/png;base64," + png + "\">",
       "<img src=" + c1 + "><img src=" + c1 + ">", {"image-1.png image/png"}},
      {"single quotes, spaces, capitals", "<IMG Src = 'Data:Image/JPG;Base64," + png + "'>",
       "<IMG Src = " + c1 + ">", {"image-1.jpg image/jpeg"}},
      {"numbered in order", "<img src=\"data:image/jpeg;base64,AAAA\"><img src=\"data:image/webp;base64,AAAB\">",
       "<img src=" + c1 + "><img src=" + c2 + ">", {"image-1.jpg image/jpeg", "image-2.webp image/webp"}},
      {"over 5 MiB stays", "<img src=\"data:image/gif;base64," + big + "\">",
       "<img src=\"data:image/gif;base64," + big + "\">", {}},
      {"5 MiB exactly", "<img src=\"data:image/gif;base64," + edge + "\">", "<img src=" + c1 + ">",
       {"image-1.gif image/gif"}},
      {"undecodable, empty, other types, no word start",
       "<img src=\"data:image/png;base64,%%\"><img src=\"data:image/png;base64,\">"
       "<img src=\"data:image/svg+xml;base64,AAAA\"><img xsrc=\"data:image/png;base64,AAAA\">"
       "<img src=\"data:image/png;base64,AAAA'>",
       "", {}},
  };
  for (const auto& r : rows) {
    NumberedDraws random;
    auto out = extractInlineImages(r.html, random);
    ASSERT_TRUE(out) << r.name;
    EXPECT_EQ(out->html, r.want.empty() ? r.html : r.want) << r.name;
    std::vector<std::string> files;
    for (const auto& img : out->images) files.push_back(img.fileName + " " + img.type);
    EXPECT_EQ(files, r.files) << r.name;
  }
  NumberedDraws random;
  auto out = extractInlineImages("<img src=\"data:image/png;base64," + png + "\">", random);
  ASSERT_EQ(out->images.size(), 1u);
  // The bytes are the decoded base64 payload, not the text of the URL.
  EXPECT_EQ(out->images[0].bytes, "\x89PNG\r\n\x1A\n");
  EXPECT_EQ(out->images[0].contentId, "aeaqcaibaeaqcaibaeaq@brindlemoor");
}

TEST(Outgoing, JsonInAndOut) {
  Outgoing o = htmlReply();
  o.attachments = {{"a.pdf", "application/pdf", "aGk="}};
  std::string text = dumpJson(toJson(o));
  // The JSON keeps the fields exactly as given. The references stay untrimmed, so cleanup happens
  // only when composing.
  EXPECT_TRUE(text.starts_with(R"({"to":[{"name":"Bob","email":"bob@shop.net"}],"cc":)")) << text;
  EXPECT_NE(text.find(R"("inReplyTo":"m2@shop.net","references":["<m1@shop.net>"," m2@shop.net "],"attachments":)"
                      R"([{"name":"a.pdf","type":"application/pdf","data":"aGk="}],"listUnsubscribe":)"),
            std::string::npos);
  auto back = outgoingFromJson(*parseJson(text));
  ASSERT_TRUE(back);
  EXPECT_EQ(dumpJson(toJson(*back)), text);
  // Empty optional fields are left out: an empty Outgoing writes only the six fixed keys.
  EXPECT_EQ(dumpJson(toJson(Outgoing{})), R"({"to":[],"cc":[],"bcc":[],"subject":"","html":"","text":""})");
  EXPECT_EQ(dumpJson(toJson(SendResult{"<a@b>", 17, true})), R"({"messageId":"<a@b>","sent":17,"savedToSent":true})");
  EXPECT_EQ(dumpJson(toJson(SentCount{"2026-12-15", 3})), R"({"day":"2026-12-15","count":3})");

  // A wrong type anywhere gives the code "invalid". Unknown keys and a null inReplyTo are
  // accepted.
  for (const char* bad : {R"([])", R"({"to":"a@b"})", R"({"to":[{"email":1}]})", R"({"subject":5})",
                          R"({"references":[1]})", R"({"attachments":[{"name":"a","data":{}}]})"}) {
    auto r = outgoingFromJson(*parseJson(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().code, "invalid") << bad;
  }
  EXPECT_TRUE(outgoingFromJson(*parseJson(R"({"to":[{"email":"a@b"}],"inReplyTo":null,"extra":1})")));
}

}  // namespace
}  // namespace bm::mail
