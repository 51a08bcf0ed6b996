/*
 * Checks BuildURL with one table of cases, each expecting an exact URL or an exact refusal
 * message, then checks requestFromJson's refusals and the JSON form of a Response. The expected
 * URLs are those of defaultEndpoints. The cases fix the query order, the encoding and every length
 * limit on both sides of its edge, so a change to a rule, a bound or the encoder shows up as a
 * precise mismatch.
 */
#include <gtest/gtest.h>

#include "osm/gateway.h"

namespace bm::osm {
namespace {

// 39 bytes, "AIza" plus 35 characters, the only length the key rule accepts; the cases cut one
// byte off or add one to test both sides.
const std::string kKey = "AIza" + std::string(35, 'k');
// Every refusal message starts with this; a Case whose want starts with "osm:" goes down the
// refusal branch of the loop.
const std::string E = "osm: invalid request: ";

struct Case {
  // Printed with every failure so the failing case can be found in the table.
  const char* what;
  Request req;
  std::string want;  // the URL, or the refusal text when it starts with "osm:"
};

// Request is filled by position as service, endpoint, path, params, body; Photon defaults to
// endpoint 0 and path "api".
Request photon(std::map<std::string, std::string> p, std::string path = "api") {
  return {"photon", 0, std::move(path), std::move(p), ""};
}
// Path and body stay empty; only params and the endpoint index reach buildToolURL.
Request tool(const char* service, std::map<std::string, std::string> p, int64_t endpoint = 0) {
  return {service, endpoint, "", std::move(p), ""};
}
// Only body and endpoint are set, since BuildURL ignores Overpass path and params.
Request overpass(std::string body, int64_t endpoint = 0) { return {"overpass", endpoint, "", {}, std::move(body)}; }

// Encoding cases fix the encoder's exact output: a space becomes '+'; '&', '=', '+', '/', '?',
// ',', ':', '!' and '%' are percent-encoded; '~', '.', '_' and '-' stay as they are; and é becomes
// its UTF-8 bytes %C3%A9. Names and enum words are compared exactly, except the DNS type, which is
// checked without case and sent unchanged. "key checked before the url" shows that value rules run
// before the required-parameter checks.
TEST(BuildURL, ServiceTableRulesAndEncoding) {
  // Base URLs with '?' already attached, so an expected URL is the prefix plus the query in name
  // order.
  const std::string ps = "https://www.googleapis.com/pagespeedonline/v5/runPagespeed?";
  const std::string wb = "https://web.archive.org/cdx/search/cdx?";
  const std::string wa = "https://archive.org/wayback/available?";
  // A valid url for cases that test another parameter; it is sent as https%3A%2F%2Fexample.com%2F.
  const std::string site = "https://example.com/";
  // Edges in the table: "overpass padded to the limit" is 1 + 16382 + 1 = 16384 bytes and passes,
  // so blank padding counts; the 253-byte DNS name is 63+1+63+1+63+1+61; "collapse 41 bytes"
  // ("!urlkey:" is 8, plus 33) fails on the 40-byte cap although its pattern would allow it;
  // "filter 80 bytes" is 19 + 1 + 60; "limit beyond 64 bits" has 20 digits, one more than the
  // largest int64_t. "service quoted with escapes" shows quote escaping the quotation mark, the
  // newline and the raw byte.
  const Case cases[] = {
      // Services and endpoints.
      {"unknown service", tool("maps", {}), E + "unknown service or endpoint \"maps\" #0"},
      {"service names are exact", Request{"Overpass", 0, "", {}, "x"},
       E + "unknown service or endpoint \"Overpass\" #0"},
      {"negative index", tool("dns", {{"name", "a.b"}}, -1), E + "unknown service or endpoint \"dns\" #-1"},
      {"overpass #3", overpass("x", 3), E + "unknown service or endpoint \"overpass\" #3"},
      {"dns #2", tool("dns", {{"name", "a.b"}}, 2), E + "unknown service or endpoint \"dns\" #2"},
      {"service quoted with escapes", tool("a\"b\n\xff", {}),
       E + "unknown service or endpoint \"a\\\"b\\n\\xff\" #0"},
      {"overpass #0", overpass("node(1);out;"), "https://overpass-api.de/api/interpreter"},
      {"overpass #1", overpass("node(1);out;", 1), "https://overpass.kumi.systems/api/interpreter"},
      {"overpass #2", overpass("node(1);out;", 2), "https://overpass.private.coffee/api/interpreter"},
      {"overpass ignores path and params", Request{"overpass", 0, "x", {{"a", "b"}}, "q"},
       "https://overpass-api.de/api/interpreter"},
      {"dns #0", tool("dns", {{"name", "example.com"}, {"type", "A"}}),
       "https://cloudflare-dns.com/dns-query?name=example.com&type=A"},
      {"dns #1", tool("dns", {{"name", "example.com"}}, 1), "https://dns.google/resolve?name=example.com"},

      // Overpass query size.
      {"overpass 16384 bytes", overpass(std::string(16384, 'n')), "https://overpass-api.de/api/interpreter"},
      {"overpass 16385 bytes", overpass(std::string(16385, 'n')), E + "empty or oversized Overpass query"},
      {"overpass white space only", overpass(" \n\t\r\n "), E + "empty or oversized Overpass query"},
      {"overpass no-break spaces only", overpass("\xC2\xA0\xE3\x80\x80"), E + "empty or oversized Overpass query"},
      {"overpass empty", overpass(""), E + "empty or oversized Overpass query"},
      {"overpass padded to the limit", overpass(" " + std::string(16382, 'n') + " "),
       "https://overpass-api.de/api/interpreter"},

      // Photon paths and names.
      {"photon no params", photon({}), "https://photon.komoot.io/api/"},
      {"photon empty path", photon({}, ""), "https://photon.komoot.io/api/"},
      {"photon reverse", photon({{"lat", "48.1"}, {"lon", "11.5"}}, "reverse"),
       "https://photon.komoot.io/reverse?lat=48.1&lon=11.5"},
      {"photon API refused", photon({}, "API"), E + "unknown Photon path \"API\""},
      {"photon other path", photon({}, "../x"), E + "unknown Photon path \"../x\""},
      {"photon all names", photon({{"q", "a"}, {"limit", "7"}, {"lang", "de"}, {"lat", "1"}, {"lon", "2"},
                                   {"zoom", "3"}, {"location_bias_scale", "0.2"}, {"bbox", "1,2,3,4"},
                                   {"osm_tag", "shop"}, {"layer", "city"}}),
       "https://photon.komoot.io/api/?bbox=1%2C2%2C3%2C4&lang=de&lat=1&layer=city&limit=7&"
       "location_bias_scale=0.2&lon=2&osm_tag=shop&q=a&zoom=3"},
      {"photon unknown name", photon({{"key", "x"}}), E + "Photon parameter \"key\" not allowed"},
      {"photon name case", photon({{"Q", "x"}}), E + "Photon parameter \"Q\" not allowed"},
      {"photon 300 bytes", photon({{"q", std::string(300, 'a')}}),
       "https://photon.komoot.io/api/?q=" + std::string(300, 'a')},
      {"photon 301 bytes", photon({{"q", std::string(301, 'a')}}), E + "Photon parameter \"q\" too long"},

      // Exact encoding.
      {"encoding", photon({{"q", "Café & Bar = a+b c~d.e_f-g/h?"}}),
       "https://photon.komoot.io/api/?q=Caf%C3%A9+%26+Bar+%3D+a%2Bb+c~d.e_f-g%2Fh%3F"},
      {"encoding of control and percent", photon({{"q", "100%\n"}}), "https://photon.komoot.io/api/?q=100%25%0A"},

      // Tool parameter names.
      {"pagespeed unknown name", tool("pagespeed", {{"url", site}, {"foo", "1"}}),
       E + "pagespeed parameter \"foo\" not allowed"},
      {"name with digits", tool("dns", {{"name", "a.b"}, {"type2", "A"}}), E + "dns parameter \"type2\" not allowed"},
      {"photon name elsewhere", tool("wayback", {{"q", "x"}, {"url", "a.b"}}),
       E + "wayback parameter \"q\" not allowed"},

      // PageSpeed.
      {"pagespeed full", tool("pagespeed", {{"url", "https://example.com/a b"}, {"strategy", "mobile"},
                                            {"category", "PERFORMANCE,SEO"}, {"locale", "de-AT"}, {"key", kKey}}),
       ps + "category=PERFORMANCE&category=SEO&key=" + kKey +
           "&locale=de-AT&strategy=mobile&url=https%3A%2F%2Fexample.com%2Fa+b"},
      {"category order kept", tool("pagespeed", {{"url", site}, {"category", "SEO,ACCESSIBILITY,BEST_PRACTICES"}}),
       ps + "category=SEO&category=ACCESSIBILITY&category=BEST_PRACTICES&url=https%3A%2F%2Fexample.com%2F"},
      {"category trailing comma", tool("pagespeed", {{"url", site}, {"category", "PERFORMANCE,"}}),
       E + "pagespeed parameter \"category\" has an unexpected value"},
      {"category empty", tool("pagespeed", {{"url", site}, {"category", ""}}),
       E + "pagespeed parameter \"category\" has an unexpected value"},
      {"category lower case", tool("pagespeed", {{"url", site}, {"category", "performance"}}),
       E + "pagespeed parameter \"category\" has an unexpected value"},
      {"strategy", tool("pagespeed", {{"url", site}, {"strategy", "Mobile"}}),
       E + "pagespeed parameter \"strategy\" has an unexpected value"},
      {"locale three letters", tool("pagespeed", {{"url", site}, {"locale", "deu"}}), ps + "locale=deu&url=" +
       "https%3A%2F%2Fexample.com%2F"},
      {"locale too long", tool("pagespeed", {{"url", site}, {"locale", "de-123456789"}}),
       E + "pagespeed parameter \"locale\" has an unexpected value"},
      {"locale trailing newline", tool("pagespeed", {{"url", site}, {"locale", "de\n"}}),
       E + "pagespeed parameter \"locale\" has an unexpected value"},
      {"key one short", tool("pagespeed", {{"url", site}, {"key", kKey.substr(0, 38)}}),
       E + "pagespeed parameter \"key\" has an unexpected value"},
      {"key one long", tool("pagespeed", {{"url", site}, {"key", kKey + "k"}}),
       E + "pagespeed parameter \"key\" has an unexpected value"},
      {"key wrong prefix", tool("pagespeed", {{"url", site}, {"key", "AIzb" + std::string(35, 'k')}}),
       E + "pagespeed parameter \"key\" has an unexpected value"},
      {"key only", tool("pagespeed", {{"key", kKey}}), E + "PageSpeed needs a url"},
      {"key checked before the url", tool("pagespeed", {{"key", "nope"}}),
       E + "pagespeed parameter \"key\" has an unexpected value"},
      {"url empty", tool("pagespeed", {{"url", ""}}), E + "pagespeed parameter \"url\" has an unexpected value"},
      {"url ftp", tool("pagespeed", {{"url", "ftp://example.com/"}}),
       E + "pagespeed parameter \"url\" has an unexpected value"},
      {"url without host", tool("pagespeed", {{"url", "http:///path"}}),
       E + "pagespeed parameter \"url\" has an unexpected value"},
      {"url upper-case scheme", tool("pagespeed", {{"url", "HTTPS://example.com"}}),
       ps + "url=HTTPS%3A%2F%2Fexample.com"},
      {"url 2048 bytes", tool("pagespeed", {{"url", "https://e.com/" + std::string(2034, 'p')}}),
       ps + "url=https%3A%2F%2Fe.com%2F" + std::string(2034, 'p')},
      {"url 2049 bytes", tool("pagespeed", {{"url", "https://e.com/" + std::string(2035, 'p')}}),
       E + "pagespeed parameter \"url\" has an unexpected value"},

      // DNS.
      {"dns type lower case sent as given", tool("dns", {{"name", "example.com"}, {"type", "mx"}}),
       "https://cloudflare-dns.com/dns-query?name=example.com&type=mx"},
      {"dns type ANY", tool("dns", {{"name", "example.com"}, {"type", "ANY"}}),
       E + "dns parameter \"type\" has an unexpected value"},
      {"dns name 253 bytes", tool("dns", {{"name", std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                                    std::string(63, 'c') + "." + std::string(61, 'd')}}),
       "https://cloudflare-dns.com/dns-query?name=" + std::string(63, 'a') + "." + std::string(63, 'b') + "." +
           std::string(63, 'c') + "." + std::string(61, 'd')},
      {"dns name 254 bytes", tool("dns", {{"name", std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                                    std::string(63, 'c') + "." + std::string(62, 'd')}}),
       E + "dns parameter \"name\" has an unexpected value"},
      {"dns label 64 bytes", tool("dns", {{"name", std::string(64, 'a') + ".com"}}),
       E + "dns parameter \"name\" has an unexpected value"},
      {"dns trailing dot and underscore", tool("dns", {{"name", "_dmarc.example.com."}, {"type", "TXT"}}),
       "https://cloudflare-dns.com/dns-query?name=_dmarc.example.com.&type=TXT"},
      {"dns empty label", tool("dns", {{"name", "a..b"}}), E + "dns parameter \"name\" has an unexpected value"},
      {"dns no name", tool("dns", {{"type", "A"}}), E + "DNS needs a name"},
      {"dns empty name", tool("dns", {{"name", ""}}), E + "dns parameter \"name\" has an unexpected value"},

      // The web archive.
      {"wayback full", tool("wayback", {{"url", "example.com/shop"}, {"output", "json"}, {"fl", "timestamp,digest"},
                                        {"collapse", "digest"}, {"filter", "statuscode:200"}, {"limit", "-5"},
                                        {"from", "2019"}, {"to", "20201231235959"}, {"fastLatest", "true"},
                                        {"matchType", "prefix"}}),
       wb + "collapse=digest&fastLatest=true&filter=statuscode%3A200&fl=timestamp%2Cdigest&from=2019&limit=-5&"
            "matchType=prefix&output=json&to=20201231235959&url=example.com%2Fshop"},
      {"siteRef single label", tool("wayback", {{"url", "localhost/x"}}),
       E + "wayback parameter \"url\" has an unexpected value"},
      {"siteRef ftp", tool("wayback", {{"url", "ftp://example.com/"}}),
       E + "wayback parameter \"url\" has an unexpected value"},
      {"siteRef with scheme", tool("wayback", {{"url", "http://example.com/"}}),
       wb + "url=http%3A%2F%2Fexample.com%2F"},
      {"siteRef bare host", tool("wayback-available", {{"url", "example.com"}, {"timestamp", "20200101"}}),
       wa + "timestamp=20200101&url=example.com"},
      {"limit 100000", tool("wayback", {{"url", "a.b"}, {"limit", "100000"}}), wb + "limit=100000&url=a.b"},
      {"limit -100000", tool("wayback", {{"url", "a.b"}, {"limit", "-100000"}}), wb + "limit=-100000&url=a.b"},
      {"limit 100001", tool("wayback", {{"url", "a.b"}, {"limit", "100001"}}),
       E + "wayback parameter \"limit\" has an unexpected value"},
      {"limit exponent", tool("wayback", {{"url", "a.b"}, {"limit", "1e3"}}),
       E + "wayback parameter \"limit\" has an unexpected value"},
      {"limit beyond 64 bits", tool("wayback", {{"url", "a.b"}, {"limit", "99999999999999999999"}}),
       E + "wayback parameter \"limit\" has an unexpected value"},
      {"fl upper case", tool("wayback", {{"url", "a.b"}, {"fl", "Timestamp"}}),
       E + "wayback parameter \"fl\" has an unexpected value"},
      {"fl 81 bytes", tool("wayback", {{"url", "a.b"}, {"fl", std::string(81, 'a')}}),
       E + "wayback parameter \"fl\" has an unexpected value"},
      {"collapse 40 bytes", tool("wayback", {{"url", "a.b"}, {"collapse", "!urlkey:" + std::string(32, 'x')}}),
       wb + "collapse=%21urlkey%3A" + std::string(32, 'x') + "&url=a.b"},
      {"collapse 41 bytes", tool("wayback", {{"url", "a.b"}, {"collapse", "!urlkey:" + std::string(33, 'x')}}),
       E + "wayback parameter \"collapse\" has an unexpected value"},
      {"filter 80 bytes", tool("wayback", {{"url", "a.b"}, {"filter", std::string(19, 'f') + ":" +
                                                                      std::string(60, 'v')}}),
       wb + "filter=" + std::string(19, 'f') + "%3A" + std::string(60, 'v') + "&url=a.b"},
      {"filter value over 60", tool("wayback", {{"url", "a.b"}, {"filter", "f:" + std::string(61, 'v')}}),
       E + "wayback parameter \"filter\" has an unexpected value"},
      {"from 15 digits", tool("wayback", {{"url", "a.b"}, {"from", std::string(15, '1')}}),
       E + "wayback parameter \"from\" has an unexpected value"},
      {"output", tool("wayback", {{"url", "a.b"}, {"output", "xml"}}),
       E + "wayback parameter \"output\" has an unexpected value"},
      {"matchType", tool("wayback", {{"url", "a.b"}, {"matchType", "Host"}}),
       E + "wayback parameter \"matchType\" has an unexpected value"},
      {"wayback needs a url", tool("wayback", {{"output", "json"}}), E + "the Internet Archive needs a url"},
      {"available needs a url", tool("wayback-available", {{"timestamp", "2020"}}),
       E + "the Internet Archive needs a url"},
  };
  // An ASSERT failure returns from the whole test, so cases after the first fatal failure are not
  // run.
  for (const auto& c : cases) {
    auto got = BuildURL(c.req);
    if (c.want.starts_with("osm:")) {
      // gtest evaluates the streamed message only when the assertion fails, so *got is read only
      // when a URL was built by mistake, and got.error() below only when building failed.
      ASSERT_FALSE(got) << c.what << ": built " << *got;
      // The error kind is checked apart from the text, so the right words with another error code
      // still fail.
      EXPECT_TRUE(isInvalidRequest(got.error())) << c.what;
      EXPECT_EQ(got.error().message, c.want) << c.what;
    } else {
      ASSERT_TRUE(got) << c.what << ": " << got.error().message;
      // Exact equality, so any change in name order, separators or encoding fails the case.
      EXPECT_EQ(*got, c.want) << c.what;
    }
  }
}

TEST(BuildURL, RequestsFromJson) {
  struct JsonCase {
    const char* json;
    std::string error;  // empty: accepted
  };
  // JSON null for path, params or body counts as absent. The endpoint must be a JSON integer, so
  // 1.5 and "0" are refused, and 18446744073709551615 (2^64 − 1) is refused as out of range, not
  // as fractional.
  const JsonCase cases[] = {
      {R"({"service":"dns","endpoint":1,"params":{"name":"a.b"}})", ""},
      {R"({"service":"photon"})", ""},
      {R"({"service":"photon","path":null,"params":null,"body":null})", ""},
      {R"([])", E + "the request must be an object"},
      {R"({"service":1})", E + "service must be text"},
      {R"({"service":"dns","endpoint":1.5})", E + "endpoint must be a whole number"},
      {R"({"service":"dns","endpoint":"0"})", E + "endpoint must be a whole number"},
      {R"({"service":"dns","endpoint":18446744073709551615})", E + "endpoint is out of range"},
      {R"({"service":"dns","params":{"name":5}})", E + "parameter \"name\" must be text"},
      {R"({"service":"dns","params":["a"]})", E + "params must be an object"},
  };
  for (const auto& c : cases) {
    // parseJson's result is dereferenced unchecked; every input here is well-formed JSON, so only
    // requestFromJson's own checks are exercised.
    auto r = requestFromJson(*parseJson(c.json));
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.json;
    } else {
      ASSERT_FALSE(r) << c.json;
      EXPECT_EQ(r.error().message, c.error) << c.json;
    }
  }
  // A negative endpoint passes parsing; only BuildURL refuses it, naming the service and the
  // index.
  auto r = requestFromJson(*parseJson(R"({"service":"dns","endpoint":-3,"params":{"name":"a.b"}})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(BuildURL(*r).error().message, E + "unknown service or endpoint \"dns\" #-3");
}

// Keys follow Response's fields: status, body, retryAfter, error, host. The error key is left out
// only when empty, while an empty body and a zero retryAfter are still written; "timeout" lands
// between retryAfter and host.
TEST(BuildURL, ResponseJsonOmitsAnEmptyErrorOnly) {
  EXPECT_EQ(dumpJson(toJson(Response{200, "", 0, "", "h:1"})), R"({"status":200,"body":"","retryAfter":0,"host":"h:1"})");
  EXPECT_EQ(dumpJson(toJson(Response{0, "", 0, "timeout", "h"})),
            R"({"status":0,"body":"","retryAfter":0,"error":"timeout","host":"h"})");
}

}  // namespace
}  // namespace bm::osm
