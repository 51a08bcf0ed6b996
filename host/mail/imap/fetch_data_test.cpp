/*
 * Checks the helpers a FETCH answer is read with: hasAttachments over BODYSTRUCTURE values,
 * INTERNALDATE parsing and formatting, how NumberSet writes sets, and readFetch over whole item
 * lists. Inputs are written as a server would send them and run through parseResponse, so each
 * case uses the same Value tree a real answer yields. Rows pair input with the wanted result and
 * carry a name printed on failure.
 */
#include "mail/imap/fetch_data.h"

#include <gtest/gtest.h>

#include "mail/imap/body_structure.h"
#include "mail/imap/internal_date.h"
#include "mail/imap/number_set.h"

namespace bm::mail::imap {
namespace {

// Body structures as a server writes them after "BODYSTRUCTURE".
const std::string kText = "(\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 12 1 NIL NIL NIL NIL)";
const std::string kHtml = "(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"quoted-printable\" 40 2 NIL NIL NIL NIL)";
const std::string kPdf =
    "(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 1000 NIL (\"attachment\" (\"filename\" "
    "\"a.pdf\")) NIL NIL)";
// Carries an inline disposition, a file name and a content id.
const std::string kInlineLogo =
    "(\"image\" \"png\" (\"name\" \"logo.png\") \"<logo@x>\" NIL \"base64\" 100 NIL (\"inline\" (\"filename\" "
    "\"logo.png\")) NIL NIL)";
// A forwarded message part holds an envelope and its own text part.
const std::string kForwarded =
    "(\"message\" \"rfc822\" NIL NIL NIL \"7bit\" 300 (\"Mon, 1 Jan 2024 00:00:00 +0000\" \"fwd\" NIL NIL NIL NIL "
    "NIL NIL NIL NIL) " + kText + " 10 NIL NIL NIL NIL)";

// Parts are joined with no separator, then the subtype and extension data follow; passing a
// multipart as a part nests it.
std::string multipart(const std::vector<std::string>& parts, std::string_view subtype) {
  std::string s = "(";
  for (const auto& p : parts) s += p;
  return s + " \"" + std::string(subtype) + "\" (\"boundary\" \"b\") NIL NIL NIL)";
}

// The value after the BODYSTRUCTURE name, items[1], is taken; a parse failure yields an empty
// Value so the row still runs.
Value structureOf(const std::string& structure) {
  auto r = parseResponse("* 1 FETCH (BODYSTRUCTURE " + structure + ")\r\n");
  EXPECT_TRUE(r) << structure;
  return r ? r->data.at(0).items.at(1) : Value{};
}

TEST(ImapBodyStructure, HasAttachments) {
  // Attachment dispositions in any case, file names including the RFC 2231 form, named parts
  // without a disposition and forwarded messages count; the named inline image in related, unnamed
  // parts, an empty name and malformed structures do not.
  const std::tuple<const char*, std::string, bool> rows[] = {
      {"plain text", kText, false},
      {"alternative text and html", multipart({kText, kHtml}, "alternative"), false},
      {"mixed with a pdf attachment", multipart({kText, kPdf}, "mixed"), true},
      {"attachment two levels down", multipart({multipart({kText, kHtml}, "alternative"), kPdf}, "mixed"), true},
      {"forwarded message", multipart({kText, kForwarded}, "mixed"), true},
      {"related html with an inline named image", multipart({kHtml, kInlineLogo}, "related"), false},
      {"named image without a disposition", "(\"image\" \"jpeg\" (\"name\" \"p.jpg\") NIL NIL \"base64\" 9)", true},
      {"inline pdf with a file name",
       "(\"application\" \"pdf\" NIL NIL NIL \"base64\" 9 NIL (\"inline\" (\"filename\" \"x.pdf\")) NIL NIL)", true},
      {"attachment disposition in capitals without a name",
       "(\"application\" \"octet-stream\" NIL NIL NIL \"base64\" 9 NIL (\"ATTACHMENT\" NIL) NIL NIL)", true},
      {"name parameter only, short form", "(\"application\" \"zip\" (\"NAME\" \"x.zip\") NIL NIL \"base64\" 9)", true},
      {"RFC 2231 file name",
       "(\"application\" \"pdf\" NIL NIL NIL \"base64\" 9 NIL (\"inline\" (\"filename*\" \"utf-8''r%C3%A9.pdf\")) "
       "NIL NIL)",
       true},
      {"text attachment after its line count",
       "(\"text\" \"plain\" NIL NIL NIL \"7bit\" 5 1 NIL (\"attachment\" (\"filename\" \"notes.txt\")) NIL NIL)", true},
      {"empty file name", "(\"application\" \"zip\" (\"name\" \"\") NIL NIL \"base64\" 9)", false},
      {"NIL", "NIL", false},
      {"empty list", "()", false},
      {"truncated single part", "(\"application\")", false},
  };
  for (const auto& [name, structure, want] : rows) EXPECT_EQ(hasAttachments(structureOf(structure)), want) << name;
}

TEST(ImapInternalDate, Parses) {
  // Rows shift one instant: day 7 is ten days of 86400000 ms before day 17, 09:44:25 +0000 equals
  // 02:44:25 -0700, and +0530 at the epoch is -5.5 h, -19800000 ms.
  const std::tuple<const char*, std::optional<int64_t>> rows[] = {
      {"17-Jul-1996 02:44:25 -0700", 837596665000},
      {" 7-Jul-1996 02:44:25 -0700", 837596665000 - 10 * 86400000LL},
      {"7-Jul-1996 02:44:25 -0700", 837596665000 - 10 * 86400000LL},
      {"17-jul-1996 09:44:25 +0000", 837596665000},
      {"29-Feb-2000 00:00:00 +0000", 951782400000},
      {"01-Jan-1970 00:00:00 +0530", -19800000},
      {"29-Feb-1997 00:00:00 +0000", std::nullopt},
      {"32-Jul-1996 02:44:25 -0700", std::nullopt},
      {"17-Foo-1996 02:44:25 -0700", std::nullopt},
      {"17-Jul-1996 24:00:00 -0700", std::nullopt},
      {"17-Jul-1996 02:44:25", std::nullopt},
      {"17-Jul-1996 02:44:25 0700", std::nullopt},
      {"", std::nullopt},
  };
  // Rejected text returns nullopt: a leap day in a year without one, day 32, an unknown month,
  // hour 24, a missing or unsigned zone, empty text.
  for (const auto& [text, want] : rows) EXPECT_EQ(parseInternalDate(text), want) << text;
}

TEST(ImapInternalDate, FormatsWhatItParses) {
  // The offset is in minutes: -420 gives -0700, 330 gives +0530.
  EXPECT_EQ(formatInternalDate(837596665000, -420), "17-Jul-1996 02:44:25 -0700");
  EXPECT_EQ(formatInternalDate(-19800000, 330), "01-Jan-1970 00:00:00 +0530");
  // The 999 milliseconds are dropped, not rounded up.
  EXPECT_EQ(formatInternalDate(951782400999, 0), "29-Feb-2000 00:00:00 +0000");
}

TEST(ImapNumberSet, WritesRanges) {
  // Values are sorted, duplicates dropped and runs joined: 9,1,2,3,5,10,2,max becomes
  // 1:3,5,9:10,4294967295.
  EXPECT_EQ(NumberSet::of({9, 1, 2, 3, 5, 10, 2, 4294967295u}).text(), "1:3,5,9:10,4294967295");
  EXPECT_EQ(NumberSet::of({4294967294u, 4294967295u}).text(), "4294967294:4294967295");
  EXPECT_EQ(NumberSet::range(1, 1).text(), "1");
  EXPECT_EQ(NumberSet::range(151, 200).text(), "151:200");
  // A reversed range, an empty set and a set holding 0 cannot be written.
  EXPECT_FALSE(NumberSet::range(3, 2).usable());
  EXPECT_FALSE(NumberSet::of({}).usable());
  EXPECT_FALSE(NumberSet::of({0, 1}).usable());
}

// Every list is read as message 4, so seq is checked against 4.
Result<FetchedMessage> fetchOf(const std::string& items) {
  auto r = parseResponse("* 4 FETCH (" + items + ")\r\n");
  EXPECT_TRUE(r) << items;
  return readFetch(4, r->data);
}

TEST(ImapFetchData, ReadsTheItemsWeAskFor) {
  // X-GM-LABELS and MODSEQ are skipped, and both literals are read into header and body.
  auto m = fetchOf(
      "UID 42 FLAGS (\\Seen $Label) RFC822.SIZE 2097153 INTERNALDATE \"17-Jul-1996 02:44:25 -0700\" "
      "X-GM-LABELS (\\Inbox) MODSEQ (12) BODYSTRUCTURE " + multipart({kText, kPdf}, "mixed") +
      " BODY[HEADER] {10}\r\nSubject:\r\n BODY[] {4}\r\nbody");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->seq, 4u);
  EXPECT_EQ(m->uid, 42u);
  EXPECT_EQ(m->flags, (std::vector<std::string>{"\\Seen", "$Label"}));
  EXPECT_EQ(m->size, 2097153u);
  EXPECT_EQ(m->internalDate, 837596665000);
  EXPECT_EQ(m->hasAttachments, true);
  EXPECT_EQ(m->header, "Subject:\r\n");
  EXPECT_EQ(m->body, "body");

  // BODY[] NIL and an unreadable date leave their fields absent without failing.
  auto sparse = fetchOf("FLAGS () BODY[] NIL INTERNALDATE \"yesterday\"");
  ASSERT_TRUE(sparse);
  EXPECT_FALSE(sparse->uid);
  EXPECT_EQ(sparse->flags, std::vector<std::string>{});
  EXPECT_FALSE(sparse->body);
  EXPECT_FALSE(sparse->internalDate);
}

TEST(ImapFetchData, ShapesWeCannotRead) {
  // Each is a protocol error: a non-numeric, zero or over-32-bit UID, FLAGS not a list or holding
  // a quoted string, a negative size, a UID with no value, a quoted item name and a body that is a
  // list.
  const char* rows[] = {
      "UID x",          "UID 0",           "UID 4294967296", "FLAGS \\Seen", "FLAGS (\"quoted\")",
      "RFC822.SIZE -1", "UID",             "\"UID\" 3",      "BODY[] (x)",
  };
  for (const char* items : rows) {
    auto m = fetchOf(items);
    ASSERT_FALSE(m) << items;
    EXPECT_EQ(m.error().code, errcode::protocol) << items;
  }
}

}  // namespace
}  // namespace bm::mail::imap
