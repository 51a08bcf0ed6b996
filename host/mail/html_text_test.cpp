/*
 * Table-driven tests of htmlToText by topic (block layout, links, hidden and raw-text elements,
 * comments and markup, character references), plus a direct tokenizer check of start-tag names and
 * attributes, and snippetOf's choice of source.
 */
#include "mail/html_text.h"

#include <gtest/gtest.h>

#include "mail/html_tokens.h"

namespace bm::mail {
namespace {

struct Case {
  const char* name;
  std::string html;
  std::string want;
};

// On failure, each case reports its name and its input.
template <size_t N>
void run(const Case (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(htmlToText(c.html), c.want) << c.name << ": " << c.html;
}

TEST(HtmlToText, Blocks) {
  // In the table, each cell adds a space before its text and each row end adds a line feed, giving
  // " a b\n c". finish() trims only the whole, so the second row keeps its leading space. </br>
  // adds a line feed just as <br> does. The extra line feeds from <BR><br> between paragraphs are
  // squeezed back to two. For tags only, the br's line feed reaches the output and finish() trims
  // it away.
  const Case cases[] = {
      {"paragraph then heading", "<p>One</p><h1>Two</h1>", "One\n\nTwo"},
      {"list items", "<ul><li>a</li><li>b</li><li>c</li></ul>", "\xE2\x80\xA2 a\n\xE2\x80\xA2 b\n\xE2\x80\xA2 c"},
      {"table rows and cells", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\n c"},
      {"line breaks", "a<br>b<br/>c</br>d", "a\nb\nc\nd"},
      {"blank-line runs squeezed", "<P>a</P><BR><br><p>b", "a\n\nb"},
      {"divs", "<div>a</div><div>b</div>", "a\nb"},
      {"spaces collapse across tags", "a  <b> b </b>  c\n\td", "a b c d"},
      {"no-break space", "a&nbsp;b\xC2\xA0" "c", "a b c"},
      {"trailing spaces of lines", "<pre>a  \t\nb</pre>", "a\nb"},
      {"pre keeps spaces and breaks", "x<pre>a\r\n  b</pre>y", "x\na\n  b\ny"},
      {"empty", "", ""},
      {"white space only", " \n\t ", ""},
      {"tags only", "<p><br></p>", ""},
  };
  run(cases);
}

TEST(HtmlToText, Links) {
  const Case cases[] = {
      {"text is the address", R"(<a href="http://x.net/">http://x.net/</a>)", "http://x.net/"},
      {"other text", R"(<a href=" http://x.net/ ">the site</a>)", "the site (http://x.net/)"},
      {"mailto shown without prefix", R"(<a href="mailto:a@x.net">write</a>)", "write (a@x.net)"},
      {"mailto text is the address", R"(<a href="mailto:a@x.net">a@x.net</a>)", "a@x.net"},
      {"upper-case scheme", R"(<a href="HTTP://X">t</a>)", "t (HTTP://X)"},
      {"not a web address", R"(<a href="ftp://x">t</a> <a href="#top">u</a>)", "t u"},
      {"empty text", R"(<a href="http://x"><img src=a></a>z)", "z"},
      {"text padded with spaces", R"(<a href="http://x"> http://x </a>)", "http://x"},
      {"last href wins", R"(<a href="http://one" href="http://two">t</a>)", "t (http://two)"},
      {"nested: outer text holds the inner address",
       R"(<a href="http://o">out <a href="http://i">in</a></a>)", "out in (http://i) (http://o)"},
      {"nested: inner text equals outer address",
       R"(<a href="http://o"><a href="http://i">http://o</a></a>)", "http://o (http://i) (http://o)"},
      {"self-closing link", R"(<a href="http://x"/>t)", "t"},
      {"end tag with no link open", "a</a>b", "ab"},
      {"list item text goes into the link", R"(<a href="http://x"><li>t</a>)", "\xE2\x80\xA2 t (http://x)"},
      {"unclosed link at the end", R"(<a href="http://x">t)", "t"},
      {"entity in the address stays literal before =", R"(<a href="http://x?a&copy=2">t</a>)",
       "t (http://x?a&copy=2)"},
  };
  run(cases);
}

TEST(HtmlToText, HiddenAndRawText) {
  // textarea, xmp and plaintext are not in groupOf's table, so the text the tokenizer gives for
  // them is shown. The hidden tags raise skip_ unless self-closing, and a stray end tag leaves it
  // at zero. Inside script, "<pre>" is text, so pre_ stays zero and the later spaces collapse. An
  // unclosed script hides everything after it.
  const Case cases[] = {
      {"head, title, style, script",
       "<head><title>T</title><style>p{}</style></head><script>s()</script><noscript>n</noscript>B", "B"},
      {"template", "<template>x</template>y", "y"},
      {"a tag inside script stays text and is hidden", "<script><p>x</p></script>y", "y"},
      {"a tag inside textarea is visible text", "<textarea><p>x</p> &amp;</textarea>", "<p>x</p> &"},
      {"title decodes references but is hidden", "<title>&lt;p&gt;</title>c", "c"},
      {"self-closing script hides nothing", "<script/>visible", "visible"},
      {"self-closing style swallows nothing", "<style/>a<p>b", "a\n\nb"},
      {"end tag in other case with space", "<SCRIPT>x</ScRiPt >y", "y"},
      {"a longer name does not close", "<script>a</scriptx>b</script>c", "c"},
      {"xmp is raw", "<xmp><b>x</b></xmp>", "<b>x</b>"},
      {"plaintext to the end", "a<plaintext><p>b</p>", "a<p>b</p>"},
      {"script never closed", "a<script>b", "a"},
      {"pre inside hidden", "<head><pre>x</pre></head>y", "y"},
      {"pre inside script is text", "<script><pre></script>a  b", "a b"},
      {"stray end of hidden", "</style>a", "a"},
  };
  run(cases);
}

TEST(HtmlToText, CommentsAndMarkup) {
  // An unterminated comment or a tag cut off by the end of input drops the rest, while a "<" that
  // begins no tag stays as text.
  const Case cases[] = {
      {"comment", "a<!-- b -->c", "ac"},
      {"abrupt comment", "a<!-->b", "ab"},
      {"abrupt comment with dash", "a<!--->b", "ab"},
      {"comment closed by --!>", "a<!--b--!>c", "ac"},
      {"comment with dashes inside", "a<!-- -- - --->c", "ac"},
      {"unterminated comment", "a<!-- b <p>c", "a"},
      {"doctype", "<!DOCTYPE html>a", "a"},
      {"processing instruction", "a<?php x ?>b", "ab"},
      {"bogus end tag", "a</ b>c", "ac"},
      {"empty end tag", "a</>b", "ab"},
      {"lone less-than", "a < b <3", "a < b <3"},
      {"less-than at the end", "a<", "a<"},
      {"end-tag opener at the end", "a</", "a</"},
      {"tag cut off at the end", "a<p class=x", "a"},
      {"unclosed attribute quote", "a<p title=\"b>c", "a"},
      {"cdata is a bogus comment", "a<![CDATA[x]]>b", "ab"},
  };
  run(cases);
}

TEST(HtmlToText, CharacterReferences) {
  // Numeric references that are zero, surrogates or past U+10FFFF become U+FFFD. Those from 128 to
  // 159 map through Windows-1252 unless that slot is undefined.
  const Case cases[] = {
      {"named with semicolon", "&amp;&lt;&eacute;&NotNestedGreaterGreater;", "&<\xC3\xA9\xE2\xAA\xA2\xCC\xB8"},
      {"legacy name without semicolon", "&amp &copy2024", "& \xC2\xA9" "2024"},
      {"longest legacy prefix", "&notit;", "\xC2\xAC" "it;"},
      {"unknown name", "&bogus; &", "&bogus; &"},
      {"name needs its semicolon", "&hellip", "&hellip"},
      {"decimal and hex", "&#65;&#x42;&#X43;&#68", "ABCD"},
      {"zero", "&#0;", "\xEF\xBF\xBD"},
      {"surrogate", "&#xD800;", "\xEF\xBF\xBD"},
      {"above the last code point", "&#x110000;&#99999999999999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"C1 through Windows-1252", "&#128;&#x93;&#x9F;", "\xE2\x82\xAC\xE2\x80\x9C\xC5\xB8"},
      {"C1 byte Windows-1252 leaves undefined", "&#x81;", "\xC2\x81"},
      {"no digits", "&#; &#x;", "&#; &#x;"},
  };
  run(cases);
}

TEST(Tokenizer, AttributesAndNames) {
  // Records only start tags, as the name followed by " attr=value" for each attribute and " /"
  // when self-closing.
  struct Sink : html::TokenSink {
    std::vector<std::string> seen;
    void token(const html::Token& t) override {
      if (t.kind != html::Token::Kind::StartTag) return;
      std::string s(t.name);
      for (const auto& a : t.attrs) s += " " + a.name + "=" + a.value;
      if (t.selfClosing) s += " /";
      seen.push_back(s);
    }
  };
  // Names come out lower-case, a valueless attribute has an empty value, and a stray slash among
  // the attributes does not make the tag self-closing.
  const Case cases[] = {
      {"case and quotes", R"(<DIV ID="a" Class='b c' data-x=y&amp;z>)", "div id=a class=b c data-x=y&z"},
      {"no value and self-closing", "<br clear/>", "br clear= /"},
      {"slash inside the attributes", "<a / href=x>", "a href=x"},
      {"attribute named =", "<p =x>", "p =x="},
      {"entity prefix before =", "<a href=\"?x=1&not=2&not;\">", "a href=?x=1&not=2\xC2\xAC"},
      {"value with spaces around =", "<img src = \"a\" >", "img src=a"},
  };
  for (const auto& c : cases) {
    Sink s;
    html::tokenize(c.html, s);
    ASSERT_EQ(s.seen.size(), 1u) << c.name;
    EXPECT_EQ(s.seen[0], c.want) << c.name;
  }
}

TEST(SnippetOf, Table) {
  const Case cases[] = {
      {"plain text wins", "<p>html</p>", "Hello\n\n  there  "},
      {"quoted lines skipped", "", "Hi\n> old\n  > older\nthere"},
      {"all quoted: the collapsed quotation", "", "> a\n>  b"},
      {"empty text uses the HTML", "<p>From <b>HTML</b></p>", " \n "},
      {"nothing at all", "", ""},
  };
  const std::string want[] = {"Hello there", "Hi there", "> a > b", "From HTML", ""};
  // want[i] matches cases[i]. The call passes the field named want as the plain text and html as
  // the HTML.
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(snippetOf(cases[i].want, cases[i].html), want[i]) << cases[i].name;
  }
  // Once the line feed becomes a space, this is 171 characters, over the 160 limit.
  std::string longText = std::string(150, 'x') + "\n" + std::string(20, 'y');
  EXPECT_EQ(snippetOf(longText, ""), std::string(150, 'x') + "\xE2\x80\xA6");
}

}  // namespace
}  // namespace bm::mail
