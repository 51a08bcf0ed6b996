/*
 * Table tests for the response parser. parseResponse runs each wire string through a StringFeed,
 * and show renders the parsed values as text so the tables can compare them. Rows cover untagged
 * data, status answers and continuations, inputs that must fail as protocol errors, and each cap
 * at its exact limit. Two other feeds cover the remaining paths: BigLiteralFeed hands out a body
 * literal at the full cap without a wire copy, and a MemoryStream behind net::LineReader and
 * StreamFeed serves a response one byte at a time and shows how stream errors surface.
 */
#include "mail/imap/response.h"

#include <gtest/gtest.h>

#include "testing/memory_stream.h"

namespace bm::mail::imap {
namespace {

// A compact rendering of parsed values: strings in quotes (unescaped),
// NIL, atoms bare, lists in parentheses.
std::string show(const Value& v) {
  // Strings print their bytes as parsed, with escapes already undone, so an expected text can
  // differ from its wire form; lists recurse.
  switch (v.kind) {
    case Value::Kind::Atom: return v.text;
    case Value::Kind::String: return "\"" + v.text + "\"";
    case Value::Kind::Nil: return "NIL";
    case Value::Kind::List: break;
  }
  std::string out = "(";
  // out.size() > 1 means a member already follows the "(", so members are separated by spaces with
  // none after the parenthesis.
  for (const auto& i : v.items) out += (out.size() > 1 ? " " : "") + show(i);
  return out + ")";
}

std::string show(const std::vector<Value>& vs) {
  std::string out;
  for (const auto& v : vs) out += (out.empty() ? "" : " ") + show(v);
  return out;
}

TEST(ImapResponse, UntaggedData) {
  struct Row {
    const char* name;
    std::string wire;
    std::optional<uint32_t> number;
    std::string dataName;
    std::string data;
  };
  // The escape row expects "\\" to become one backslash and "\"" a quote. The two-literal row
  // shows that after a literal the line goes on directly with the next item.
  const Row rows[] = {
      {"exists", "* 12 EXISTS\r\n", 12, "EXISTS", ""},
      {"expunge in lower case", "* 3 expunge\r\n", 3, "EXPUNGE", ""},
      {"capability", "* CAPABILITY IMAP4rev1 LITERAL+ AUTH=PLAIN\r\n", {}, "CAPABILITY",
       "IMAP4rev1 LITERAL+ AUTH=PLAIN"},
      {"list with attributes", "* LIST (\\HasNoChildren \\Sent) \"/\" \"Sent Items\"\r\n", {}, "LIST",
       "(\\HasNoChildren \\Sent) \"/\" \"Sent Items\""},
      {"NIL delimiter and an atom name", "* LIST () nil INBOX\r\n", {}, "LIST", "() NIL INBOX"},
      {"quoted escapes", "* LIST () \"\\\\\" \"a \\\"b\\\" \\\\c\"\r\n", {}, "LIST", "() \"\\\" \"a \"b\" \\c\""},
      {"literal name", "* LIST () \"/\" {5}\r\nDraft\r\n", {}, "LIST", "() \"/\" \"Draft\""},
      {"body literal", "* 1 FETCH (UID 7 BODY[] {5}\r\nhello)\r\n", 1, "FETCH", "(UID 7 BODY[] \"hello\")"},
      {"literal holding line ends", "* 1 FETCH (BODY[] {6}\r\na\r\nb\r\n FLAGS ())\r\n", 1, "FETCH",
       "(BODY[] \"a\r\nb\r\n\" FLAGS ())"},
      {"empty literal", "* 1 FETCH (BODY[] {0}\r\n)\r\n", 1, "FETCH", "(BODY[] \"\")"},
      {"non-synchronising literal form", "* 1 FETCH (BODY[] {2+}\r\nhi)\r\n", 1, "FETCH", "(BODY[] \"hi\")"},
      {"two literals in one answer", "* 2 FETCH (BODY[HEADER] {2}\r\nh:BODY[] {1}\r\nb)\r\n", 2, "FETCH",
       "(BODY[HEADER] \"h:\" BODY[] \"b\")"},
      {"section with a list and an origin",
       "* 1 FETCH (BODY[HEADER.FIELDS (SUBJECT)]<0> {3}\r\nabc FLAGS (\\Seen))\r\n", 1, "FETCH",
       "(BODY[HEADER.FIELDS (SUBJECT)]<0> \"abc\" FLAGS (\\Seen))"},
      {"nested body structure",
       "* 1 FETCH (BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1)(\"text\" \"html\" NIL NIL NIL "
       "\"7bit\" 1 1) \"alternative\"))\r\n",
       1, "FETCH",
       "(BODYSTRUCTURE ((\"text\" \"plain\" NIL NIL NIL \"7bit\" 1 1) (\"text\" \"html\" NIL NIL NIL \"7bit\" 1 1) "
       "\"alternative\"))"},
      {"extra spaces between tokens", "* SEARCH  1   2\r\n", {}, "SEARCH", "1 2"},
      {"bare LF line end", "* 4 EXISTS\n", 4, "EXISTS", ""},
  };
  for (const auto& r : rows) {
    auto got = parseResponse(r.wire);
    ASSERT_TRUE(got) << r.name << ": " << got.error().message;
    EXPECT_EQ(got->kind, Response::Kind::Untagged) << r.name;
    EXPECT_EQ(got->number, r.number) << r.name;
    EXPECT_EQ(got->name, r.dataName) << r.name;
    EXPECT_EQ(show(got->data), r.data) << r.name;
    // Untagged data carries a name and never a status.
    EXPECT_TRUE(got->status.empty()) << r.name;
  }
}

TEST(ImapResponse, StatusAnswersAndContinuations) {
  struct Row {
    const char* name;
    std::string wire;
    Response::Kind kind;
    std::string tag, status, codeName, codeArgs, text;
  };
  using K = Response::Kind;
  // The last rows fix three rules: a brace in free text is never a literal, an unreadable code
  // stays in the text, and "+" with or without a space gives empty text.
  const Row rows[] = {
      {"code with a number", "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", K::Untagged, "", "OK", "UIDVALIDITY",
       "3857529045", "UIDs valid"},
      {"code with a list", "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n", K::Untagged, "", "OK",
       "PERMANENTFLAGS", "(\\Deleted \\Seen \\*)", "Limited"},
      {"tagged with a bare code", "A3 OK [READ-ONLY] SELECT completed\r\n", K::Tagged, "A3", "OK", "READ-ONLY", "",
       "SELECT completed"},
      {"tagged refusal", "A1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n", K::Tagged, "A1", "NO",
       "AUTHENTICATIONFAILED", "", "Authentication failed."},
      {"lower-case status", "a1 bad what?\r\n", K::Tagged, "a1", "BAD", "", "", "what?"},
      {"tagged without text", "A9 OK\r\n", K::Tagged, "A9", "OK", "", "", ""},
      {"bye", "* BYE Server shutting down\r\n", K::Untagged, "", "BYE", "", "", "Server shutting down"},
      {"preauth with capabilities", "* PREAUTH [CAPABILITY IMAP4rev1 LITERAL+] hi\r\n", K::Untagged, "", "PREAUTH",
       "CAPABILITY", "IMAP4rev1 LITERAL+", "hi"},
      {"a brace in free text is no literal", "* OK hello {5}\r\n", K::Untagged, "", "OK", "", "", "hello {5}"},
      {"a code we cannot read stays in the text", "* OK [BADCHARSET (UTF-8] x\r\n", K::Untagged, "", "OK", "", "",
       "[BADCHARSET (UTF-8] x"},
      {"continuation with text", "+ Ready for literal data\r\n", K::Continuation, "", "", "", "",
       "Ready for literal data"},
      {"bare continuation", "+\r\n", K::Continuation, "", "", "", "", ""},
      {"empty SASL challenge", "+ \r\n", K::Continuation, "", "", "", "", ""},
  };
  for (const auto& r : rows) {
    auto got = parseResponse(r.wire);
    ASSERT_TRUE(got) << r.name << ": " << got.error().message;
    EXPECT_EQ(got->kind, r.kind) << r.name;
    EXPECT_EQ(got->tag, r.tag) << r.name;
    EXPECT_EQ(got->status, r.status) << r.name;
    EXPECT_EQ(got->codeName, r.codeName) << r.name;
    EXPECT_EQ(show(got->codeArgs), r.codeArgs) << r.name;
    EXPECT_EQ(got->text, r.text) << r.name;
  }
}

// nested(2), for example, is "* X (())" followed by CRLF.
std::string nested(int depth) {
  return "* X " + std::string(static_cast<size_t>(depth), '(') + std::string(static_cast<size_t>(depth), ')') +
         "\r\n";
}

// Each literal is exactly kMaxSmallLiteral, 65536 bytes. Fifteen use 983040 of the 1048576-byte
// text budget plus their short lines. A sixteenth would find less than 65536 left, so 17 fails.
std::string smallLiterals(int count) {
  std::string wire = "* X";
  for (int i = 0; i < count; ++i) wire += " {65536}\r\n" + std::string(65536, 'x');
  return wire + "\r\n";
}

TEST(ImapResponse, UnreadableAnswers) {
  // A literal first in a FETCH list fails under the small cap, because only the value after a body
  // item name gets the body cap. 52428802 is one byte over kMaxBodyLiteral.
  const std::pair<const char*, std::string> rows[] = {
      {"empty line", "\r\n"},
      {"quoted string without its end", "* LIST () \"/\" \"Sent\r\n"},
      {"list without its end", "* 1 FETCH (UID 1\r\n"},
      {"stray closing parenthesis", "* SEARCH 1)\r\n"},
      {"literal not at the end of the line", "* LIST () \"/\" {5} x\r\nDraft\r\n"},
      {"literal without a length", "* LIST () \"/\" {}\r\n"},
      {"literal with a bad length", "* LIST () \"/\" {5x}\r\nDraft\r\n"},
      {"literal length beyond 64 bits", "* LIST () \"/\" {99999999999999999999999}\r\n"},
      {"small literal over its cap", "* LIST () \"/\" {65537}\r\n" + std::string(65537, 'x') + "\r\n"},
      {"a literal first in a FETCH list is no body", "* 1 FETCH ({65537}\r\n" + std::string(65537, 'x') + ")\r\n"},
      {"body literal over its cap", "* 1 FETCH (BODY[] {52428802}\r\n"},
      {"small literals adding up past the answer cap", smallLiterals(17)},
      {"line over its cap", "* OK " + std::string(kMaxResponseText, 'a') + "\r\n"},
      {"nesting one level too deep", nested(kMaxDepth + 1)},
      {"answer ends inside a literal", "* 1 FETCH (BODY[] {10}\r\nabc"},
      {"answer ends inside a line", "* OK no line end"},
      {"tagged answer that is not OK, NO or BAD", "A1 MAYBE x\r\n"},
      {"tag alone", "A1\r\n"},
      {"message number out of range", "* 4294967296 EXISTS\r\n"},
      {"number without a name", "* 1\r\n"},
      {"control byte in an atom", "* CAPABILITY a\x01" "b\r\n"},
      {"NUL in a quoted string", std::string("* LIST () \"/\" \"a\0b\"\r\n", 21)},
      {"section without its end", "* 1 FETCH (BODY[HEADER {3}\r\nabc)\r\n"},
      {"FETCH data that is no list", "* 1 FETCH UID 3\r\n"},
      {"bytes after the answer", "* OK a\r\n* OK b\r\n"},
  };
  for (const auto& [name, wire] : rows) {
    auto got = parseResponse(wire);
    ASSERT_FALSE(got) << name;
    // Each failure must carry errcode::protocol, the code that tells the client to drop the
    // connection.
    EXPECT_EQ(got.error().code, errcode::protocol) << name << ": " << got.error().message;
  }
}

TEST(ImapResponse, CapsAdmitTheirLimits) {
  // Each cap admits its exact limit: kMaxDepth levels, fifteen full small literals, and a line of
  // exactly kMaxResponseText bytes ("* OK " plus kMaxResponseText − 5), since the line end is not
  // counted.
  EXPECT_TRUE(parseResponse(nested(kMaxDepth)));
  EXPECT_TRUE(parseResponse(smallLiterals(15)));
  EXPECT_TRUE(parseResponse("* OK " + std::string(kMaxResponseText - 5, 'a') + "\r\n"));
}

// Hands out a body literal without keeping a copy of the wire.
class BigLiteralFeed final : public Feed {
 public:
  // maxBytes is ignored here, and lines_.at throws if the parser asks for a third line.
  Result<std::string> line(size_t) override { return lines_.at(next_++); }
  Status literal(size_t n, std::string& out) override {
    out.append(n, 'x');
    return {};
  }

 private:
  // The first line announces exactly kMaxBodyLiteral bytes, and the ")" after the literal closes
  // the FETCH list.
  std::vector<std::string> lines_{"* 1 FETCH (UID 5 BODY[] {52428801}", ")"};
  size_t next_ = 0;
};

TEST(ImapResponse, BodyLiteralUpToItsCap) {
  BigLiteralFeed feed;
  auto r = readResponse(feed);
  ASSERT_TRUE(r) << r.error().message;
  // The items are UID, 5, BODY[] and its value, so index 3 holds the body.
  EXPECT_EQ(r->data.at(0).items.at(3).text.size(), kMaxBodyLiteral);
}

TEST(ImapResponse, ReadsAcrossAnySplitOfTheStream) {
  const std::string wire =
      "* 1 FETCH (UID 7 BODY[] {12}\r\nhello\r\nworld FLAGS (\\Seen))\r\n"
      "A1 OK done\r\n";
  testing::MemoryStream stream;
  // Serving one byte per call makes the reader assemble every line and the 12-byte literal, which
  // itself holds a CRLF, across many reads.
  for (char c : wire) stream.serve(std::string(1, c));
  net::LineReader reader(stream);
  StreamFeed feed(reader);
  auto fetch = readResponse(feed);
  ASSERT_TRUE(fetch) << fetch.error().message;
  EXPECT_EQ(show(fetch->data), "(UID 7 BODY[] \"hello\r\nworld\" FLAGS (\\Seen))");
  auto done = readResponse(feed);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->tag, "A1");
}

TEST(ImapResponse, StreamFailuresPassThroughAndLongLinesAreProtocolErrors) {
  testing::MemoryStream stream;
  stream.serve("* OK " + std::string(kMaxResponseText, 'a') + "\r\n");
  net::LineReader reader(stream);
  StreamFeed feed(reader);
  // The over-long line comes from net::LineReader as its own error, and StreamFeed turns it into a
  // protocol error.
  auto tooLong = readResponse(feed);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().code, errcode::protocol);

  testing::MemoryStream closed;
  closed.serve("* 1 FETCH (BODY[] {10}\r\nabc");
  net::LineReader closedReader(closed);
  StreamFeed closedFeed(closedReader);
  // A stream that ends inside a literal keeps its Closed stream failure instead of becoming a
  // protocol error, which is where StreamFeed differs from StringFeed.
  auto cut = readResponse(closedFeed);
  ASSERT_FALSE(cut);
  EXPECT_EQ(net::streamFailureOf(cut.error()), net::StreamFailure::Closed);
}

}  // namespace
}  // namespace bm::mail::imap
