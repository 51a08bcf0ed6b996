#include "checker/page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bm::checker {
namespace {

using Strings = std::vector<std::string>;

// Builds the long inputs as s joined n times. The whole size is reserved first, so even the
// 65536-fold strings of the hostile test are allocated once.
std::string repeat(std::string_view s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

struct YearCase {
  std::string html;
  int year;
  int want;
};

TEST(PageCopyright, Table) {
  const YearCase cases[] = {
      {"<footer>\u00A9 2019\u20132024 Joe's Bakery</footer>", 2024, 2024},
      {"<p>\u00A9 2019 \u2014 2023</p>", 2024, 2023},
      {"<p>(C) 2018 - 2022</p>", 2024, 2022},
      {"<p>Copyright 2031</p>", 2024, 0},
      {"<p>(c) 1990</p>", 2024, 0},
      {"<p>(c) 1994</p>", 2024, 0},
      {"<p>(c) 1995</p>", 2024, 1995},
      // checked on 31 December: next year's line is already out there
      {"<p>\u00A9 2025</p>", 2024, 2025},
      {"<p>\u00A9 2026</p>", 2024, 0},
      {"<p>\u00A9 2031-2020</p>", 2024, 2020},
      {"<p>\u00A9 2010 A. Smith, \u00A9 2015 B. Jones</p>", 2024, 2015},
      {"<p>copyrighted 2020</p>", 2024, 0},
      {"<p>Copyright Joe's Bakery Ltd, all 2020</p>", 2024, 2020},
      {"<p>Copyright 25 years of baking, since 2020</p>", 2024, 0},
      // markup between the sign and the year is not page text
      {"<footer>&copy;<span> 2021</span></footer>", 2024, 2021},
      {"<p>&copy; 2020</p>", 2024, 2020},
      {"<p>&COPY; 2020</p>", 2024, 2020},
      {"<p>&#169; 2020</p>", 2024, 2020},
      {"<script>var f = '\u00A9 2023';</script><p>x</p>", 2024, 0},
      {"<SCRIPT type=x>\u00A9 2023</SCRIPT>", 2024, 0},
      {"<style>/* \u00A9 2023 */</style>", 2024, 0},
      {"<!-- \u00A9 2023 --><p>x</p>", 2024, 0},
      {"<!-- \u00A9 2023 -- still a comment", 2024, 0},
      {"<title>\u00A9 2023</title>", 2024, 0},
      {"<p>a < b \u00A9 2020</p>", 2024, 2020},
      // "<3" opens a tag named "3" that runs to the next ">"
      {"<p>We <3 bread \u00A9 2020</p>", 2024, 0},
      // a Latin-1 page: the odd bytes must not stop the match
      {"<p>Copyright Caf\xE9 Dupont 2023</p>", 2024, 2023},
      {"<p>\xA9 Caf\xE9 &copy; 2022</p>", 2024, 2022},
  };
  // Streaming c.html on failure names the case, since the rows carry no names of their own.
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePage(c.html, c.year).copyrightYear, c.want) << c.html;
  }
}

struct TitleCase {
  std::string html;
  std::string want;
};

// Only the first title counts, even when it is empty. Its markup is dropped, references are
// decoded and white space is collapsed before the cut. Length is in code points: 120 characters
// pass unchanged, 121 keep 119 plus the mark. For 118 letters plus " bbbb" (123 characters), the
// first 119 end in the space, and trimming removes it before the mark is added. In "1<2 and
// <i>3</i>>2" the two tags go while the stray ">" stays.
TEST(PageTitle, Table) {
  const TitleCase cases[] = {
      {"<title>First</title><title>Second</title>", "First"},
      {"<TITLE lang=en>Upper</TITLE>", "Upper"},
      {"<title>\n  Joe &amp; Sons\t Plumbing &nbsp; </title>", "Joe & Sons Plumbing"},
      {"<title>Shop <b>Now</b></title>", "Shop Now"},
      // a "<" that starts no tag is text, and so is what follows it
      {"<title>We <3 Pizza</title>", "We <3 Pizza"},
      {"<title>Prices < 20 &lt; 30</title>", "Prices < 20 < 30"},
      {"<title>1<2 and <i>3</i>>2</title>", "1<2 and 3>2"},
      {"<title>Fish <!-- and --> chips</title>", "Fish chips"},
      {"<title>Never closed", "Never closed"},
      {"<title></title><title>Second</title>", ""},
      {"<title>" + repeat("a", 120) + "</title>", repeat("a", 120)},
      {"<title>" + repeat("a", 121) + "</title>", repeat("a", 119) + "\u2026"},
      // counted in characters: a byte cut would split the last one
      {"<title>" + repeat("\u00E9", 121) + "</title>", repeat("\u00E9", 119) + "\u2026"},
      {"<title>" + repeat("\U0001F950", 130) + "</title>", repeat("\U0001F950", 119) + "\u2026"},
      // the kept part is trimmed before the mark
      {"<title>" + repeat("a", 118) + " bbbb</title>", repeat("a", 118) + "\u2026"},
      {"<title>Caf\xE9</title>", "Caf\uFFFD"},
  };
  // Year 2024 plays no part in the title. The emoji case shows that four-byte characters count
  // once, since 130 of them still keep exactly 119.
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePage(c.html, 2024).title, c.want) << c.html;
  }
}

// Expected meta facts for one page. generator is the cleaned, cut text, and it is empty when no
// tag qualifies.
struct MetaCase {
  std::string html;
  bool description;
  bool viewport;
  std::string generator;
};

// A description counts from a meta whose name or itemprop is description, in any case, but only
// with non-blank content; og:description under property does not count. The viewport flag needs
// device width or an initial scale of 1, with spaces and case ignored, so a fixed width of 1024
// fails. The first generator with non-blank content wins, cut at 80 characters, so 100 g's keep 79
// and the mark.
TEST(PageMeta, Table) {
  const MetaCase cases[] = {
      {R"(<meta property="og:description" content="Fresh bread">)", false, false, ""},
      {R"(<meta name="Description" content="Fresh bread">)", true, false, ""},
      {R"(<meta name="description" content="  ">)", false, false, ""},
      {R"(<meta name="description">)", false, false, ""},
      {R"(<meta name=" " itemprop="description" content="x">)", true, false, ""},
      {R"(<meta content="x" NAME=DESCRIPTION>)", true, false, ""},
      {R"(<meta name="viewport" content="width = device-width, initial-scale = 1">)", false, true, ""},
      {R"(<meta name="viewport" content="Initial-Scale=1.0">)", false, true, ""},
      {R"(<meta name="viewport" content="width=1024, user-scalable=no">)", false, false, ""},
      {R"(<meta name="generator" content=" WordPress   6.4 &amp; more ">)", false, false,
       "WordPress 6.4 & more"},
      {R"(<meta name="generator" content="Wix.com"><meta name="generator" content="Other">)", false,
       false, "Wix.com"},
      {R"(<meta name="generator" content=" "><meta name="generator" content="Joomla!">)", false, false,
       "Joomla!"},
      {R"(<meta name="generator" content=")" + repeat("g", 100) + "\">", false, false,
       repeat("g", 79) + "\u2026"},
  };
  // All three fields are compared in each case, so a tag that sets the wrong flag shows up too.
  for (const auto& c : cases) {
    auto f = ParsePage(c.html, 2024);
    EXPECT_EQ(f.description, c.description) << c.html;
    EXPECT_EQ(f.viewport, c.viewport) << c.html;
    EXPECT_EQ(f.generator, c.generator) << c.html;
  }
}

// One page and the whole list it must yield. Lists are compared in full, so both byte-order
// sorting and the absence of duplicates are checked.
struct ListCase {
  std::string html;
  Strings want;
};

// Two sources feed the booking list. A link or button whose text, aria-label or title holds a
// booking phrase, in English or French, adds one "Booking link". A bare "booking", "Book nowhere"
// or a phrase outside a link adds nothing. Provider names come from their domains anywhere in the
// text: two domains of one provider give one entry, and a Yelp business page is not booking while
// its reservations path is.
TEST(PageBooking, Table) {
  const ListCase cases[] = {
      {R"(<a href="/book">Book now</a>)", {"Booking link"}},
      {R"(<a href="/book"><span>Book</span>
          <span>a  table</span></a>)", {"Booking link"}},
      {"<button aria-label=\"R\u00E9server\">\u2192</button>", {"Booking link"}},
      {R"(<a title="Make a reservation" href="/x"></a>)", {"Booking link"}},
      {"<a>R&eacute;server</a>", {"Booking link"}},
      {"<a>PRENDRE RENDEZ-VOUS</a>", {"Booking link"}},
      {"<a>booking</a>", {}},
      {"calendly.com", {"Calendly"}},
      {"stay at booking.com", {"Booking.com"}},
      {"<a>Book nowhere</a>", {}},
      {"<p>Book now</p>", {}},
      // the link text is kept to about 400 bytes, whole pieces at a time
      {"<a>" + repeat("x", 500) + " Book now</a>", {"Booking link"}},
      {"<a><span>" + repeat("x", 500) + "</span><span>Book now</span></a>", {}},
      // a link inside a link restarts the text
      {"<a>Book <a>now</a>", {}},
      // providers are found anywhere in the page, scripts included
      {R"(<script src="https://assets.calendly.com/assets/external/widget.js"></script>)",
       {"Calendly"}},
      {R"(<script>var u = "https://www.OpenTable.co.uk/r/joes";</script>)", {"OpenTable"}},
      {R"(<a href="https://book.squareup.com/appointments/x">Book now</a>)",
       {"Booking link", "Square Appointments"}},
      {R"(<iframe src="https://widget.thefork.fr/x"></iframe><a href="https://www.lafourchette.com">)",
       {"TheFork"}},
      {R"(<a href="https://www.yelp.com/biz/joes">Reviews</a>)", {}},
      {R"(<a href="https://www.yelp.com/reservations/joes">Table</a>)", {"Yelp Reservations"}},
      {R"(<a href="https://joes.simplybook.it">x</a><a href="https://www.booking.com/hotel/x">)",
       {"Booking.com", "SimplyBook.me"}},
  };
  // In the long-text cases, one 509-byte text piece is kept whole and its phrase is seen. In the
  // other, the first 500-byte span already reaches the limit, so the later "Book now" span is
  // never added.
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePage(c.html, 2024).booking, c.want) << c.html;
  }
}

// Only profile links count. Share, intent and plugin URLs are dropped, as are hosts that only
// contain or extend a network's domain, scheme-less and mailto hrefs, and an empty href. Accepted
// hrefs may be protocol-relative, padded with spaces, upper-case or carry a port. Short domains
// map to the network name, as youtu.be to youtube and fb.com to facebook, and the result is
// sorted.
TEST(PageSocial, Table) {
  const ListCase cases[] = {
      {R"(<a href="https://www.facebook.com/sharer/sharer.php?u=x">Share</a>)", {}},
      {R"(<a href="https://twitter.com/intent/tweet?text=x">Tweet</a>)", {}},
      {R"(<iframe></iframe><a href="https://www.facebook.com/plugins/page.php?href=x">)", {}},
      {R"(<a href="//instagram.com/joes">)", {"instagram"}},
      {R"(<a href=" HTTPS://WWW.YOUTUBE.COM/c/joes ">)", {"youtube"}},
      {R"(<a href="https://youtu.be/abc"><a href="https://x.com/joes"><a href="http://fb.com/joes">)",
       {"facebook", "x", "youtube"}},
      {R"(<link rel="me" href="https://www.linkedin.com:443/company/joes">)", {"linkedin"}},
      {R"(<a href="https://notfacebook.com/">)", {}},
      {R"(<a href="https://facebook.com.example/">)", {}},
      {R"(<a href="facebook.com/joes">)", {}},
      {R"(<a href="mailto:joes@instagram.com">)", {}},
      {R"(<a href="">)", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParsePage(c.html, 2024).social, c.want) << c.html;
  }
}

// One realistic page checks the facts together. The "(c) 2030" inside the script is skipped while
// the footer range gives 2023. The button's "Reserve a table" title makes the booking link, "Order
// online" does not, and Calendly is found inside the script text.
TEST(Page, WholePage) {
  std::string html = R"(<!DOCTYPE html>
<html lang="en"><head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Joe's Bakery &ndash; Springfield</title>
<meta name="description" content="Bread since 1998">
<meta name="generator" content="WordPress 6.4.2">
<script>/* (c) 2030 vendor */ window.cal = "https://calendly.com/joes";</script>
</head><body>
<nav><a href="https://www.instagram.com/joes/">Instagram</a>
<a class="btn" href="/order">Order <b>online</b></a>
<button title="Reserve a table">Table</button></nav>
<footer>&copy; 2012&ndash;2023 Joe's Bakery &middot; <a href="https://facebook.com/joes">fb</a></footer>
</body></html>)";
  auto f = ParsePage(html, 2024);
  EXPECT_EQ(f.title, "Joe's Bakery \u2013 Springfield");
  EXPECT_TRUE(f.description);
  EXPECT_TRUE(f.viewport);
  EXPECT_EQ(f.generator, "WordPress 6.4.2");
  EXPECT_EQ(f.copyrightYear, 2023);
  EXPECT_EQ(f.booking, (Strings{"Booking link", "Calendly"}));
  EXPECT_EQ(f.social, (Strings{"facebook", "instagram"}));
}

// Inputs that make a careless scanner go quadratic or run off the end;
// their speed is measured by the parse benchmark, here only the answers.
TEST(Page, EmptyAndHostileInputs) {
  // Each input repeats a pattern 65536 times. None may yield a year, a booking or social entry, or
  // a description. The last one is built with an explicit length of 21, so its NUL bytes stay in
  // the string instead of ending it.
  const size_t k = 1 << 16;
  const std::string cases[] = {
      "",
      repeat("<a", k),
      "<a href=\"" + repeat("x", k),
      "<!--" + repeat("<title>", k),
      "<div " + repeat("a=b ", k),
      repeat("<", k),
      repeat("&#x10FFFF", k),
      repeat("<script>", k),
      repeat("<title>", k),
      repeat("<a>x</a>", k),
      repeat("\xFF\xFE", k),
      repeat("ly.ng.", k),
      std::string("a\0b<title>x\0y</title>", 21),
  };
  for (const auto& html : cases) {
    auto f = ParsePage(html, 2024);
    EXPECT_EQ(f.copyrightYear, 0);
    EXPECT_TRUE(f.booking.empty());
    EXPECT_TRUE(f.social.empty());
    EXPECT_FALSE(f.description);
  }
}

// attrs lists only the lookups to check, not every attribute read. end is the offset just after
// the tag's ">".
struct TagCase {
  std::string text;
  std::string name;
  bool closing;
  std::vector<std::pair<std::string, std::string>> attrs;  // lookups that must hold
  size_t end;
};

// With duplicate names, every attribute is kept and attr returns the first; names are lower-cased,
// and a quoted ">" does not end the tag. A "/" after the tag name separates it from an attribute,
// but an unquoted value swallows a trailing one, giving "x/". An attribute with no name is
// skipped, and one with no value reads as empty. A cut-off tag ends at the text's length; when no
// name follows "<" or "</", end stops just after the "<".
TEST(PageReadTag, Table) {
  const TagCase cases[] = {
      {R"(<a href="x" HREF="y">z)", "a", false, {{"href", "x"}}, 21},
      {R"(<A Href='x' Title=T>)", "a", false, {{"href", "x"}, {"title", "T"}}, 20},
      {R"(<a href = "x" >)", "a", false, {{"href", "x"}}, 15},
      {"<a\thref=x\fclass=y>", "a", false, {{"href", "x"}, {"class", "y"}}, 18},
      {R"(<img/src=x/>)", "img", false, {{"src", "x/"}}, 12},
      {R"(<a =x href=y>)", "a", false, {{"href", "y"}}, 13},
      {R"(<input disabled value=1>)", "input", false, {{"disabled", ""}, {"value", "1"}}, 24},
      {R"(<a title="a>b">)", "a", false, {{"title", "a>b"}}, 15},
      {R"(</a>)", "a", true, {}, 4},
      {R"(</Div class=x>)", "div", true, {{"class", "x"}}, 14},
      {R"(<og:meta-x_1>)", "og:meta-x_1", false, {}, 13},
      {R"(<3 you>)", "3", false, {{"you", ""}}, 7},
      {R"(<a href="x)", "a", false, {{"href", "x"}}, 10},
      {R"(<a href=)", "a", false, {{"href", ""}}, 8},
      {R"(<p)", "p", false, {}, 2},
      {R"(< p>)", "", false, {}, 1},
      {R"(</ p>)", "", true, {}, 1},
      {R"(<)", "", false, {}, 1},
  };
  for (const auto& c : cases) {
    Tag t = readTag(c.text, 0);
    EXPECT_EQ(t.name, c.name) << c.text;
    EXPECT_EQ(t.closing, c.closing) << c.text;
    EXPECT_EQ(t.end, c.end) << c.text;
    for (const auto& [k, v] : c.attrs) EXPECT_EQ(t.attr(k), v) << c.text << " " << k;
  }
  // Reading from offset 2 still gives end as an offset into the whole text, not into the tag.
  EXPECT_EQ(readTag("x <b id=1>", 2).end, 10u);
}

// Named references match without regard to case, as &LT; and &COPY; show. A number beyond the code
// point range, zero, or a reference without its ";" stays as written. Each reference is decoded
// once, so "&amp;amp;" gives "&amp;", and a bare "&" before one stays while the rest decodes. For
// the length rule, with "&" at 0 a ";" at 10 decodes and one at 11 does not.
TEST(PageEntities, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"no references", "no references"},
      {"&amp; &LT; &Gt; &quot; &apos; &nbsp;", "& < > \" '  "},
      {"&copy;&COPY;&reg;&ndash;&mdash;", "\u00A9\u00A9\u00AE\u2013\u2014"},
      {"&eacute;&egrave;&agrave;&ccedil;&uuml;&ouml;&auml;", "\u00E9\u00E8\u00E0\u00E7\u00FC\u00F6\u00E4"},
      {"&#65;&#x41;&#X41;&#x1F950;", "AAA\U0001F950"},
      {"&#x10FFFF;", "\U0010FFFF"},
      {"&#x110000;", "&#x110000;"},
      {"&#0;", "&#0;"},
      {"&#65 and &#65", "&#65 and &#65"},
      {"&#x;&#;&;&unknown;", "&#x;&#;&;&unknown;"},
      {"&#6A;&#xG1;", "&#6A;&#xG1;"},
      // the ";" may stand at most 10 characters after the "&"
      {"&#00000065;", "A"},
      {"&#000000065;", "&#000000065;"},
      {"&amp;amp;", "&amp;"},
      {"&&amp;", "&&"},
      {"R&eacute;server", "R\u00E9server"},
      // a lone surrogate has no UTF-8 form
      {"&#xD800;", "\uFFFD"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decodeEntities(in), want) << in;
}

// collapseSpace treats no-break, ideographic, em and line-separator spaces, next-line, vertical
// tab and form feed as space, while multi-byte letters stay whole. cutText counts code points, so
// the euro sign and the emoji count once each and four characters fit in 4. "ab cd" with n = 4
// keeps "ab ", trims it to "ab", then adds the mark.
TEST(PageText, CollapseCutStrip) {
  EXPECT_EQ(collapseSpace(" a\t\nb\u00A0c\u3000d\u2003\u2028e\u0085f\v\fg  "), "a b c d e f g");
  EXPECT_EQ(collapseSpace("\u2003 \n"), "");
  EXPECT_EQ(collapseSpace("\u00E9\u00A9"), "\u00E9\u00A9");

  const std::tuple<std::string, size_t, std::string> cuts[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "ab\u2026"},
      {"ab cd", 4, "ab\u2026"},
      {"\u00E9\u00E9\u00E9\u00E9", 3, "\u00E9\u00E9\u2026"},
      {"a\u20AC\U0001F950b", 4, "a\u20AC\U0001F950b"},
      {"a\u20AC\U0001F950bc", 4, "a\u20AC\U0001F950\u2026"},
      {"", 5, ""},
  };
  for (const auto& [in, n, want] : cuts) EXPECT_EQ(cutText(in, n), want) << in << " " << n;

  // A ">" with no tag before it and a "<" at the very end both stay. "<chips" has no ">", so it
  // runs to the end and is dropped.
  EXPECT_EQ(stripTags("a<b>c</b>d"), "acd");
  EXPECT_EQ(stripTags("a > b"), "a > b");
  EXPECT_EQ(stripTags("fish <chips"), "fish ");
  EXPECT_EQ(stripTags("fish <"), "fish <");
}

// A header naming a media type decides by that type alone, ignoring case, surrounding spaces and
// parameters; so text/plain and text/htmlx are never pages, whatever the body holds. Without one,
// the body is sniffed past leading white space. A doctype or html tag in any case is accepted,
// also behind an XML prolog, but a cut-off doctype is not.
TEST(PageIsHTML, Table) {
  struct Case {
    std::string contentType, body;
    bool want;
  };
  const Case cases[] = {
      {"text/html; charset=utf-8", "", true},
      {" TEXT/HTML ", "{}", true},
      {"application/xhtml+xml", "", true},
      {"application/json", "{\"page\": \"<html>\"}", false},
      {"text/plain", "<!doctype html><html>", false},
      {"text/htmlx", "<html>", false},
      // a header that names no media type leaves it to the body
      {"html", "<html>", true},
      {"text/", "<p>", false},
      {"", "  \r\n<!DOCTYPE HTML>", true},
      {"", "<?xml version=\"1.0\"?><HTML>", true},
      {"", "<!doctype htm", false},
      {"", "{\"a\": 1}", false},
      {"", "<p>hello</p>", false},
      {"", repeat(" ", 600) + "<html>", false},
      {"", repeat("x", 505) + "<html>", true},
      {"", repeat("x", 508) + "<html>", false},
  };
  // The last three cases bracket how far the body is sniffed: an html tag ending at byte 511 is
  // found, one ending at byte 514 is not. Leading spaces count toward that distance, so 600 of
  // them hide the tag.
  for (const auto& c : cases) {
    EXPECT_EQ(isHTML(c.contentType, c.body), c.want) << "[" << c.contentType << "] " << c.body.substr(0, 40);
  }
}

// A link counts when "stylesheet" is one of its rel words, in any case. "stylesheets", a preload
// with as=style, a closing tag or a differently named tag do not count. The href is trimmed and
// decoded, then resolved against base: relative paths use the page's directory, and a leading "//"
// takes the base's https. Only http and https results with a valid host are kept, with spaces in
// the path percent-encoded.
TEST(PageStylesheetLinks, Table) {
  const std::string base = "https://shop.example/a/b.html";
  const ListCase cases[] = {
      {R"(<link rel="alternate stylesheet" href="x.css">)", {"https://shop.example/a/x.css"}},
      {R"(<LINK REL="STYLESHEET" HREF="/y.css">)", {"https://shop.example/y.css"}},
      {R"(<link rel="stylesheet preload" href="../z.css">)", {"https://shop.example/z.css"}},
      {R"(<link rel="preload" href="z.css" as="style">)", {}},
      {R"(<link rel="stylesheets" href="z.css">)", {}},
      {R"(<link rel="stylesheet" href="  ">)", {}},
      {R"(<link rel="stylesheet">)", {}},
      {R"(<link rel=stylesheet href=" //cdn.example/c.css ">)", {"https://cdn.example/c.css"}},
      {R"(<link rel="stylesheet" href="http://other.example/s.css">)", {"http://other.example/s.css"}},
      {R"(<link rel="stylesheet" href="/s.css?a=1&amp;b=2">)", {"https://shop.example/s.css?a=1&b=2"}},
      {R"(<link rel="stylesheet" href="data:text/css,p{}">)", {}},
      {R"(<link rel="stylesheet" href="ftp://other.example/s.css">)", {}},
      {R"(<link rel="stylesheet" href="http://exa mple.com/s.css">)", {}},
      {R"(<linked rel="stylesheet" href="q.css">)", {}},
      {R"(</link rel="stylesheet" href="q.css">)", {}},
      {R"(<link rel="stylesheet" href="my styles.css">)", {"https://shop.example/a/my%20styles.css"}},
      {R"(<link rel="stylesheet" href="1.css"><p>x</p><link rel="icon" href="i.png">)"
       R"(<link rel="stylesheet" href="2.css"><link rel="stylesheet" href="3.css">)"
       R"(<link rel="stylesheet" href="4.css">)",
       {"https://shop.example/a/1.css", "https://shop.example/a/2.css", "https://shop.example/a/3.css"}},
  };
  // With limit 3 the fourth stylesheet is dropped, and the icon link between them takes no slot.
  for (const auto& c : cases) {
    EXPECT_EQ(StylesheetLinks(c.html, base, 3), c.want) << c.html;
  }
  const std::string two = R"(<link rel="stylesheet" href="1.css"><link rel="stylesheet" href="2.css">)";
  EXPECT_EQ(StylesheetLinks(two, base, 1), (Strings{"https://shop.example/a/1.css"}));
  EXPECT_TRUE(StylesheetLinks(two, base, 0).empty());
  // A base that is not a URL resolves nothing, so even relative links give an empty list.
  EXPECT_TRUE(StylesheetLinks(two, "not a url", 3).empty());
}

// Each invalid byte becomes its own U+FFFD while valid characters pass through. So this forbidden
// three-byte sequence yields three marks, and a lead byte at the very end is replaced, not
// dropped.
TEST(PageSanitize, ReplacesInvalidBytes) {
  EXPECT_EQ(sanitizeUtf8("Caf\xE9 \u00E9"), "Caf\uFFFD \u00E9");
  EXPECT_EQ(sanitizeUtf8("plain"), "plain");
  EXPECT_EQ(sanitizeUtf8("\xED\xA0\x80"), "\uFFFD\uFFFD\uFFFD");
  // long ASCII stretches around bad bytes, and a sequence cut at the end
  EXPECT_EQ(sanitizeUtf8("0123456789abcdef\xE9\xE9 0123456789\u00E9\xC3"),
            "0123456789abcdef\uFFFD\uFFFD 0123456789\u00E9\uFFFD");
  // A four-byte sequence cut off after three bytes likewise yields three marks.
  EXPECT_EQ(sanitizeUtf8("\xF0\x9F\x98"), "\uFFFD\uFFFD\uFFFD");
}

}  // namespace
}  // namespace bm::checker
