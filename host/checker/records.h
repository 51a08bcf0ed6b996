#pragma once
// The records the website checker hands to the interface. Their JSON shape is
// a contract with it: keys in this order, lists and the headers object always
// present (empty rather than null), and the fields marked "omitted when
// empty" left out instead of sent as "". Strings may hold any bytes that came
// from a website; bm::dumpJson makes them valid UTF-8 on the way out.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

namespace bm::checker {

// The quick look at a home page.
struct SiteFacts {
  int64_t checkedAt = 0;  // ms since the epoch, start of the check
  std::string url;
  std::string finalUrl;
  bool ok = false;
  std::string error;  // omitted when empty
  int status = 0;
  bool https = false;
  bool certValid = false;
  int64_t responseMs = 0;
  int64_t bytes = 0;
  bool truncated = false;
  bool viewport = false;
  std::string title;
  bool description = false;
  std::string generator;
  int copyrightYear = 0;
  std::vector<std::string> booking;
  std::vector<std::string> social;
};

// A home page with the headers that reveal its technology.
struct SiteSource {
  std::string url;
  std::string finalUrl;
  bool ok = false;
  std::string error;  // omitted when empty
  int status = 0;
  bool https = false;
  // Name as the kept-header list writes it, and value; in that list's order.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> cookies;
  std::string html;
  bool truncated = false;
  std::vector<std::string> css;
};

// Another page of the same site.
struct SitePage {
  std::string url;
  std::string finalUrl;
  bool ok = false;
  std::string error;  // omitted when empty
  int status = 0;
  std::string html;
  bool truncated = false;
};

struct CertFacts {
  std::string issuer;
  std::string subject;
  std::vector<std::string> names;
  int64_t notBefore = 0;  // ms since the epoch
  int64_t notAfter = 0;   // ms since the epoch
  int64_t daysLeft = 0;
  std::string problem;  // omitted when empty
  std::string tlsVersion;
};

struct SecurityFacts {
  bool hsts = false;
  int64_t hstsMaxAge = 0;
  bool csp = false;
  bool frameOptions = false;
  bool noSniff = false;
  bool referrerPolicy = false;
  std::string xRobotsTag;
  std::string httpRedirect;
};

struct RobotsFacts {
  int status = 0;
  std::string error;  // omitted when empty
  bool found = false;
  bool blocksHome = false;
  std::vector<std::string> sitemaps;
};

struct SitemapFacts {
  std::string url;
  int status = 0;
  std::string error;  // omitted when empty
  bool found = false;
  bool index = false;
  int64_t urls = 0;
  bool truncated = false;
};

struct SiteAudit {
  int64_t checkedAt = 0;
  SiteSource source;
  int64_t responseMs = 0;
  int64_t bytes = 0;
  bool certValid = false;
  std::optional<CertFacts> cert;  // omitted when absent
  SecurityFacts security;
  RobotsFacts robots;
  SitemapFacts sitemap;
};

OrderedJson toJson(const SiteFacts& r);
OrderedJson toJson(const SiteSource& r);
OrderedJson toJson(const SitePage& r);
OrderedJson toJson(const CertFacts& r);
OrderedJson toJson(const SecurityFacts& r);
OrderedJson toJson(const RobotsFacts& r);
OrderedJson toJson(const SitemapFacts& r);
OrderedJson toJson(const SiteAudit& r);

}  // namespace bm::checker
