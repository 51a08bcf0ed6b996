// The site audit: the home page in detail, its certificate and security
// headers, robots.txt and sitemap, stylesheets and whether plain http leads
// to https.

#include <set>
#include <system_error>
#include <thread>

#include "checker/cert_facts.h"
#include "checker/checker.h"
#include "checker/headers.h"
#include "checker/page.h"
#include "checker/robots.h"
#include "checker/same_site.h"
#include "checker/text_rules.h"

namespace bm::checker {
namespace {

// Body caps for the robots.txt and sitemap fetches; each Accept value prefers the expected type
// but still takes any.
constexpr int64_t kRobotsLimit = 128 * 1024;
constexpr int64_t kSitemapLimit = 1024 * 1024;
constexpr std::string_view kAcceptRobots = "text/plain,*/*;q=0.5";
constexpr std::string_view kAcceptSitemap = "application/xml,text/xml;q=0.9,*/*;q=0.5";
// kProbeRounds bounds the redirect hops probeHTTP follows by hand; kSitemapAttempts bounds how
// many distinct sitemap candidates are fetched.
constexpr int kProbeRounds = 4;
constexpr int kSitemapAttempts = 3;

// Off-site failures read as "other_site"; every other failure keeps its own error code.
std::string failureWord(const FetchError& e) {
  return e.error.is(code::offSite) ? std::string("other_site") : e.error.code;
}

// A host as it is written in a URL: IPv6 literals in brackets.
std::string urlHost(const std::string& host) {
  auto ip = parseIp(host);
  return ip && ip->v6 ? "[" + host + "]" : host;
}

// Runs the task on a thread of its own, joined when the result goes out of
// scope; on the calling thread instead when no thread can be had, so an
// exhausted process slows an audit down rather than failing it.
template <class Task>
std::jthread inParallel(Task task) {
  try {
    // The jthread joins when it is destroyed; the default-constructed one returned after running
    // inline is not joinable, so its destructor does nothing.
    return std::jthread(task);
  } catch (const std::system_error&) {
    task();
    return {};
  }
}

ContextPtr within(const ContextPtr& ctx, milliseconds limit) {
  // A child of ctx whose own deadline is limit from now, so each sub-fetch gets its own time
  // budget.
  return ctx->child(std::chrono::steady_clock::now() + limit);
}

}  // namespace

// Fills a SiteAudit in stages and returns it early, with only source.error set, when the URL is
// invalid, the run can't begin or the home fetch fails.
SiteAudit Checker::Audit(const ContextPtr& ctx, std::string_view text) {
  SiteAudit a;
  a.checkedAt = nowMs();
  a.source.url = std::string(text::trim(text));
  auto url = normalizeURL(text, o_.anyPort, o_.admittedPort);
  if (!url) {
    a.source.error = code::invalidUrl;
    return a;
  }
  a.source.url = url->text;
  // The whole run gets three times the timeout, the home fetch one; a failed begin is reported as
  // a timeout.
  auto run = begin(ctx, *url, o_.timeout * 3);
  if (!run) {
    a.source.error = code::timeout;
    return a;
  }

  auto start = std::chrono::steady_clock::now();
  std::optional<FetchError> certRefused;
  // certRefused is filled by fetchHome when a certificate was refused; a set value makes certValid
  // false and feeds the problem below.
  FetchResult r = fetchHome(within(run->ctx, o_.timeout), *url, certRefused);
  // Measures the home page fetch alone, not the later robots, sitemap, stylesheet or http checks.
  a.responseMs = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start).count();
  if (!r) {
    a.source.error = r.error().error.code;
    return a;
  }

  SiteSource& s = a.source;
  s.finalUrl = r->final.text;
  s.status = static_cast<int>(r->status);
  s.https = r->final.scheme == "https";
  s.truncated = r->truncated;
  a.bytes = static_cast<int64_t>(r->body.size());
  a.certValid = s.https && !certRefused;
  keepHeaders(s, r->headers);
  // Certificate facts need a TLS response with a leaf; a refusal adds its verify errors and a host
  // check on the refused leaf, or on the served one when the refusal kept none.
  if (r->tls.version != 0 && r->tls.leaf) {
    std::optional<CertFailure> failure;
    if (certRefused) {
      failure = CertFailure{certRefused->tls.verifyErrors, false};
      X509* leaf = certRefused->tls.leaf ? certRefused->tls.leaf.get() : r->tls.leaf.get();
      failure->hostMismatch = !certMatchesHost(leaf, certRefused->tlsHost);
    }
    a.cert = certFacts(r->tls.leaf.get(), tlsVersionName(r->tls.version), failure ? &*failure : nullptr, nowMs());
  }
  a.security = securityFacts(r->headers, s.https);
  // A page problem ends the audit with headers, certificate and security facts filled but css,
  // robots, sitemap and the http probe left at their defaults.
  s.error = r->pageProblem();
  if (!s.error.empty()) return a;
  s.ok = true;
  s.html = std::move(r->body);

  // Each task writes only its own part of the record.
  const TargetUrl final = r->final;
  std::vector<std::string> css;
  std::string httpRedirect;
  {
    auto sheets = inParallel([&] { css = readSheets(run->ctx, s.html, final, certRefused.has_value(), subLimit().count()); });
    auto crawl = inParallel([&] { robotsAndSitemap(run->ctx, final, a); });
    if (s.https) httpRedirect = probeHTTP(run->ctx, "http://" + urlHost(final.host) + "/", final.host);
  }
  s.css = std::move(css);
  a.security.httpRedirect = std::move(httpRedirect);
  return a;
}

std::string Checker::probeHTTP(const ContextPtr& ctx, const std::string& start, const std::string& site) const {
  std::string current = start;
  for (int round = 0; round < kProbeRounds; ++round) {
    auto url = parseTarget(current, o_.anyPort, o_.admittedPort);
    if (!url) return "none";
    FetchRequest req;
    req.url = *url;
    req.headers = {"Accept:"};  // only the User-Agent goes out
    req.follow = false;
    FetchResult r = fetcher_.fetch(within(ctx, subLimit()), req);
    if (!r) return "none";
    if (r->status >= 300 && r->status <= 399) {
      auto location = r->header("Location");
      if (!location) return "none";
      // Resolved against the current URL, so a relative Location such as "/x" works.
      auto next = resolveReference(current, *location);
      if (!next) return "none";
      auto parts = parseUrl(*next);
      if (!parts || parts->host.empty()) return "none";
      if (!SameSite(parts->host, site)) return "elsewhere";
      if (parts->scheme == "https") return "https";
      if (parts->scheme != "http") return "none";
      current = *next;
      continue;
    }
    // Any non-redirect status ends the probe here.
    return r->success() ? "http" : "none";
  }
  return "none";
}

// Reads robots.txt at the root of the final URL. Sitemap candidates are the same-site http(s)
// sitemaps robots.txt lists, followed by three common paths. Distinct candidates are tried until
// one parses as a sitemap, kSitemapAttempts are spent or ctx expires.
void Checker::robotsAndSitemap(const ContextPtr& ctx, const TargetUrl& final, SiteAudit& a) const {
  const std::string host = final.host;
  auto onBase = [&](std::string_view path) { return resolveReference(final.text, path).value_or(""); };

  if (auto robotsUrl = parseTarget(onBase("/robots.txt"), o_.anyPort, o_.admittedPort)) {
    FetchResult r = readOnSite(within(ctx, subLimit()), *robotsUrl, host, kRobotsLimit, kAcceptRobots);
    if (!r) {
      a.robots.error = failureWord(r.error());
    } else {
      a.robots.status = static_cast<int>(r->status);
      // A successful reply that looks like HTML is not taken as robots.txt: status is recorded but
      // found stays false.
      if (r->success() && !isHTML(r->header("Content-Type").value_or(""), r->body)) {
        a.robots.found = true;
        RobotsRules rules = ParseRobots(r->body);
        a.robots.blocksHome = rules.blocksHome;
        a.robots.sitemaps = std::move(rules.sitemaps);
      }
    }
  }

  std::vector<std::string> candidates;
  for (const std::string& listed : a.robots.sitemaps) {
    auto parts = parseUrl(listed);
    if (parts && SameSite(parts->host, host) && (parts->scheme == "http" || parts->scheme == "https")) {
      candidates.push_back(listed);
    }
  }
  for (std::string_view path : {"/sitemap.xml", "/sitemap_index.xml", "/wp-sitemap.xml"}) {
    candidates.push_back(onBase(path));
  }

  std::set<std::string> tried;
  // Attempts count every distinct candidate tried, even ones parseTarget rejects; e.g. two failing
  // listed sitemaps leave one attempt for /sitemap.xml.
  int attempts = 0;
  bool filled = false;
  for (const std::string& candidate : candidates) {
    if (tried.contains(candidate)) continue;
    if (attempts >= kSitemapAttempts || ctx->expired()) break;
    tried.insert(candidate);
    ++attempts;
    auto url = parseTarget(candidate, o_.anyPort, o_.admittedPort);
    if (!url) continue;
    // Reset for each attempt, so unless a found sitemap breaks the loop the record describes the
    // last candidate tried.
    a.sitemap = SitemapFacts{};
    a.sitemap.url = candidate;
    filled = true;
    FetchResult r = readOnSite(within(ctx, subLimit()), *url, host, kSitemapLimit, kAcceptSitemap);
    if (!r) {
      a.sitemap.error = failureWord(r.error());
      continue;
    }
    a.sitemap.status = static_cast<int>(r->status);
    if (!r->success()) continue;
    SitemapShape shape = ParseSitemap(r->body);
    if (shape.found) {
      a.sitemap.found = true;
      a.sitemap.index = shape.index;
      a.sitemap.urls = shape.urls;
      a.sitemap.truncated = r->truncated;
      break;
    }
  }
  // When no candidate was tried, e.g. ctx had already expired, the first candidate's URL is still
  // reported.
  if (!filled && !candidates.empty()) a.sitemap.url = candidates.front();
}

}  // namespace bm::checker
