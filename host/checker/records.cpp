/*
 * Turns each checker record into an OrderedJson object whose keys come out in the order they are
 * assigned, which is the order the interface reads. Every field is written, except that error and
 * problem are added only when non-empty and a SiteAudit's cert only when present. Vector fields go
 * through list, so they are arrays even when empty. toJson(SiteAudit) nests the objects the other
 * overloads build for source, cert, security, robots and sitemap.
 */
#include "checker/records.h"

namespace bm::checker {
namespace {

// An explicit array, so that an empty list is [] and never null.
OrderedJson list(const std::vector<std::string>& items) {
  OrderedJson a = OrderedJson::array();
  for (const auto& s : items) a.push_back(s);
  return a;
}

// Each caller calls this where the key must appear: after ok in most records, after status in
// robots and sitemap. An empty error adds no key at all.
void putError(OrderedJson& j, const std::string& error) {
  if (!error.empty()) j["error"] = error;
}

}  // namespace

OrderedJson toJson(const SiteFacts& r) {
  OrderedJson j = OrderedJson::object();
  j["checkedAt"] = r.checkedAt;
  j["url"] = r.url;
  j["finalUrl"] = r.finalUrl;
  j["ok"] = r.ok;
  putError(j, r.error);
  j["status"] = r.status;
  j["https"] = r.https;
  j["certValid"] = r.certValid;
  j["responseMs"] = r.responseMs;
  j["bytes"] = r.bytes;
  j["truncated"] = r.truncated;
  j["viewport"] = r.viewport;
  j["title"] = r.title;
  j["description"] = r.description;
  j["generator"] = r.generator;
  j["copyrightYear"] = r.copyrightYear;
  j["booking"] = list(r.booking);
  j["social"] = list(r.social);
  return j;
}

OrderedJson toJson(const SiteSource& r) {
  OrderedJson j = OrderedJson::object();
  j["url"] = r.url;
  j["finalUrl"] = r.finalUrl;
  j["ok"] = r.ok;
  putError(j, r.error);
  j["status"] = r.status;
  j["https"] = r.https;
  // Built as an object even when no headers were kept, so an empty record gives {}.
  OrderedJson headers = OrderedJson::object();
  // A name given twice keeps its first value, as the header lookup does.
  for (const auto& [name, value] : r.headers) {
    if (!headers.contains(name)) headers[name] = value;
  }
  j["headers"] = std::move(headers);
  j["cookies"] = list(r.cookies);
  j["html"] = r.html;
  j["truncated"] = r.truncated;
  j["css"] = list(r.css);
  return j;
}

OrderedJson toJson(const SitePage& r) {
  OrderedJson j = OrderedJson::object();
  j["url"] = r.url;
  j["finalUrl"] = r.finalUrl;
  j["ok"] = r.ok;
  putError(j, r.error);
  j["status"] = r.status;
  j["html"] = r.html;
  j["truncated"] = r.truncated;
  return j;
}

OrderedJson toJson(const CertFacts& r) {
  OrderedJson j = OrderedJson::object();
  j["issuer"] = r.issuer;
  j["subject"] = r.subject;
  j["names"] = list(r.names);
  j["notBefore"] = r.notBefore;
  j["notAfter"] = r.notAfter;
  j["daysLeft"] = r.daysLeft;
  // problem follows the same rule as error: left out rather than sent as "". When present it sits
  // between daysLeft and tlsVersion.
  if (!r.problem.empty()) j["problem"] = r.problem;
  j["tlsVersion"] = r.tlsVersion;
  return j;
}

OrderedJson toJson(const SecurityFacts& r) {
  OrderedJson j = OrderedJson::object();
  j["hsts"] = r.hsts;
  j["hstsMaxAge"] = r.hstsMaxAge;
  j["csp"] = r.csp;
  j["frameOptions"] = r.frameOptions;
  j["noSniff"] = r.noSniff;
  j["referrerPolicy"] = r.referrerPolicy;
  j["xRobotsTag"] = r.xRobotsTag;
  j["httpRedirect"] = r.httpRedirect;
  return j;
}

OrderedJson toJson(const RobotsFacts& r) {
  OrderedJson j = OrderedJson::object();
  j["status"] = r.status;
  putError(j, r.error);
  j["found"] = r.found;
  j["blocksHome"] = r.blocksHome;
  j["sitemaps"] = list(r.sitemaps);
  return j;
}

OrderedJson toJson(const SitemapFacts& r) {
  OrderedJson j = OrderedJson::object();
  j["url"] = r.url;
  j["status"] = r.status;
  putError(j, r.error);
  j["found"] = r.found;
  j["index"] = r.index;
  j["urls"] = r.urls;
  j["truncated"] = r.truncated;
  return j;
}

OrderedJson toJson(const SiteAudit& r) {
  OrderedJson j = OrderedJson::object();
  j["checkedAt"] = r.checkedAt;
  j["source"] = toJson(r.source);
  j["responseMs"] = r.responseMs;
  j["bytes"] = r.bytes;
  j["certValid"] = r.certValid;
  // An absent certificate leaves out the key entirely, so when cert appears it sits between
  // certValid and security.
  if (r.cert) j["cert"] = toJson(*r.cert);
  j["security"] = toJson(r.security);
  j["robots"] = toJson(r.robots);
  j["sitemap"] = toJson(r.sitemap);
  return j;
}

}  // namespace bm::checker
