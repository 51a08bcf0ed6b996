/*
 * Checks the JSON text the record converters produce. Full strings for empty records fix every
 * key, its order and what is left out. Substring searches then place the optional error and
 * problem keys, the header and cookie lists and 64-bit numbers. Headers and cookies are filled
 * through keepHeaders and securityFacts, tying those helpers to the record shape. The last test
 * puts invalid UTF-8 into strings across the records and expects dumpJson to return valid JSON
 * with U+FFFD in place of the bad bytes.
 */
#include "checker/records.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "checker/headers.h"

namespace bm::checker {
namespace {

// The interface reads these records by key and counts on lists being lists;
// the whole text of the empty records pins the keys, their order and what is
// left out.
TEST(RecordJson, EmptyRecords) {
  EXPECT_EQ(dumpJson(toJson(SiteFacts{})),
            R"({"checkedAt":0,"url":"","finalUrl":"","ok":false,"status":0,"https":false,)"
            R"("certValid":false,"responseMs":0,"bytes":0,"truncated":false,"viewport":false,)"
            R"("title":"","description":false,"generator":"","copyrightYear":0,"booking":[],"social":[]})");
  EXPECT_EQ(dumpJson(toJson(SiteSource{})),
            R"({"url":"","finalUrl":"","ok":false,"status":0,"https":false,"headers":{},)"
            R"("cookies":[],"html":"","truncated":false,"css":[]})");
  EXPECT_EQ(dumpJson(toJson(SitePage{})),
            R"({"url":"","finalUrl":"","ok":false,"status":0,"html":"","truncated":false})");
  EXPECT_EQ(dumpJson(toJson(SiteAudit{})),
            R"({"checkedAt":0,"source":{"url":"","finalUrl":"","ok":false,"status":0,"https":false,)"
            R"("headers":{},"cookies":[],"html":"","truncated":false,"css":[]},"responseMs":0,"bytes":0,)"
            R"("certValid":false,"security":{"hsts":false,"hstsMaxAge":0,"csp":false,"frameOptions":false,)"
            R"("noSniff":false,"referrerPolicy":false,"xRobotsTag":"","httpRedirect":""},)"
            R"("robots":{"status":0,"found":false,"blocksHome":false,"sitemaps":[]},)"
            R"("sitemap":{"url":"","status":0,"found":false,"index":false,"urls":0,"truncated":false}})");
  EXPECT_EQ(dumpJson(toJson(CertFacts{})),
            R"({"issuer":"","subject":"","names":[],"notBefore":0,"notAfter":0,"daysLeft":0,"tlsVersion":""})");
}

// Each expected fragment spans the keys on both sides of error or problem, so it checks both that
// the key is written and where it sits.
TEST(RecordJson, ErrorAndProblemSitInTheirPlace) {
  struct Case {
    const char* name;
    OrderedJson json;
    std::string want;
  };
  SiteFacts facts;
  facts.error = "dns";
  SiteSource source;
  source.error = "http";
  source.status = 404;
  SitePage page;
  page.error = "other_site";
  RobotsFacts robots;
  robots.error = "other_site";
  SitemapFacts sitemap;
  sitemap.error = "timeout";
  CertFacts cert;
  cert.problem = "hostname";
  const Case cases[] = {
      {"facts", toJson(facts), R"({"checkedAt":0,"url":"","finalUrl":"","ok":false,"error":"dns","status":0,)"},
      {"source", toJson(source), R"({"url":"","finalUrl":"","ok":false,"error":"http","status":404,)"},
      {"page", toJson(page), R"({"url":"","finalUrl":"","ok":false,"error":"other_site","status":0,)"},
      {"robots", toJson(robots), R"({"status":0,"error":"other_site","found":false,)"},
      {"sitemap", toJson(sitemap), R"({"url":"","status":0,"error":"timeout","found":false,)"},
      {"cert", toJson(cert), R"("daysLeft":0,"problem":"hostname","tlsVersion":""})"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(dumpJson(c.json).find(c.want), std::string::npos) << c.name << ": " << dumpJson(c.json);
  }
}

TEST(RecordJson, AuditWithCertificateAndLists) {
  SiteAudit a;
  a.checkedAt = 1717200000123;
  a.bytes = 5'000'000'000;  // beyond 32 bits
  a.responseMs = 812;
  a.certValid = false;
  a.cert = CertFacts{};
  a.cert->names = {"shop.example", "www.shop.example"};
  a.cert->problem = "expired";
  a.cert->daysLeft = -1;
  a.cert->notAfter = 1717192800000;
  // keepHeaders writes names as its kept list spells them and in that list's order, so "server"
  // comes out as "Server" first and "Via" last as "via". Set-Cookie values become cookie names in
  // sorted order, so b=1 and a=2 give a and b.
  keepHeaders(a.source, {{"Via", "1.1 cache"}, {"X-Powered-By", "PHP"}, {"server", "Apache"},
                         {"Set-Cookie", "b=1"}, {"Set-Cookie", "a=2"}});
  a.source.css = {"body{}"};
  a.robots.sitemaps = {"https://shop.example/sitemap.xml"};

  // Parsing the dumped text back checks that the 64-bit values come through exactly, not only that
  // they print.
  std::string s = dumpJson(toJson(a));
  auto j = parseJson(s);
  ASSERT_TRUE(j) << s;
  EXPECT_EQ((*j)["checkedAt"], 1717200000123);
  EXPECT_EQ((*j)["bytes"], 5'000'000'000);
  EXPECT_EQ((*j)["cert"]["notAfter"], 1717192800000);
  EXPECT_EQ((*j)["cert"]["daysLeft"], -1);
  // headers in the kept-header order, not the arrival or alphabetical one
  EXPECT_NE(s.find(R"("headers":{"Server":"Apache","x-powered-by":"PHP","via":"1.1 cache"})"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find(R"("cookies":["a","b"])"), std::string::npos) << s;
  // When present, cert directly follows certValid.
  EXPECT_NE(s.find(R"("certValid":false,"cert":{"issuer":"")"), std::string::npos) << s;
  EXPECT_NE(s.find(R"("names":["shop.example","www.shop.example"])"), std::string::npos) << s;
  EXPECT_NE(s.find(R"("sitemaps":["https://shop.example/sitemap.xml"])"), std::string::npos) << s;
  EXPECT_NE(s.find(R"("css":["body{}"])"), std::string::npos) << s;
}

TEST(RecordJson, InvalidUtf8FromAWebsiteStillGivesValidJson) {
  // Several kinds of malformed UTF-8 in one string, each a different way the output could break.
  const std::string bad = "Caf\xe9 \xc3\x28 \xed\xa0\x80 \xf8\x88\x80\x80\x80";
  SiteFacts f;
  f.title = bad;
  f.generator = bad;
  f.booking = {bad};
  SiteSource src;
  // A long Server value and a cookie whose name holds the bad bytes carry them through keepHeaders
  // as well.
  keepHeaders(src, {{"Server", bad + std::string(300, 'x')}, {"Set-Cookie", bad + "=1"}});
  src.html = bad;
  src.css = {bad};
  SiteAudit a;
  a.source = src;
  // The bad bytes also pass through the security header handling into the audit.
  a.security = securityFacts({{"X-Robots-Tag", bad}}, true);
  a.robots.sitemaps = {bad};
  a.sitemap.url = bad;

  // The three records are dumped separately. Each must get through dumpJson without throwing and
  // still show the readable "Caf" next to the replaced bytes.
  for (const OrderedJson& j : {toJson(f), toJson(src), toJson(a)}) {
    std::string s;
    ASSERT_NO_THROW(s = dumpJson(j));
    EXPECT_TRUE(isValidJson(s)) << s;
    EXPECT_NE(s.find("\xef\xbf\xbd"), std::string::npos);  // U+FFFD stands in
    EXPECT_NE(s.find("Caf"), std::string::npos);
  }
}

}  // namespace
}  // namespace bm::checker
