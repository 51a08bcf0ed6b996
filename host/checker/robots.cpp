#include "checker/robots.h"

#include <curl/curl.h>

#include <memory>
#include <optional>

#include "checker/text_rules.h"

namespace bm::checker {
namespace {

constexpr size_t kMaxSitemaps = 5;
constexpr size_t kSitemapWindow = 4096;

struct Rule {
  bool allow = false;
  std::string pattern;
};

struct Group {
  std::vector<std::string> agents;
  std::vector<Rule> rules;
};

struct UrlFree {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// The URL's text form when it is absolute, http or https, and has a host.
std::optional<std::string> webUrl(std::string_view value) {
  if (value.find('\0') != std::string_view::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlFree> u(curl_url());
  if (!u) return std::nullopt;
  std::string s(value);
  if (curl_url_set(u.get(), CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  auto get = [&](CURLUPart which) {
    char* out = nullptr;
    std::string r;
    if (curl_url_get(u.get(), which, &out, 0) == CURLUE_OK && out) r = out;
    curl_free(out);
    return r;
  };
  std::string scheme = text::asciiLower(get(CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  if (get(CURLUPART_HOST).empty()) return std::nullopt;
  std::string text = get(CURLUPART_URL);
  if (text.empty()) return std::nullopt;
  return text;
}

const Group* applyingGroup(const std::vector<Group>& groups) {
  for (std::string_view agent : {"googlebot", "*"}) {
    for (const auto& g : groups) {
      for (const auto& a : g.agents) {
        if (a == agent) return &g;
      }
    }
  }
  return nullptr;
}

}  // namespace

RobotsRules ParseRobots(std::string_view text) {
  RobotsRules out;
  std::vector<Group> groups;
  bool inAgents = false;  // the last line with a ":" was a user-agent line
  // Files saved by some editors start with a byte-order mark; left in place
  // it would hide the first key.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

    line = line.substr(0, line.find('#'));
    size_t colon = line.find(':');
    // Blank lines and comments do not end a run of user-agent lines, so
    // agents listed with a gap between them still share one group.
    if (colon == std::string_view::npos) continue;
    std::string key = text::asciiLower(text::trim(line.substr(0, colon)));
    std::string_view value = text::trim(line.substr(colon + 1));

    if (key == "user-agent") {
      if (inAgents && !groups.empty()) {
        groups.back().agents.push_back(text::asciiLower(value));
      } else {
        groups.push_back(Group{{text::asciiLower(value)}, {}});
      }
      inAgents = true;
      continue;
    }
    inAgents = false;
    if (key == "allow" || key == "disallow") {
      // An empty disallow means "nothing is disallowed": no rule at all.
      if (!groups.empty() && !value.empty()) {
        groups.back().rules.push_back(Rule{key == "allow", std::string(value)});
      }
    } else if (key == "sitemap") {
      if (out.sitemaps.size() < kMaxSitemaps) {
        if (auto url = webUrl(value)) out.sitemaps.push_back(std::move(*url));
      }
    }
  }

  const Group* g = applyingGroup(groups);
  if (g == nullptr) return out;
  const Rule* winner = nullptr;
  for (const auto& r : g->rules) {
    if (!robotsMatch(r.pattern, "/")) continue;
    if (winner == nullptr || r.pattern.size() > winner->pattern.size() ||
        (r.pattern.size() == winner->pattern.size() && r.allow && !winner->allow)) {
      winner = &r;
    }
  }
  out.blocksHome = winner != nullptr && !winner->allow;
  return out;
}

bool robotsMatch(std::string_view pattern, std::string_view path) {
  bool anchored = pattern.ends_with('$');
  if (anchored) pattern.remove_suffix(1);

  size_t star = pattern.find('*');
  std::string_view first = pattern.substr(0, star);
  if (!path.starts_with(first)) return false;
  size_t at = first.size();
  std::string_view last = first;
  bool hadStar = star != std::string_view::npos;
  while (star != std::string_view::npos) {
    pattern.remove_prefix(star + 1);
    star = pattern.find('*');
    std::string_view piece = pattern.substr(0, star);
    size_t found = path.find(piece, at);
    if (found == std::string_view::npos) return false;
    at = found + piece.size();
    last = piece;
  }

  if (!anchored || at == path.size()) return true;
  // The first occurrence of the last piece may not be the one at the end;
  // with a wildcard before it a later occurrence can still anchor.
  return hadStar && path.ends_with(last);
}

SitemapShape ParseSitemap(std::string_view body) {
  SitemapShape s;
  std::string head = text::asciiLower(body.substr(0, kSitemapWindow));
  if (head.find("<sitemapindex") != std::string::npos) {
    s.found = true;
    s.index = true;
  } else if (head.find("<urlset") != std::string::npos) {
    s.found = true;
  } else {
    return s;
  }
  std::string low = text::asciiLower(body);
  for (size_t at = low.find("<loc>"); at != std::string::npos; at = low.find("<loc>", at + 5)) {
    ++s.urls;
  }
  return s;
}

}  // namespace bm::checker
