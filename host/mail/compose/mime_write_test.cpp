/*
 * Tests the MIME writers against literal expected output: quoted-printable and Base64 bodies, RFC
 * 2047 encoded words, media-type parameters and header folding, along with randomToken and
 * decodeBase64. Two helpers shape inputs and outputs: repeat builds long runs and linesOf cuts
 * output at CRLF so each line's length can be checked against a limit. Most tests are tables of
 * input and wanted output run in a loop, with the input or wanted text streamed into the
 * expectation so a failing row names itself.
 */
#include "mail/compose/mime_write.h"

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "mail/charset.h"
#include "mail/compose/decode_base64.h"
#include "mail/compose/random_token.h"

namespace bm::mail {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Splits at each CRLF and always adds the text after the last one, so output ending in CRLF yields
// a trailing empty string and an empty input yields a single empty line.
std::vector<std::string> linesOf(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop header both finds the next CRLF and moves start past its two bytes.
  for (size_t at; (at = s.find("\r\n", start)) != std::string_view::npos; start = at + 2)
    out.emplace_back(s.substr(start, at - start));
  out.emplace_back(s.substr(start));
  return out;
}

TEST(MimeWrite, QuotedPrintable) {
  const std::string x74 = repeat("x", 74), x75 = repeat("x", 75);
  // Soft-break rows: 75 characters plus the "=" make exactly 76, so a 76th x moves to the next
  // line; 74 characters plus two 3-character escapes would reach 80, so the break comes before the
  // first escape; a space before a line break must become "=20", which after 74 characters would
  // make 77, so a soft break comes first; after 75 characters a mid-line space moves to the next
  // line unencoded.
  const std::pair<std::string, std::string> rows[] = {
      {"plain text", "plain text"},
      {"a=b", "a=3Db"},
      {"caf\xC3\xA9", "caf=C3=A9"},
      {"end \nnext\t", "end=20\r\nnext=09"},  // white space before a break or the end
      {"in the middle stays", "in the middle stays"},
      {"a\r\nb\nc\n", "a\r\nb\r\nc\r\n"},
      {"lone\rcr \x01\x7F", "lone=0Dcr =01=7F"},
      {x75, x75},
      {x75 + "x", x75 + "=\r\nx"},
      {x74 + "\xC3\xA9", x74 + "=\r\n=C3=A9"},  // an escape is never cut
      {x74 + " \n", x74 + "=\r\n=20\r\n"},
      {x75 + " y", x75 + "=\r\n y"},
  };
  for (const auto& [in, want] : rows) {
    std::string got = quotedPrintable(in);
    EXPECT_EQ(got, want) << in;
    // Every output line, soft-broken or not, must stay within 76 characters.
    for (const auto& line : linesOf(got)) EXPECT_LE(line.size(), 76u) << in;
  }
}

TEST(MimeWrite, Base64LinesOf76) {
  EXPECT_EQ(base64Lines(""), "");
  // 57 bytes are 19 three-byte groups, exactly 76 characters, so they fill one line with no CRLF;
  // a 58th byte opens a second line holding one padded group.
  EXPECT_EQ(base64Lines(repeat("a", 57)), repeat("YWFh", 19));
  EXPECT_EQ(base64Lines(repeat("a", 58)), repeat("YWFh", 19) + "\r\nYQ==");
  auto lines = linesOf(base64Lines(repeat("\xFF", 1000)));
  // The loop stops before the last line, which may be shorter; every earlier line must be full.
  for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 76u);
}

// Each word at most 75 characters, cut only between characters: the words
// read back as the text, and each word alone is whole UTF-8.
TEST(MimeWrite, EncodedWordsSplitBetweenCharacters) {
  // Rows mix multi-byte sequences of different lengths, an empty text, and ASCII punctuation that
  // Q encoding must escape.
  const std::string rows[] = {"Caf\xC3\xA9", repeat("\xC3\xA9", 40), repeat("a\xE2\x82\xAC", 30),
                              repeat("\xF0\x9F\x98\x80 ", 25), "", "Ann O'Brien, Ltd. \xE2\x80\x94 \"quoted\""};
  for (const auto& text : rows) {
    for (bool b : {false, true}) {
      auto words = b ? bWords(text) : qWords(text);
      std::string joined;
      for (const auto& w : words) {
        EXPECT_LE(w.size(), 75u) << w;
        EXPECT_TRUE(isValidUtf8(decodeWords(w))) << w;
        // Words are joined with single spaces as they would sit in a header; the expectation below
        // requires decodeWords to read the joined words back as the original text.
        joined += (joined.empty() ? "" : " ") + w;
      }
      EXPECT_EQ(decodeWords(joined), text) << joined;
    }
  }
  EXPECT_EQ(qWords("Caf\xC3\xA9 au lait"), std::vector<std::string>{"=?utf-8?q?Caf=C3=A9_au_lait?="});
  // Q encoding escapes "=", "?", "_" and "." because only letters, digits and !*+-/ are kept; the
  // frame "=?utf-8?q?" plus "?=" takes 12 of the 75 characters.
  EXPECT_EQ(qWords("a=b?c_d.e"), std::vector<std::string>{"=?utf-8?q?a=3Db=3Fc=5Fd=2Ee?="});
  EXPECT_EQ(bWords("Zo\xC3\xAB"), std::vector<std::string>{"=?utf-8?b?Wm/Dqw==?="});
  // 75 minus the 12-character frame leaves 63: ten two-byte characters written as two =XX escapes
  // each take 60, an eleventh would need 66, so eleven need two words.
  EXPECT_EQ(qWords(repeat("\xC3\xA9", 11)).size(), 2u);  // 10 escapes fill a word
}

// Writes one folded field into a fresh string so a test can compare the whole field text.
std::string field(std::string_view name, const Pieces& value) {
  std::string out;
  writeField(out, name, value);
  return out;
}

TEST(MimeWrite, MediaTypeParameters) {
  struct Row {
    std::string head;
    std::vector<Param> params;
    std::string want;
  };
  const std::string e30 = repeat("\xC3\xA9", 30);
  // Rows show names sorted (boundary before type), "text/html" quoted because "/" is not a token
  // character, quotes and backslashes escaped, an empty value quoted, non-ASCII percent-encoded
  // after utf-8'', and an asEncodedWords value written as a plain token when it is one. In the
  // last row " filename*0*=utf-8''" is 20 characters, so 9 encoded characters (54) and ";" reach
  // 75 while a tenth would pass 78; later lines fit 10 (13 + 60 + 1 = 74).
  const Row rows[] = {
      {"text/plain", {{"charset", "utf-8"}}, "Content-Type: text/plain; charset=utf-8\r\n"},
      {"multipart/related",
       {{"type", "text/html"}, {"boundary", "bm-x"}},
       "Content-Type: multipart/related; boundary=bm-x; type=\"text/html\"\r\n"},
      {"attachment", {{"filename", "a \"b\" \\c.pdf"}},
       "Content-Type: attachment; filename=\"a \\\"b\\\" \\\\c.pdf\"\r\n"},
      {"attachment", {{"filename", ""}}, "Content-Type: attachment; filename=\"\"\r\n"},
      {"attachment", {{"filename", "\xC3\xA9t\xC3\xA9 1.pdf"}},
       "Content-Type: attachment; filename*=utf-8''%C3%A9t%C3%A9%201.pdf\r\n"},
      {"application/pdf", {{"name", "Offre \xC3\xA9t\xC3\xA9.pdf", true}},
       "Content-Type: application/pdf; name=\"=?utf-8?q?Offre_=C3=A9t=C3=A9=2Epdf?=\"\r\n"},
      {"application/pdf", {{"name", "plain.pdf", true}}, "Content-Type: application/pdf; name=plain.pdf\r\n"},
      {"attachment", {{"filename", e30 + ".pdf"}},
       "Content-Type: attachment;\r\n filename*0*=utf-8''" + repeat("%C3%A9", 9) + ";\r\n filename*1*=" +
           repeat("%C3%A9", 10) + ";\r\n filename*2*=" + repeat("%C3%A9", 10) + ";\r\n filename*3*=%C3%A9.pdf\r\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(field("Content-Type", mediaValue(r.head, r.params)), r.want) << r.want;
}

// A 1004-character ASCII value is far over kLongestRun, so it must be split into plain "name*N="
// continuations; the loop skips the first line, drops the empty string after the final CRLF, and
// strips each prefix and trailing ";" to rebuild the value.
TEST(MimeWrite, LongAsciiParameterBecomesContinuations) {
  std::string name = repeat("a", 1000) + ".pdf";
  std::string out = field("Content-Disposition", mediaValue("attachment", {{"filename", name}}));
  auto lines = linesOf(out);
  lines.pop_back();
  std::string back;
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_LE(lines[i].size(), kFoldWidth) << lines[i];
    std::string piece = lines[i].substr(lines[i].find('=') + 1);
    if (piece.ends_with(";")) piece.pop_back();
    back += piece;
  }
  EXPECT_EQ(lines[0], "Content-Disposition: attachment;");
  EXPECT_TRUE(lines[1].starts_with(" filename*0=aaa"));
  EXPECT_EQ(back, name);
}

TEST(MimeWrite, FoldsBetweenGroupsAndKeepsGroupsWhole) {
  // Builds one group: only the first piece starts the group and carries the separator; the rest
  // join it with a plain space.
  auto group = [](std::vector<std::string> parts, char before) {
    Pieces v;
    for (size_t i = 0; i < parts.size(); ++i) v.push_back({parts[i], i == 0 ? before : '\0', i == 0});
    return v;
  };
  Pieces v = group({"\"First\"", "<first@shop.net>"}, 0);
  for (auto& p : group({"\"Second Person\"", "<second.person@shop.net>"}, ',')) v.push_back(p);
  // With the leading space, 70 characters, " <x@y>" and the comma, the third address is exactly 78
  // wide; the fourth reaches 83, so its group is broken between its pieces.
  for (auto& p : group({repeat("n", 70), "<x@y>"}, ',')) v.push_back(p);
  for (auto& p : group({repeat("m", 75), "<x@y>"}, ',')) v.push_back(p);
  // The third address fits a line of its own exactly; the fourth does not
  // and breaks inside.
  EXPECT_EQ(field("To", v),
            "To: \"First\" <first@shop.net>, \"Second Person\" <second.person@shop.net>,\r\n " + repeat("n", 70) +
                " <x@y>,\r\n " + repeat("m", 75) + "\r\n <x@y>\r\n");
  // A run longer than the width stays whole on its own line.
  EXPECT_EQ(field("References", Pieces{{"<a@b>"}, {repeat("r", 90)}, {"<c@d>"}}),
            "References: <a@b>\r\n " + repeat("r", 90) + "\r\n <c@d>\r\n");
  // Spaces of unstructured text are all kept.
  EXPECT_EQ(field("Subject", wordsOf("a  b ")), "Subject: a  b \r\n");
}

// Copies the first out.size() bytes of its string and always succeeds, so each row must hold at
// least as many bytes as randomToken asks for.
struct FixedBytes final : RandomSource {
  std::string bytes;
  Status fill(std::span<uint8_t> out) override {
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(bytes[i]);
    return {};
  }
};

TEST(MimeWrite, RandomTokenIsLowerCaseBase32WithoutPadding) {
  // Besides short word prefixes, the rows use the header's 10-, 12- and 15-byte sizes; 12 bytes of
  // 0xFF are 96 bits, 19 full characters plus one bit padded with four zeros, which is index 16,
  // "q".
  const std::pair<std::string, std::string> rows[] = {
      {"f", "my"}, {"fo", "mzxq"}, {"foo", "mzxw6"}, {"foob", "mzxw6yq"}, {"fooba", "mzxw6ytb"},
      {"foobar", "mzxw6ytboi"}, {std::string(10, '\0'), repeat("a", 16)}, {std::string(12, '\xFF'), repeat("7", 19) + "q"},
      {std::string(15, '\x01'), "aeaqcaibaeaqcaibaeaqcaib"},
  };
  for (const auto& [bytes, want] : rows) {
    FixedBytes r;
    r.bytes = bytes;
    EXPECT_EQ(randomToken(bytes.size(), r).value(), want);
  }
}

TEST(MimeWrite, DecodeBase64) {
  const std::pair<std::string, std::optional<std::string>> rows[] = {
      {"aGVsbG8=", "hello"},
      {"aGVsbG8", "hello"},                                  // no padding
      {"aGVs\r\n bG8\t=", "hello"},                          // white space anywhere
      {"data:text/plain;base64,aGVsbG8=", "hello"},          // data-URL prefix
      {"data:,aGk", "hi"},
      {"-_8", "\xFB\xFF"},                                   // URL-safe alphabet
      {"+/8=", "\xFB\xFF"},                                  // standard alphabet
      {"", ""},
      {"====", ""},
      {"data", std::string("\x75\xAB\x5A", 3)},              // too short to be a prefix
      {"data:", std::nullopt},                               // no comma: ":" is stray
      {"aGVs*G8=", std::nullopt},                            // stray character
      {"aGV=sbG8", std::nullopt},                            // padding inside
      {"+-AA", std::nullopt},                                // alphabets mixed
      {"aGVsb", std::nullopt},                               // a lone sixth character
  };
  // decodeBase64 returns an optional, so a row expecting nullopt fails if decoding succeeds and a
  // row expecting bytes fails on any other bytes or on failure.
  for (const auto& [in, want] : rows) EXPECT_EQ(decodeBase64(in), want) << in;
}

}  // namespace
}  // namespace bm::mail
