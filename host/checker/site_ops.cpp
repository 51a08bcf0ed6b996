// The page source of a home page and the fetch of another page of one site.

#include "checker/checker.h"
#include "checker/headers.h"
#include "checker/page.h"
#include "checker/same_site.h"
#include "checker/text_rules.h"

namespace bm::checker {
namespace {

// The byte limit for each stylesheet in readSheets, separate from the page limit in o_.maxBytes.
constexpr int64_t kSheetLimit = 512 * 1024;
// Reported by Page when the address or a redirect leaves the site; finalUrl then names where it
// went.
constexpr std::string_view kOtherSite = "other_site";

// Leaving the site, or dropping from https to http on the way, ends a
// same-site fetch: what comes back must belong to the site that was asked.
RedirectRule stayOn(std::string site) {
  return [site = std::move(site)](const TargetUrl& from, const TargetUrl& to) -> Status {
    if (from.scheme == "https" && to.scheme == "http") return fail(code::offSite, kOtherWebsite);
    if (!SameSite(to.host, site)) return fail(code::offSite, kOtherWebsite);
    return {};
  };
}

}  // namespace

SiteSource Checker::Source(const ContextPtr& ctx, std::string_view text) {
  SiteSource s;
  // Holds the trimmed input until normalizing succeeds, so an invalid address still reports what
  // was entered.
  s.url = std::string(text::trim(text));
  auto url = normalizeURL(text, o_.anyPort, o_.admittedPort);
  if (!url) {
    s.error = code::invalidUrl;
    return s;
  }
  s.url = url->text;
  // The home page gets twice the configured timeout; a run that cannot begin is reported as
  // timeout.
  auto run = begin(ctx, *url, o_.timeout * 2);
  if (!run) {
    s.error = code::timeout;
    return s;
  }
  std::optional<FetchError> certRefused;
  FetchResult r = fetchHome(run->ctx, *url, certRefused);
  if (!r) {
    s.error = r.error().error.code;
    return s;
  }
  s.finalUrl = r->final.text;
  s.status = static_cast<int>(r->status);
  s.https = r->final.scheme == "https";
  s.truncated = r->truncated;
  keepHeaders(s, r->headers);
  s.error = r->pageProblem();
  if (s.error.empty()) {
    s.ok = true;
    // Sheets are read before the body is moved into s.html, since readSheets parses r->body; a
    // limit of 0 keeps every sheet on the run's own deadline.
    s.css = readSheets(run->ctx, r->body, r->final, false, 0);
    s.html = std::move(r->body);
  }
  return s;
}

std::vector<std::string> Checker::readSheets(const ContextPtr& ctx, std::string_view body, const TargetUrl& final,
                                             bool certRefused, int64_t limitMs) const {
  std::vector<std::string> css;
  if (certRefused) return css;
  for (const std::string& link : StylesheetLinks(body, final.text, 3)) {
    // Once the run expires the remaining links are skipped; sheets that fail to parse or fetch are
    // dropped without an error.
    if (ctx->expired()) break;
    auto target = parseTarget(link, o_.anyPort, o_.admittedPort);
    if (!target) continue;
    // Each sheet of an audit has a limit of its own inside the audit's.
    ContextPtr sheetCtx = limitMs > 0 ? ctx->child(std::chrono::steady_clock::now() + milliseconds(limitMs)) : ctx;
    FetchResult r = fetcher_.fetch(sheetCtx, pageRequest(*target, kSheetLimit));
    if (r && r->success()) css.push_back(std::move(r->body));
  }
  return css;
}

SitePage Checker::Page(const ContextPtr& ctx, std::string_view text, std::string_view siteName) {
  SitePage p;
  p.url = std::string(text::trim(text));
  auto url = normalizeURL(text, o_.anyPort, o_.admittedPort);
  if (!url) {
    p.error = code::invalidUrl;
    return p;
  }
  p.url = url->text;
  // Without a site name the page's own host is the site, so the check below passes and only
  // redirects can leave it.
  std::string site = siteName.empty() ? url->host : std::string(siteName);
  if (!SameSite(url->host, site)) {
    p.error = kOtherSite;
    p.finalUrl = url->text;
    return p;
  }
  auto run = begin(ctx, *url, o_.timeout);
  if (!run) {
    p.error = code::timeout;
    return p;
  }
  FetchRequest req = pageRequest(*url, o_.maxBytes);
  req.rule = stayOn(site);
  FetchResult r = fetcher_.fetch(run->ctx, req);
  if (!r) {
    // An offSite error is what stayOn returns; the error's leftFor becomes finalUrl, like the
    // pre-fetch case above.
    if (r.error().error.is(code::offSite)) {
      p.error = kOtherSite;
      p.finalUrl = r.error().leftFor;
    } else {
      p.error = r.error().error.code;
    }
    return p;
  }
  p.finalUrl = r->final.text;
  p.status = static_cast<int>(r->status);
  p.truncated = r->truncated;
  p.error = r->pageProblem();
  if (p.error.empty()) {
    p.ok = true;
    p.html = std::move(r->body);
  }
  return p;
}

FetchResult Checker::readOnSite(const ContextPtr& ctx, const TargetUrl& url, const std::string& site, int64_t limit,
                                std::string_view accept) const {
  // Unlike Page, builds the request by hand with only url, limit, one Accept header and the
  // stay-on rule.
  FetchRequest req;
  req.url = url;
  req.limit = limit;
  req.headers = {"Accept: " + std::string(accept)};
  req.rule = stayOn(site);
  return fetcher_.fetch(ctx, req);
}

}  // namespace bm::checker
