#pragma once
// Reading the two files a site keeps for crawlers: robots.txt, for whether a
// search engine may index the home page and where the sitemaps are, and the
// sitemap itself.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bm::checker {

struct RobotsRules {
  bool blocksHome = false;            // the rules that apply to Googlebot forbid "/"
  std::vector<std::string> sitemaps;  // at most 5 absolute http(s) URLs, as parsed
};

// robots.txt as a search engine reads it: the first group naming
// "googlebot", else the first naming "*", decides about "/" by its longest
// matching rule, an allow rule winning a tie.
RobotsRules ParseRobots(std::string_view text);

// Whether a robots.txt path pattern ("*" for any run, a final "$" for the
// end of the path) matches `path`.
bool robotsMatch(std::string_view pattern, std::string_view path);

struct SitemapShape {
  bool found = false;  // the start of the file declares a sitemap
  bool index = false;  // a list of sitemaps rather than of pages
  int64_t urls = 0;    // "<loc>" entries in the whole body
};

// Only the first 4096 bytes are searched for the root element, so that a big
// file that is something else is not taken for a sitemap because of a stray
// element further on.
SitemapShape ParseSitemap(std::string_view body);

}  // namespace bm::checker
