/*
 * Table tests for the content decoders: charset handling in decodeText, transfer decoding, chunked
 * Base64 decoding, file-name cleaning and default names. Each row carries a label or its input so
 * a failing expectation names it.
 */
#include "mail/decode.h"

#include <gtest/gtest.h>

namespace bm::mail {
namespace {

TEST(DecodeText, Charsets) {
  struct Row {
    const char* name;
    std::string encoding, content;
    const char* charset;  // nullptr: no charset parameter
    std::string want;
  };
  // An unknown charset acts like none: invalid bytes go through Windows-1252 and valid UTF-8
  // stays. An undefined Windows-1252 byte still becomes a two-byte character, not a replacement,
  // while a known charset that cannot read a byte gives one U+FFFD per byte.
  const Row rows[] = {
      {"ISO-8859-1 declared", "", "caf\xE9", "ISO-8859-1", "caf\xC3\xA9"},
      {"Latin-1 undeclared", "", "caf\xE9", nullptr, "caf\xC3\xA9"},
      {"UTF-8 undeclared stays", "", "caf\xC3\xA9", nullptr, "caf\xC3\xA9"},
      {"windows-1252", "", "\x93hi\x94 \x80", "windows-1252", "\xE2\x80\x9Chi\xE2\x80\x9D \xE2\x82\xAC"},
      {"KOI8-R", "", "\xF0\xD2\xC9\xD7\xC5\xD4", "koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
      {"Shift_JIS", "", "\x93\xFA\x96\x7B", "Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"},
      {"GB2312", "", "\xD6\xD0\xCE\xC4", "gb2312", "\xE4\xB8\xAD\xE6\x96\x87"},
      {"unknown name with invalid bytes", "", "caf\xE9", "x-made-up", "caf\xC3\xA9"},
      {"unknown name with UTF-8", "", "caf\xC3\xA9", "x-made-up", "caf\xC3\xA9"},
      {"invalid UTF-8 declared as UTF-8", "", "caf\xE9!", "utf-8", "caf\xEF\xBF\xBD!"},
      {"undefined Windows-1252 byte", "", "a\x81" "b", nullptr, "a\xC2\x81" "b"},
      {"bytes the declared charset lacks", "", "a\x81\xFF" "b", "shift_jis", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
      {"CRLF becomes LF", "", "a\r\nb\rc", "us-ascii", "a\nb\rc"},
      {"quoted-printable soft breaks", "quoted-printable", "caf=E9 au=\r\n lait=\r\n", "iso-8859-1",
       "caf\xC3\xA9 au lait"},
      {"base64 then charset", "BASE64", "Y2Fm6Q==", "latin1", "caf\xC3\xA9"},
  };
  for (const auto& r : rows) {
    // cs keeps the charset in a std::string whose address can be passed; rows with nullptr
    // exercise the undeclared path.
    std::string cs = r.charset ? r.charset : "";
    EXPECT_EQ(decodeText(r.encoding, r.content, r.charset ? &cs : nullptr), r.want) << r.name;
  }
}

TEST(TransferDecode, Table) {
  struct Row {
    const char* encoding;
    std::string content, want;
  };
  // " Base64 " shows the name is trimmed and case-folded; "*", spaces and CRLF are skipped as
  // outside the alphabet; "=aGVs" stops before any data; under 7bit or an unknown name "=3D"
  // passes untouched.
  const Row rows[] = {
      {"base64", "aGVs bG8g\r\nd29y*bGQ=", "hello world"},
      {" Base64 ", "aGVsbG8=junk=", "hello"},
      {"base64", "aGVsbG8", "hello"},  // no padding: the last group still counts
      {"base64", "=aGVs", ""},
      {"quoted-printable", "a=3Db=\r\nc=\nd", "a=bcd"},
      {"7bit", "as=3Dis", "as=3Dis"},
      {"x-unknown", "as is", "as is"},
      {"", "raw\r\n", "raw\r\n"},
  };
  for (const auto& r : rows) EXPECT_EQ(transferDecode(r.encoding, r.content), r.want) << r.content;
}

TEST(TransferDecoder, SlicesDecodeLikeTheWhole) {
  std::string content = "aGVsbG8gd29ybGQsIGhlbGxvIGFnYWlu\r\n";
  // Every cut from 0 to the full length, including cuts inside a four-character group and inside
  // the CRLF, must give the same bytes, so bits_ and have_ have to carry across step calls.
  for (size_t cut = 0; cut <= content.size(); ++cut) {
    TransferDecoder d("base64");
    std::string out;
    d.step(content.substr(0, cut), out);
    d.step(content.substr(cut), out);
    d.finish(out);
    EXPECT_EQ(out, "hello world, hello again") << cut;
  }
}

TEST(SanitizeFilename, Table) {
  // "dir/" becomes empty since nothing follows the last slash; the tab, CR, LF and DEL are removed
  // before the spaces are trimmed.
  const std::pair<std::string, std::string> rows[] = {
      {"C:\\Users\\ann\\report.pdf", "report.pdf"},
      {"/etc/passwd", "passwd"},
      {"../../x.txt", "x.txt"},
      {" a\tb\r\n\x7F.txt ", "ab.txt"},
      {"dir/", ""},
      {"caf\xC3\xA9.txt", "caf\xC3\xA9.txt"},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(sanitizeFilename(in), want) << in;
}

TEST(DefaultName, Table) {
  const std::pair<const char*, const char*> rows[] = {
      {"message/rfc822", "message.eml"}, {"text/calendar", "invite.ics"},
      {"image/png", "image.png"},        {"image/jpeg", "image.jpg"},
      {"image/gif", "image.gif"},        {"image/webp", "image.webp"},
      {"image/tiff", "image"},           {"application/pdf", "attachment.pdf"},
      {"text/plain", "attachment.txt"},  {"text/html", "attachment.html"},
      {"text/csv", "attachment.csv"},    {"application/zip", "attachment"},
  };
  for (const auto& [type, want] : rows) EXPECT_EQ(defaultName(type), want) << type;
}

}  // namespace
}  // namespace bm::mail
