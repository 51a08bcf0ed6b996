// Hostile input: mutated seeds through every parser entry, and fixed inputs
// built to hit quadratic paths. Bounds are generous (this runs under
// AddressSanitizer on a shared machine); they exist to catch work that grows
// with the square of the input, not to measure speed.

#include <gtest/gtest.h>

#include <chrono>

#include "mail/address.h"
#include "mail/body.h"
#include "mail/charset.h"
#include "mail/fuzz_entries.h"
#include "mail/html_text.h"
#include "mail/message_builder.h"
#include "mail/mutate.h"
#include "mail/reader.h"

namespace bm::mail {
namespace {

using Seconds = std::chrono::duration<double>;

// Any name other than reader, address or words gets the HTML seeds.
std::vector<std::string> seedsFor(std::string_view entry) {
  using namespace testing;
  if (entry == "reader") {
    // An HTML part that refers to an inline image by Content-ID, placed in alternative beside a
    // koi8-r text part, inside mixed with an encoded-word attachment name. Each level has its own
    // boundary and transfer encoding.
    Entity related = multipart("related", {leaf("text/html", "<img src=cid:a@x>"),
                                           leaf("image/png", base64Lines("png")).header("Content-ID", "<a@x>")
                                               .header("Content-Transfer-Encoding", "base64")});
    Entity mixed = multipart("mixed", {multipart("alternative", {leaf("text/plain; charset=koi8-r", "\xF0"),
                                                                 related}, "inner"),
                                       leaf("application/pdf; name=\"=?utf-8?q?a?=.pdf\"", "%PDF")
                                           .header("Content-Transfer-Encoding", "quoted-printable")},
                                 "outer");
    return {message(mixed).str(), message(leaf("text/plain", "hi")).str(),
            "Subject: =?utf-8?q?x?=\r\nTo: a@b, \"c\" <d@e>\r\n\r\nbody"};
  }
  if (entry == "address") {
    return {"Ann <a@x.net>, \"B, c\" <b@y.net>", "G: a@x (c), <b@y>;", "=?utf-8?q?A?= <a@x>", "<a@b> <c@d>"};
  }
  if (entry == "words") return {"=?utf-8?q?caf=C3=A9?= =?iso-8859-1?b?6Q==?=", "=?x-y?q?z?= text"};
  return {"<html><head><title>t</title><style>x</style></head><body><p>a&amp;b</p><a href=\"http://x\">l</a>"
          "<ul><li>i</ul><table><tr><td>c</table><pre> p </pre><!-- c --><textarea>&lt;</textarea></body>",
          "<a href=x><a href=y>&#x80;&notin;</a></a><script>s</script>"};
}

TEST(Hostile, MutatedInputs) {
  // Fragments of the syntaxes these parsers read: line ends, the seeds' boundary markers,
  // encoded-word, HTML and address delimiters, and a multipart header. They are handed to the
  // Mutator along with the seeds.
  const std::vector<std::string> tokens = {"\r\n", "\r\n\r\n", "--b", "--outer", "--inner--", "<", ">", "&",
                                           "&#", "=?", "?=", "\"", "(", ")", "<a href=", "<script>",
                                           "Content-Type: multipart/mixed; boundary=b\r\n", ":", ";", ","};
  for (const auto& e : fuzz::entries()) {
    auto seeds = seedsFor(e.name);
    // The entry names differ in length, so each entry gets its own fixed seed.
    mutate::Mutator m(0x5EED0000 + e.name.size(), tokens);
    auto report = mutate::run(seeds, e.fuzzOne, m, 2000, Seconds(2));
    // More inputs than seeds shows that mutated inputs ran, not only the seeds.
    EXPECT_GT(report.inputs, seeds.size()) << e.name;
    // Any single input over one second fails, and the report names the input so it can be rerun.
    EXPECT_LT(report.slowest.count(), 1.0) << e.name << " slowest input: " << report.slowestInput;
  }
}

template <class F>
double timed(F&& f) {
  double t0 = mutate::threadCpuSeconds();
  f();
  return mutate::threadCpuSeconds() - t0;
}

TEST(Hostile, HtmlShapes) {
  std::string nestedLinks;
  // All 100,000 links are open at once before the first one closes.
  for (int i = 0; i < 100'000; ++i) nestedLinks += "<a href=\"http://x/\">t ";
  for (int i = 0; i < 100'000; ++i) nestedLinks += "</a>";
  std::string nestedCells;
  // Each cell tag adds a space that goes into the text of every open link.
  for (int i = 0; i < 100'000; ++i) nestedCells += "<a href=\"http://x\"><td>";
  for (int i = 0; i < 100'000; ++i) nestedCells += "</a>";
  // Each shape repeats or never closes a construct, so a loop that rescans earlier input would
  // show up as quadratic time.
  const std::pair<const char*, std::string> rows[] = {
      {"100,000 nested links", nestedLinks},
      {"100,000 nested links around spaces", nestedCells},
      {"1 MiB of <", std::string(1 << 20, '<')},
      {"1 MiB of &", std::string(1 << 20, '&')},
      {"1 MiB of &#", [] { std::string s; while (s.size() < (1 << 20)) s += "&#9"; return s; }()},
      {"one 10 MB text token", std::string(10'000'000, 'a')},
      {"unclosed attribute quote", "<p title=\"" + std::string(1 << 20, 'x')},
      {"unclosed comment", "<!--" + std::string(1 << 20, '-')},
      {"script never closed", "<script>" + [] { std::string s; while (s.size() < (1 << 20)) s += "</scrip"; return s; }()},
  };
  for (const auto& [name, html] : rows) {
    // The empty plain text makes snippetOf run htmlToText on the HTML.
    double t = timed([&] { (void)snippetOf("", html); });
    EXPECT_LT(t, 5.0) << name;
  }
  // The nested links still say where they point.
  EXPECT_NE(htmlToText(nestedLinks).find("t  (http://x/)"), std::string::npos);
}

TEST(Hostile, MimeShapes) {
  using namespace testing;
  // 50,000 sibling leaves under a single boundary.
  std::string manyParts = "Content-Type: multipart/mixed; boundary=b\r\n\r\n";
  for (int i = 0; i < 50'000; ++i) manyParts += "--b\r\nContent-Type: application/x-a\r\n\r\nx\r\n";
  manyParts += "--b--\r\n";
  std::string deep = "";
  // Each level opens a multipart with its own boundary, n0, n1 and so on, whose first part header
  // is the next level, so the text part sits 50,000 multiparts deep.
  for (int i = 0; i < 50'000; ++i) {
    std::string b = "n" + std::to_string(i);
    deep += "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n";
  }
  deep += "Content-Type: text/plain\r\n\r\nbottom";
  // Closing delimiters, innermost first.
  for (int i = 50'000 - 1; i >= 0; --i) deep += "\r\n--n" + std::to_string(i) + "--";
  // About 512 KiB of encoded-word openers with no closing "?=".
  std::string words;
  while (words.size() < (1 << 19)) words += "=?a?q?x";
  const std::pair<const char*, std::string> rows[] = {
      {"50,000 MIME parts", manyParts},
      {"50,000-deep nesting", deep},
      {"1 MiB of boundary lines", "Content-Type: multipart/mixed; boundary=b\r\n\r\n" + [] {
         std::string s; while (s.size() < (1 << 20)) s += "--b\r\n"; return s; }()},
      {"1 MiB of near-boundaries", "Content-Type: multipart/mixed; boundary=bb\r\n\r\n" + [] {
         std::string s; while (s.size() < (1 << 20)) s += "\n--bx"; return s; }()},
      {"words that never close", "Subject: " + words + "\r\n\r\n"},
  };
  for (const auto& [name, raw] : rows) {
    double t = timed([&] {
      auto parsed = parseMessage(raw);
      ASSERT_TRUE(parsed) << name;
      (void)body(*parsed, "inbox", 1);
      (void)decodeWords(parsed->header.get("Subject"));
    });
    EXPECT_LT(t, 5.0) << name;
  }
  auto many = parseMessage(manyParts);
  ASSERT_TRUE(many);
  // Every one of the 50,000 parts is listed.
  EXPECT_EQ(many->parts.size(), 50'000u);
  auto nestedMsg = parseMessage(deep);
  ASSERT_TRUE(nestedMsg);
  ASSERT_EQ(nestedMsg->parts.size(), 1u);  // the multipart at depth 20, as a leaf
  EXPECT_EQ(nestedMsg->parts[0].info.type, "multipart/mixed");
}

TEST(Hostile, AddressShapes) {
  // Each value is 1 MiB of an unclosed construct or a repeated separator, fed to both addressList
  // and msgIDs.
  const std::pair<const char*, std::string> rows[] = {
      {"deep comments", std::string(1 << 20, '(')},
      {"unclosed quote", "\"" + std::string(1 << 20, 'a')},
      {"many separators", std::string(1 << 20, ',')},
      {"many brackets", std::string(1 << 20, '<')},
      {"many ids", [] { std::string s; while (s.size() < (1 << 20)) s += "<a"; return s; }()},
  };
  for (const auto& [name, value] : rows) {
    double t = timed([&] {
      (void)addressList(value);
      (void)msgIDs(value);
    });
    EXPECT_LT(t, 5.0) << name;
  }
}

}  // namespace
}  // namespace bm::mail
