/*
 * Table tests for the robots.txt reader: robotsMatch on single pattern and path pairs, ParseRobots
 * for whether the home page is blocked and which sitemap URLs are kept, and ParseSitemap for
 * finding the root element inside the 4096-byte window and counting loc entries.
 */
#include "checker/robots.h"

#include <gtest/gtest.h>

#include <string>

namespace bm::checker {
namespace {

TEST(RobotsMatch, Table) {
  struct Case {
    const char* pattern;
    const char* path;
    bool match;
  };
  const Case cases[] = {
      {"/", "/", true},
      {"/", "/shop", true},
      {"/shop", "/", false},
      {"/shop", "/shop/cart", true},
      {"/*", "/", true},
      {"*", "/", true},
      {"/*.php$", "/", false},
      {"/*.php$", "/index.php", true},
      {"/*.php$", "/index.php?x=1", false},
      {"/*.php", "/index.php?x=1", true},
      {"/$", "/", true},
      {"/$", "/a", false},
      {"$", "", true},
      {"/a$", "/a", true},
      {"/a$", "/ab", false},
      // the first occurrence of ".php" is not at the end, a later one is
      {"/*.php$", "/a.php/b.php", true},
      {"/*.php$", "/a.php/b.phpx", false},
      {"/a*b*c", "/axxbyyc", true},
      {"/a*c*b", "/abc", false},
      {"/fish*", "/fish.html", true},
      {"/fish*", "/Fish", false},  // case matters in paths
  };
  // For /a*c*b against /abc, the prefix /a matches, c is found at index 2, then b is sought from
  // index 3 and missing, so pieces must appear in pattern order.
  for (const auto& c : cases) {
    EXPECT_EQ(robotsMatch(c.pattern, c.path), c.match) << c.pattern << " ~ " << c.path;
  }
}

// A group is chosen by exact lowercased agent text, so Googlebot-News, or a value with a stray
// byte after *, names no group that is used.
TEST(ParseRobots, BlocksHome) {
  struct Case {
    const char* name;
    const char* text;
    bool blocks;
  };
  const Case cases[] = {
      {"empty", "", false},
      {"star disallows /", "User-agent: *\nDisallow: /\n", true},
      {"allow /$ is longer", "User-agent: *\nDisallow: /\nAllow: /$\n", false},
      {"order of rules does not matter", "User-agent: *\nAllow: /$\nDisallow: /\n", false},
      {"tie goes to allow", "User-agent: *\nDisallow: /\nAllow: /\n", false},
      {"longer disallow beats allow", "User-agent: *\nAllow: /\nDisallow: /*\n", true},
      {"empty disallow blocks nothing", "User-agent: *\nDisallow:\n", false},
      {"disallow /* blocks", "User-agent: *\nDisallow: /*\n", true},
      {"disallow /*.php$ does not", "User-agent: *\nDisallow: /*.php$\n", false},
      {"other paths only", "User-agent: *\nDisallow: /admin\n", false},
      {"googlebot group without rules wins over *",
       "User-agent: *\nDisallow: /\n\nUser-agent: Googlebot\n", false},
      {"googlebot in any case, listed later",
       "User-agent: *\nAllow: /\n\nUser-agent: GOOGLEBOT\nDisallow: /\n", true},
      {"googlebot-news is not googlebot",
       "User-agent: Googlebot-News\nDisallow: /\n\nUser-agent: *\nAllow: /\n", false},
      {"first * group counts", "User-agent: *\nDisallow: /\n\nUser-agent: *\nAllow: /\n", true},
      {"no group for us", "User-agent: Bingbot\nDisallow: /\n", false},
      {"rules before any group", "Disallow: /\nUser-agent: *\n", false},
      {"blank line inside a user-agent run",
       "User-agent: Bingbot\n\nUser-agent: Googlebot\nDisallow: /\n", true},
      {"comment line inside a user-agent run",
       "User-agent: Bingbot\n# note\nUser-agent: *\nDisallow: /\n", true},
      {"a rule ends the run",
       "User-agent: *\nDisallow: /private\nUser-agent: Googlebot\nDisallow: /\n", true},
      {"an unknown key ends the run",
       "User-agent: Bingbot\nCrawl-delay: 5\nUser-agent: *\nDisallow: /\n"
       "User-agent: Bingbot\nAllow: /\n",
       true},
      {"comments, case, spaces and CRLF",
       "  USER-AGENT :  *   # everyone\r\n  DISALLOW : /  # all\r\n", true},
      {"trailing comment leaves an empty value", "User-agent: *\nDisallow: # nothing\n", false},
      {"byte-order mark", "\xEF\xBB\xBFUser-agent: *\nDisallow: /\n", true},
      {"invalid UTF-8 around the rules", "\xff\xfe\nUser-agent: *\xc3\nDisallow: /\n", false},
  };
  // Rules before the first user-agent line are dropped, and a Googlebot group without rules still
  // wins over *, leaving no rule to match /.
  for (const auto& c : cases) EXPECT_EQ(ParseRobots(c.text).blocksHome, c.blocks) << c.name;
}

TEST(ParseRobots, Sitemaps) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> want;
  };
  // The cap of five is checked before parsing and only valid URLs are added, so rejected entries
  // take no slot; the key matches in any case.
  const Case cases[] = {
      {"six keep the first five",
       "Sitemap: https://example.com/1.xml\nSitemap: https://example.com/2.xml\n"
       "Sitemap: https://example.com/3.xml\nSitemap: https://example.com/4.xml\n"
       "Sitemap: https://example.com/5.xml\nSitemap: https://example.com/6.xml\n",
       {"https://example.com/1.xml", "https://example.com/2.xml", "https://example.com/3.xml",
        "https://example.com/4.xml", "https://example.com/5.xml"}},
      {"invalid ones take no place",
       "Sitemap: /relative.xml\nSitemap: ftp://example.com/s.xml\nSitemap:\n"
       "Sitemap: https://\nsitemap: http://example.com/s.xml\n",
       {"http://example.com/s.xml"}},
      {"another domain is still listed", "User-agent: *\nSitemap: https://cdn.other.net/sitemap.xml\n",
       {"https://cdn.other.net/sitemap.xml"}},
      {"text form as parsed", "Sitemap: HTTPS://example.com\n", {"https://example.com/"}},
      {"a NUL byte", std::string("Sitemap: https://example.com/a\0b.xml\n", 37), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseRobots(c.text).sitemaps, c.want) << c.name;
}

TEST(ParseSitemap, Table) {
  struct Case {
    const char* name;
    std::string body;
    SitemapShape want;
  };
  // pad is exactly the 4096-byte window, so text after it is never searched for the root element.
  const std::string pad(4096, ' ');
  // The search is for <urlset without its bracket, 7 bytes: after 4089 spaces it ends at byte 4096
  // and is found, after 4090 it would need 4097 and is not.
  const Case cases[] = {
      {"url list", "<?xml version=\"1.0\"?><urlset><url><loc>a</loc></url><url><LOC>b</LOC></url></urlset>",
       {true, false, 2}},
      {"index", "<SitemapIndex><sitemap><loc>x</loc></sitemap></SitemapIndex>", {true, true, 1}},
      {"index wins over urlset", "<sitemapindex><urlset>", {true, true, 0}},
      {"html", "<!doctype html><html><loc>a</loc></html>", {false, false, 0}},
      {"empty", "", {false, false, 0}},
      {"root element past the window", pad + "<urlset><url><loc>a</loc></url></urlset>", {false, false, 0}},
      {"root element across the window's end", pad.substr(0, 4090) + "<urlset>", {false, false, 0}},
      {"root element ending at the window's end", pad.substr(0, 4089) + "<urlset><loc>", {true, false, 1}},
      {"locations past the window count", "<urlset>" + pad + pad + "<loc>a</loc><loc>b</loc>", {true, false, 2}},
  };
  // Loc entries are counted over the whole lowercased body, so both in the last case count
  // although they lie far past the window.
  for (const auto& c : cases) {
    SitemapShape got = ParseSitemap(c.body);
    EXPECT_EQ(got.found, c.want.found) << c.name;
    EXPECT_EQ(got.index, c.want.index) << c.name;
    EXPECT_EQ(got.urls, c.want.urls) << c.name;
  }
}

}  // namespace
}  // namespace bm::checker
