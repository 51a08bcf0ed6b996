/*
 * Table tests for the two text checks a page must pass before the writer touches the disk. Slug
 * turns a user's name into the file-name part of a page, and LooksLikeHTML decides whether a text
 * starts like a document. Each row runs under SCOPED_TRACE with its label, so a failure names its
 * row.
 */
#include <gtest/gtest.h>

#include <string>

#include "htmlfile/writer.h"

namespace bm::htmlfile {
namespace {

struct SlugCase {
  const char* label;
  std::string name;
  std::string want;  // empty: fails with not_html
};

TEST(Slug, Table) {
  // Forty-seven letters leave room for one more byte before the 48-byte cap. a47 + " b" grows to
  // a47-b (49 bytes), is cut to a47 plus a dash, and is trimmed back to a47. a47 + "ß" grows to 49
  // bytes with "ss" and is cut to a47 + "s".
  const std::string a47(47, 'a');
  const SlugCase cases[] = {
      {"extension in any case is dropped", "Summer Sale!.HTML", "summer-sale"},
      {"accents removed", "Café Crème", "cafe-creme"},
      {"nothing kept", "!!!", "page"},
      {"only an extension", ".html", "page"},
      {"other extension", "report.pdf", ""},
      {".htm is not .html", "report.htm", ""},
      {"last extension decides", "site.tar.gz", ""},
      {"nine characters are no extension", "plan.version12", "plan-version12"},
      {"white space around, Unicode included", "\u00A0 Menu.html\u3000\n", "menu"},
      {"separator runs and ends", "--Hello,   World--", "hello-world"},
      {"ligatures and sharp s", "Æsir Œuvre Straße", "aesir-oeuvre-strasse"},
      {"capitals map after lower-casing", "ÀÉÎÕÜ ŸES GROẞE", "aeiou-yes-grosse"},
      {"slashed o and cedilla", "Smørrebrød Façade", "smorrebrod-facade"},
      {"no full-Unicode case mapping", "20\u212A Run", "20-run"},
      {"other scripts are separators", "日本語", "page"},
      {"invalid UTF-8 is a separator", "caf\xE9 bar", "caf-bar"},
      {"cut to 48", std::string(60, 'a'), std::string(48, 'a')},
      {"cut after a dash trims it", a47 + " b", a47},
      {"cut inside a transliteration", a47 + "ß", a47 + "s"},
      {"no dash at the start", "  ...web-site", "web-site"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto got = Slug(c.name);
    // An empty want marks a name whose extension is not html. The error's text joins the code and
    // the message.
    if (c.want.empty()) {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().text(), "not_html: only .html pages can be opened");
    } else {
      ASSERT_TRUE(got.has_value()) << got.error().text();
      EXPECT_EQ(*got, c.want);
    }
  }
}

// Only the listed tag prefixes count, and only after a BOM, white space and any number of closed
// comments. An unclosed comment fails even when HTML follows it. A NUL or invalid UTF-8 anywhere
// refuses the whole text, and the s suffix keeps the embedded NUL in its row.
TEST(LooksLikeHtml, Table) {
  using namespace std::string_literals;
  const struct {
    const char* label;
    std::string text;
    bool want;
  } cases[] = {
      {"BOM, blank lines, two comments, upper-case doctype",
       "\xEF\xBB\xBF\r\n\n  <!-- one -->\n\f<!-- two\n-->\t<!DOCTYPE HTML><html></html>", true},
      {"html", "<html lang=en>", true},
      {"head in capitals", "<HEAD>", true},
      {"body", "\n<body>", true},
      {"meta", "<meta charset=utf-8>", true},
      {"title", "<title>Menu</title>", true},
      {"no tag at all", "Summer sale, everything must go", false},
      {"some other tag first", "<div>hello</div>", false},
      {"comment never closes", "<!-- draft <html><body>", false},
      {"empty", "", false},
      {"NUL", "<html>\0</html>"s, false},
      {"invalid UTF-8", "<html>\xC3\x28</html>", false},
      {"overlong UTF-8", "<html>\xC0\xAF</html>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(LooksLikeHTML(c.text), c.want);
  }
}

}  // namespace
}  // namespace bm::htmlfile
