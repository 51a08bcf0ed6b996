/*
 * Tests the reader on messages built in code. Each case builds an Entity tree, writes it with
 * str(), parses it and usually converts it with body() to compare the texts and a compact
 * attachment listing. Table-driven cases cover MIME shapes, file names, inline images and their
 * size limits, the wanted part, nesting depth, transfer encodings and oversized headers. The last
 * tests check header fields, dates, and the key order of JSON records.
 */
#include "mail/reader.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "mail/body.h"
#include "mail/header_of.h"
#include "mail/message_builder.h"

namespace bm::mail {
namespace {

using testing::Entity;
using testing::base64Lines;
using testing::bytesOf;
using testing::leaf;
using testing::message;
using testing::multipart;

// "name|type|size|i|cid" per attachment, ";" between them; i is 1 when
// listed inline.
std::string listing(const Body& b) {
  std::string out;
  for (const auto& a : b.attachments) {
    if (!out.empty()) out += ";";
    // For example, "notes.txt|text/plain|5|0", with "|cid" appended when a Content-ID exists.
    out += a.name + "|" + a.type + "|" + std::to_string(a.size) + "|" + (a.isInline ? "1" : "0");
    if (!a.contentId.empty()) out += "|" + a.contentId;
  }
  return out;
}

Body open(const std::string& raw) {
  auto parsed = parseMessage(raw);
  // A parse failure is reported but returns an empty Body, so table loops go on to the next row.
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
  return parsed ? body(*parsed, "inbox", 7) : Body{};
}

// Large images are written unencoded (the limits count decoded bytes, and
// the test need not pay for Base64 twice); their bytes never hold "--".
Entity image(std::string cid, size_t size, char seed = 'a') {
  // Consecutive bytes of bytesOf differ by 7 modulo 256, so two equal bytes never meet and "--"
  // cannot appear.
  bool binary = size > 4096;
  Entity e = leaf("image/png", binary ? bytesOf(size, seed) : base64Lines(bytesOf(size, seed)));
  e.header("Content-Transfer-Encoding", binary ? "binary" : "base64");
  if (!cid.empty()) e.header("Content-ID", cid);
  return e;
}

struct Row {
  std::string name;
  Entity msg;
  std::string html, text, attachments;
  // Rows whose message cannot be built from an Entity carry hand-edited text here.
  std::string raw;  // when set, the message as written instead of msg
};

std::vector<Row> shapes() {
  std::vector<Row> rows;
  // add wraps each entity in message() and leaves raw empty.
  auto add = [&](std::string name, Entity e, std::string html, std::string text, std::string atts) {
    rows.push_back({std::move(name), message(std::move(e)), std::move(html), std::move(text), std::move(atts), ""});
  };
  add("alternative gives both",
      multipart("alternative", {leaf("text/plain", "plain"), leaf("text/html", "<p>rich</p>")}),
      "<p>rich</p>", "plain", "");
  // The empty HTML child leaves html empty and does not clear the text.
  add("alternative with an empty HTML part keeps the text",
      multipart("alternative", {leaf("text/plain", "plain"), leaf("text/html", "")}), "", "plain", "");
  add("later alternatives win",
      multipart("alternative", {leaf("text/plain", "one"), leaf("text/plain", "two")}), "", "two", "");
  // HTML parts are joined with "\n" and text parts with "\n\n".
  add("mixed joins texts with a blank line",
      multipart("mixed", {leaf("text/plain", "one"), leaf("text/plain", "two"), leaf("text/html", "<b>a</b>"),
                          leaf("text/html", "<b>b</b>")}),
      "<b>a</b>\n<b>b</b>", "one\n\ntwo", "");
  // The size 5 is the byte count of "notes". The inline flag is 0 because there is no disposition
  // and no Content-ID.
  add("text part with a file name is an attachment",
      multipart("mixed", {leaf("text/plain", "body"), leaf("text/plain; name=notes.txt", "notes")}), "", "body",
      "notes.txt|text/plain|5|0");
  {
    Entity a = leaf("text/html", "<p>x</p>");
    // Upper case is lowered by parseDisposition. The size 8 is the length of "<p>x</p>".
    a.header("Content-Disposition", "ATTACHMENT");
    add("text part with attachment disposition", multipart("mixed", {leaf("text/plain", "body"), a}), "",
        "body", "attachment.html|text/html|8|0");
  }
  add("no Content-Type is plain text", leaf("", "just text\r\nline"), "", "just text\nline", "");
  // "text" has no '/', so the type is unreadable. The kept charset turns Latin-1 0xE9 into UTF-8,
  // and the name is dropped, so the part stays text.
  add("unreadable Content-Type is plain text keeping its charset",
      leaf("text; charset=iso-8859-1; name=x.bin", "caf\xE9"), "", "caf\xC3\xA9", "");
  // The size 15 is the length of the leaf body: 3 + 2 + 2 + 1 + 2 + 5 bytes.
  add("no boundary parameter: the multipart is a leaf", leaf("multipart/mixed", "--b\r\n\r\nx\r\n--b--"), "",
      "", "attachment|multipart/mixed|15|0");
  {
    Entity m = multipart("mixed", {leaf("text/plain", "one"), leaf("text/plain", "cut off")});
    m.closed = false;
    // No delimiter follows the last part, so the CRLF that str() writes after it is not stripped
    // and shows as "\n".
    add("boundary never closed keeps the last part", m, "", "one\n\ncut off\n", "");
  }
  {
    Entity m = multipart("mixed", {leaf("text/plain", "one")});
    // "--bogus" starts with "--b", but the bytes after it are not white space, so it is not a
    // delimiter.
    m.preamble = "This is a multi-part message in MIME format.\r\n--bogus\r\n";
    // This sits after the closing delimiter, so its "--b" line is never split.
    m.epilogue = "epilogue text\r\n--b\r\n\r\nnot a part\r\n";
    add("preamble and epilogue are not parts", m, "", "one", "");
  }
  {
    Entity m = multipart("mixed", {leaf("text/plain", "one"), leaf("text/plain", "never read"),
                                   leaf("text/plain", "three")});
    std::string raw = message(m).str();
    // The 14 bytes of "Content-Type: " become "Content-Type " with no colon. The second part's
    // header fails, and "three" is never read.
    raw.replace(raw.find("Content-Type: text/plain\r\n\r\nnever"), 14, "Content-Type ");
    rows.push_back({"a part header without a colon ends the walk", {}, "", "one", "", raw});
  }
  // message/rfc822 stays a leaf. The size 15 is the length of "From: a@b\r\n\r\nhi".
  add("forwarded message", multipart("mixed", {leaf("text/plain", "fwd"), leaf("message/rfc822", "From: a@b\r\n\r\nhi")}),
      "", "fwd", "message.eml|message/rfc822|15|0");
  // The method parameter does not change the word, and text/calendar is not a shown text type. The
  // size 15 is the length of "BEGIN:VCALENDAR".
  add("calendar invitation",
      multipart("mixed", {leaf("text/plain", "invite"), leaf("text/calendar; method=REQUEST", "BEGIN:VCALENDAR")}),
      "", "invite", "invite.ics|text/calendar|15|0");
  return rows;
}

TEST(Reader, Shapes) {
  for (const auto& r : shapes()) {
    Body b = open(r.raw.empty() ? r.msg.str() : r.raw);
    EXPECT_EQ(b.html, r.html) << r.name;
    EXPECT_EQ(b.text, r.text) << r.name;
    EXPECT_EQ(listing(b), r.attachments) << r.name;
  }
}

TEST(Reader, AttachmentNames) {
  struct NameRow {
    const char* type;
    const char* disposition;  // "" for none
    const char* want;
  };
  // The rows cover RFC 2231 values and continuations, an encoded word in the name, path stripping,
  // control-character removal, filename over name, an empty base name, and default names by type.
  const NameRow rows[] = {
      {"application/pdf", "attachment; filename*=utf-8''r%C3%A9sum%C3%A9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
      {"application/pdf", "attachment; filename*0*=utf-8''caf%C3%A9; filename*1=\"-menu.pdf\"",
       "caf\xC3\xA9-menu.pdf"},
      {"application/pdf; name=\"=?utf-8?q?r=C3=A9sum=C3=A9?=.pdf\"", "", "r\xC3\xA9sum\xC3\xA9.pdf"},
      {"application/pdf", "attachment; filename=\"C:\\\\Users\\\\ann\\\\q.pdf\"", "q.pdf"},
      {"application/pdf", "attachment; filename=\"/home/ann/q.pdf\"", "q.pdf"},
      {"application/pdf", "attachment; filename=\"a\tb\x7F.pdf\"", "ab.pdf"},
      {"application/pdf; name=fromtype.pdf", "attachment; filename=fromdisp.pdf", "fromdisp.pdf"},
      {"application/pdf", "attachment; filename=\"dir/\"", "attachment.pdf"},
      {"image/jpeg", "", "image.jpg"},
      {"image/svg+xml", "", "image"},
      {"text/csv", "", "attachment.csv"},
      {"application/octet-stream", "", "attachment"},
  };
  for (const auto& r : rows) {
    Entity part = leaf(r.type, "data");
    // An empty disposition adds no header at all.
    if (*r.disposition) part.header("Content-Disposition", r.disposition);
    Body b = open(message(multipart("mixed", {part})).str());
    ASSERT_EQ(b.attachments.size(), 1u) << r.type;
    EXPECT_EQ(b.attachments[0].name, r.want) << r.type << " " << r.disposition;
  }
}

TEST(Reader, InlineImagesByContentId) {
  const std::string png = bytesOf(10, 'p');
  // The expected data URI carries the image's decoded bytes, re-encoded.
  const std::string data = "data:image/png;base64," + base64Encode(png);
  // Double quotes, single quotes, no quotes, a different case and a percent-encoded '@' all
  // resolve to <logo@x>. An unknown cid and "cid:" in plain text stay as written.
  Entity html = leaf("text/html",
                     "<img src=\"cid:Logo@X\"><img src='CID:logo%40x'><img src=cid:logo@x>"
                     "<img src=\"cid:missing\"><p>xcid:logo@x</p>");
  // The second image is never referenced in the HTML.
  Entity m = multipart("related", {html, image("<logo@x>", 10, 'p'), image("<other@x>", 4, 'q')});
  Body b = open(message(m).str());
  EXPECT_EQ(b.html, "<img src=\"" + data + "\"><img src='" + data + "'><img src=" + data +
                        "><img src=\"cid:missing\"><p>xcid:logo@x</p>");
  // The unreferenced image stays listed, no longer as inline.
  EXPECT_EQ(listing(b), "image.png|image/png|4|0|other@x");
}

TEST(Reader, InlineSizeLimits) {
  struct SizeRow {
    std::vector<size_t> sizes;
    size_t embedded;  // how many, from the first
  };
  // The rows cover the 1 MiB limit per image and the 10 MiB total. In the last row, nine full
  // images plus 1,048,575 bytes make 10,485,759, and 2 more bytes would make 10,485,761, over
  // 10,485,760.
  const SizeRow rows[] = {
      {{1'048'576}, 1},
      {{1'048'577}, 0},
      {std::vector<size_t>(10, 1'048'576), 10},               // exactly 10 MiB
      {{1'048'576, 1'048'576, 1'048'576, 1'048'576, 1'048'576, 1'048'576, 1'048'576, 1'048'576,
        1'048'576, 1'048'575, 2},
       10},                                                   // just under, then over
  };
  for (const auto& r : rows) {
    std::string html;
    std::vector<Entity> parts;
    for (size_t i = 0; i < r.sizes.size(); ++i) {
      html += "<img src=\"cid:i" + std::to_string(i) + "\">";
      // Each image gets its own seed, so no two images have the same bytes.
      parts.push_back(image("<i" + std::to_string(i) + ">", r.sizes[i], static_cast<char>('a' + i)));
    }
    // The HTML part goes first, ahead of the images it references.
    parts.insert(parts.begin(), leaf("text/html", html));
    Body b = open(message(multipart("related", parts)).str());
    size_t embeddedCount = 0;
    // Counts occurrences of the prefix, one for each embedded image.
    for (size_t at = 0; (at = b.html.find("data:image/png;base64,", at)) != std::string::npos; ++at) ++embeddedCount;
    EXPECT_EQ(embeddedCount, r.embedded) << r.sizes.size();
    // Images that are not embedded stay listed, and none of them is inline.
    ASSERT_EQ(b.attachments.size(), r.sizes.size() - r.embedded);
    for (const auto& a : b.attachments) EXPECT_FALSE(a.isInline);
  }
}

TEST(Reader, WantedPartKeepsItsBytes) {
  // One byte over kMaxKeptInline.
  const std::string big = bytesOf(1'048'577, 'z');
  Entity m = multipart("mixed", {leaf("text/plain", "hi"), image("<big@x>", big.size(), 'z'),
                                 leaf("application/pdf", "%PDF")});
  std::string raw = message(m).str();
  auto none = parseMessage(raw);
  ASSERT_TRUE(none);
  // parts[0] is the image, because "hi" is shown as text. It has a Content-ID but exceeds the
  // limit.
  EXPECT_FALSE(none->parts[0].data);  // over 1 MiB: counted, not kept
  EXPECT_EQ(none->parts[0].info.size, 1'048'577);
  EXPECT_FALSE(none->parts[1].data);
  // As the wanted index, the same part keeps all its bytes despite the limit.
  auto first = parseMessage(raw, 0);
  ASSERT_TRUE(first && first->parts[0].data);
  EXPECT_EQ(*first->parts[0].data, big);
  auto second = parseMessage(raw, 1);
  ASSERT_TRUE(second && second->parts[1].data);
  EXPECT_EQ(*second->parts[1].data, "%PDF");
}

Entity nested(int multiparts) {
  Entity e = leaf("text/plain", "deep");
  // The tree is built from the inside out, with boundaries b0 outermost and deeper ones numbered
  // higher, so no inner delimiter matches an outer boundary.
  for (int d = multiparts - 1; d >= 0; --d) e = multipart("mixed", {e}, "b" + std::to_string(d));
  return e;
}

TEST(Reader, NestingDepth) {
  // Multiparts at depth 0 to 19 are split; one at depth 20 is a leaf.
  for (int n : {19, 20}) EXPECT_EQ(open(message(nested(n)).str()).text, "deep") << n;
  // With 21 or more levels, the multipart at depth 20 becomes one listed leaf holding everything
  // below it.
  for (int n : {21, 25}) {
    Body b = open(message(nested(n)).str());
    EXPECT_EQ(b.text, "") << n;
    ASSERT_EQ(b.attachments.size(), 1u) << n;
    EXPECT_EQ(b.attachments[0].type, "multipart/mixed");
    EXPECT_EQ(b.attachments[0].name, "attachment");
  }
}

TEST(Reader, TransferEncodingsOfParts) {
  // A space, a '*' and CRLFs sit inside the Base64. The expectation below shows they are skipped.
  Entity b64 = leaf("application/octet-stream", "aGVs bG8g\r\nd2*9y\r\nbGQ=\r\n");
  b64.header("Content-Transfer-Encoding", "base64");
  // "=\r\n" is a soft line break that joins "au" and " lait", and =C3=A9 is UTF-8 é.
  Entity qp = leaf("text/plain; charset=utf-8", "caf=C3=A9 au=\r\n lait");
  qp.header("Content-Transfer-Encoding", "Quoted-Printable");
  // Index 0 is the Base64 part, because the quoted-printable part is shown as text and not listed.
  auto parsed = parseMessage(message(multipart("mixed", {qp, b64})).str(), 0);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->text, "caf\xC3\xA9 au lait");
  ASSERT_TRUE(parsed->parts[0].data);
  EXPECT_EQ(*parsed->parts[0].data, "hello world");
  // The size counts decoded bytes, not encoded ones.
  EXPECT_EQ(parsed->parts[0].info.size, 11);
}

TEST(Reader, PartHeaderBombEndsTheWalk) {
  Entity bomb = leaf("text/plain", "never");
  // A value of kMaxHeaderBlock bytes makes this part's header block too large, so "after" is never
  // reached.
  bomb.header("X-Filler", std::string(kMaxHeaderBlock, 'a'));
  Body b = open(message(multipart("mixed", {leaf("text/plain", "kept"), bomb, leaf("text/plain", "after")})).str());
  EXPECT_EQ(b.text, "kept");
}

TEST(Reader, MalformedTopLevelIsUnreadable) {
  // The rows are an mbox "From " line, a line without a colon, a leading continuation line, and an
  // oversized header.
  const std::string rows[] = {
      "From a@b Tue Dec 15\r\nSubject: x\r\n\r\nbody",
      "Subject: x\r\nbroken line\r\n\r\n",
      " Subject: x\r\n\r\n",
      "Subject: " + std::string(kMaxHeaderBlock, 'x') + "\r\n\r\nbody",
  };
  for (const auto& raw : rows) {
    auto r = parseMessage(raw);
    ASSERT_FALSE(r) << raw.substr(0, 40);
    EXPECT_EQ(r.error().code, "unreadable");
    // parseHeaderBlock rejects the same inputs.
    EXPECT_FALSE(parseHeaderBlock(raw));
  }
}

TEST(HeaderOf, Fields) {
  std::string refs;
  // 500 references, each folded onto its own continuation line.
  for (int i = 0; i < 500; ++i) refs += "<r" + std::to_string(i) + "@x>\r\n ";
  std::string raw =
      "Message-ID: bare@id\r\n"
      "In-Reply-To: <r499@x> <other@x>\r\n"
      "References: " + refs + "\r\n"
      "Sender: Desk <desk@x.net>\r\n"
      "To: Smith, John <j@x.net>\r\n"
      "Cc: a@x.net;b@y.net\r\n"
      "Subject: =?utf-8?q?caf=C3=A9?=\r\n =?utf-8?q?_au_lait?=\r\n\tand more\r\n"
      "Date: not a date\r\n"
      "\r\n";
  auto h = parseHeaderBlock(raw);
  ASSERT_TRUE(h);
  Header out = headerOf(*h, 1'700'000'000'000);
  // A bare id gets angle brackets added.
  EXPECT_EQ(out.messageId, "<bare@id>");
  // Only the first id of In-Reply-To is kept.
  EXPECT_EQ(out.inReplyTo, "<r499@x>");
  ASSERT_EQ(out.references.size(), 500u);
  EXPECT_EQ(out.references[499], "<r499@x>");
  EXPECT_EQ(out.from.email, "desk@x.net");  // no From: the Sender
  EXPECT_EQ(out.from.name, "Desk");
  ASSERT_EQ(out.to.size(), 1u);
  // The unquoted comma in the display name leaves one recipient, named John.
  EXPECT_EQ(out.to[0].name, "John");
  // A semicolon also separates addresses.
  EXPECT_EQ(out.cc.size(), 2u);
  EXPECT_TRUE(out.replyTo.empty());
  // Adjacent encoded words join without the white space between them, and the tab-folded line
  // joins with a space.
  EXPECT_EQ(out.subject, "caf\xC3\xA9 au lait and more");
  // The second argument to headerOf is the date used when Date cannot be read.
  EXPECT_EQ(out.date, 1'700'000'000'000);  // invalid Date: the fallback
}

TEST(HeaderOf, Dates) {
  // The first two rows are the same instant, 09:05:07 +0100 being 08:05:07 GMT, in milliseconds.
  const std::pair<std::string, int64_t> rows[] = {
      {"Date: Tue, 15 Dec 2026 09:05:07 +0100\r\n\r\n", 1'797'321'907'000},
      {"Date: 15 Dec 2026 08:05:07 GMT\r\n\r\n", 1'797'321'907'000},
      {"Subject: no date\r\n\r\n", 42},
      {"Date: garbage\r\n\r\n", 42},
  };
  for (const auto& [raw, want] : rows) {
    auto h = parseHeaderBlock(raw);
    ASSERT_TRUE(h);
    EXPECT_EQ(headerOf(*h, 42).date, want) << raw;
  }
  // A block holding only the blank line has no fields at all.
  auto empty = parseHeaderBlock("\r\n");
  ASSERT_TRUE(empty);
  Header none = headerOf(*empty, 0);
  EXPECT_EQ(none.date, 0);
  EXPECT_EQ(none.from.email, "");
  EXPECT_TRUE(none.to.empty());
}

TEST(Records, JsonKeysInOrder) {
  Body b;
  b.uid = 3;
  b.folder = "inbox";
  b.attachments.push_back({0, "a.pdf", "application/pdf", 4, false, ""});
  b.attachments.push_back({1, "i.png", "image/png", 2, true, "c@x"});
  // Keys come in a fixed order, and contentId is written only when it is non-empty.
  EXPECT_EQ(dumpJson(toJson(b)),
            R"({"uid":3,"folder":"inbox","html":"","text":"","attachments":[)"
            R"({"index":0,"name":"a.pdf","type":"application/pdf","size":4,"inline":false},)"
            R"({"index":1,"name":"i.png","type":"image/png","size":2,"inline":true,"contentId":"c@x"}]})");
  EXPECT_EQ(dumpJson(toJson(Body{})), R"({"uid":0,"folder":"","html":"","text":"","attachments":[]})");
  Header h;
  h.to.push_back({"", "a@x"});
  h.cc.push_back({"Bo", "b@x"});
  // Empty names are left out, so from and the first To entry carry only email.
  EXPECT_EQ(dumpJson(toJson(h)),
            R"({"uid":0,"folder":"","messageId":"","from":{"email":""},"to":[{"email":"a@x"}],)"
            R"("cc":[{"name":"Bo","email":"b@x"}],"subject":"","date":0,"seen":false,"flagged":false,)"
            R"("answered":false,"snippet":"","hasAttachments":false,"size":0})");
}

}  // namespace
}  // namespace bm::mail
