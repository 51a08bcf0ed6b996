/*
 * Drives Methods only through call(), checking what the page sees: which names each set of engines
 * publishes, the exact rejection text of malformed calls, and the answers of the store, secret,
 * HTML, gateway, site-check and mail methods. The fixture wires a real Store and Writer in a
 * temporary directory, with a Methods over them and sealing on. The gateway, site and mail tests
 * each build their own Methods with only that engine present. The gateway test points every
 * endpoint at a local listener that never accepts, so it can tell whether a call reached the
 * network.
 */
#include "app/methods.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/base64.h"
#include "htmlfile/writer.h"
#include "checker/checker.h"
#include "mail/engine/engine.h"
#include "osm/client.h"
#include "seal/seal.h"
#include "store/store.h"
#include "testing/temp_dir.h"

namespace bm::app {
namespace {

// Records each path instead of opening it, so the HTML test can check what was opened and that a
// refused page opens nothing.
struct RecordingOpener final : htmlfile::Opener {
  std::vector<std::string> opened;
  Status open(const std::string& path) override {
    opened.push_back(path);
    return {};
  }
};

struct MethodsTest : ::testing::Test {
  // Runs once before any test of the suite. The static TempDir outlives every test, and
  // XDG_DATA_HOME points at it, so code that reads that variable during the tests uses this
  // directory instead of the user's.
  static void SetUpTestSuite() {
    static testing::TempDir keyHome;
    setenv("XDG_DATA_HOME", keyHome.path().c_str(), 1);
  }
  // Declared before store and writer, which read it in their initialisers; members are built in
  // declaration order, so moving it lower would hand them an unbuilt directory.
  testing::TempDir tmp;
  store::Store store{[&] {
    store::Options o;
    o.dir = tmp / "workspaces";
    o.sealer = std::make_shared<seal::Bound>(std::string(seal::kWorkspacePurpose));
    return o;
  }()};
  // Must come before writer, which keeps its address.
  RecordingOpener opener;
  htmlfile::Writer writer{[&] {
    htmlfile::WriterOptions o;
    o.tempDir = tmp.path();
    o.opener = &opener;
    return o;
  }()};
  // Only the store, the writer and sealing are present, so the store, HTML and secret methods are
  // published and no gateway, site or mail method is.
  Methods methods{Engines{&store, &writer, true}};

  // Takes Json by value so a test can pass a brace list such as {"w"}, which becomes the argument
  // array.
  CallResult call(std::string_view name, Json args) { return methods.call(name, args); }
};

TEST_F(MethodsTest, PublishesWhatItsEnginesOffer) {
  EXPECT_EQ(methods.names(), (std::vector<std::string>{"OpenHtml", "OpenSecret", "SealSecret", "StoreArchive",
                                                       "StoreArchives", "StoreCloseReady", "StoreOpen", "StoreRead",
                                                       "StoreReadArchive", "StoreRemove", "StoreWrite"}));
  // With no engine and sealing off nothing is published, and a name that exists elsewhere gets the
  // same refusal as one that never existed.
  Methods none{Engines{nullptr, nullptr, false}};
  EXPECT_TRUE(none.names().empty());
  EXPECT_EQ(none.call("StoreOpen", Json::array()).error, "invalid: there is no method StoreOpen");
}

TEST_F(MethodsTest, MalformedCallsAreRejectedNotCrashed) {
  struct Case {
    std::string method;
    Json args;
    std::string error;
  };
  // The first nine fail the generic checks of name, arity, type, list shape and NUL. The last two
  // pass those checks and are refused with the store methods' own texts.
  const Case cases[] = {
      {"Nope", Json::array(), "invalid: there is no method Nope"},
      {"startup", Json::array(), "invalid: there is no method startup"},
      {"StoreRead", Json::array(), "invalid: StoreRead takes 1 argument, not 0"},
      {"StoreWrite", Json::array({"w"}), "invalid: StoreWrite takes 2 arguments, not 1"},
      {"StoreRead", Json::array({42}), "invalid: argument 1 of StoreRead must be text, not a number"},
      {"StoreWrite", Json::array({"w", Json::object()}), "invalid: argument 2 of StoreWrite must be text, not an object"},
      {"StoreRead", Json::object(), "invalid: the arguments of StoreRead must be a list"},
      {"StoreRead", Json::array({std::string("w\0x", 3)}), "invalid: argument 1 of StoreRead can't contain a NUL character"},
      {"OpenHtml", Json::array({std::string("a\0b", 3), "<html>"}),
       "invalid: argument 1 of OpenHtml can't contain a NUL character"},
      {"StoreReadArchive", Json::array({"../../etc/passwd"}), "invalid: unknown archive"},
      {"StoreWrite", Json::array({"w", "{oops"}), "invalid: the workspace isn't valid JSON"},
  };
  // Every case must reject rather than throw or resolve; the method name is printed on failure to
  // tell the cases apart.
  for (const auto& c : cases) {
    auto r = call(c.method, c.args);
    EXPECT_FALSE(r.ok) << c.method;
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(MethodsTest, StoreRoundTripAndCloseReadyAlwaysResolves) {
  // 7 is the byte length of {"a":1}, the workspace text exactly as written.
  auto w = call("StoreWrite", {"w", "{\"a\":1}"});
  ASSERT_TRUE(w.ok) << w.error;
  EXPECT_EQ((*w.value)["bytes"], 7);
  auto r = call("StoreRead", {"w"});
  ASSERT_TRUE(r.ok);
  EXPECT_EQ((*r.value)["data"], "{\"a\":1}");
  // A workspace that was just written has no archives, so the list is empty.
  EXPECT_EQ(dumpJson((*call("StoreArchives", {"w"}).value)), "[]");
  // StoreCloseReady takes its arguments unchecked. No arguments, an empty or unexpected text, two
  // numbers, and an object that is not a list all resolve with no value.
  for (Json args : {Json::array(), Json::array({""}), Json::array({"timeout"}), Json::array({1, 2}), Json::object()}) {
    auto c = call("StoreCloseReady", args);
    EXPECT_TRUE(c.ok) << args.dump();
    EXPECT_FALSE(c.value);
  }
  // A malformed answer is not taken for "all saved".
  auto info = call("StoreOpen", Json::array());
  ASSERT_TRUE(info.ok);
  EXPECT_EQ((*info.value)["unsavedAtClose"]["error"], "invalid");
}

TEST_F(MethodsTest, SecretLengthsCountBytes) {
  struct Case {
    std::string secret;
    bool ok;
  };
  std::string threeByte;
  // Each euro sign is three bytes, so this text is refused although it has only 2000 characters.
  for (int i = 0; i < 2000; ++i) threeByte += "\xe2\x82\xac";  // 6000 bytes
  std::string fits;
  // 1365 × 3 = 4095 bytes fits under the 4096-byte limit; one more character would make 4098 and
  // be refused.
  for (int i = 0; i < 1365; ++i) fits += "\xe2\x82\xac";  // 4095 bytes
  // Empty text and 4097 bytes fall outside 1 to 4096; exactly 4096 single-byte characters is the
  // top end that still seals.
  const Case cases[] = {
      {"", false}, {std::string(4097, 'a'), false}, {threeByte, false}, {std::string(4096, 'a'), true}, {fits, true},
  };
  for (const auto& c : cases) {
    auto sealed = call("SealSecret", {c.secret});
    ASSERT_EQ(sealed.ok, c.ok) << c.secret.size();
    if (!c.ok) {
      EXPECT_EQ(sealed.error, "invalid: a secret is 1 to 4096 characters");
      continue;
    }
    // A sealed secret resolves as a JSON string, which OpenSecret must turn back into the exact
    // original bytes.
    auto opened = call("OpenSecret", {sealed.value->get<std::string>()});
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.value->get<std::string>(), c.secret);
  }
}

TEST_F(MethodsTest, OpenSecretRefusals) {
  // Sealed validly, but with the workspace purpose.
  auto sealedWorkspace = seal::Seal("key", seal::kWorkspacePurpose);
  ASSERT_TRUE(sealedWorkspace);
  struct Case {
    std::string text;
    std::string error;
  };
  // Empty text, text that is not base64 and an overlong run of 8196 characters are all "invalid".
  // Well-formed base64 that fails to open, or that was sealed for another purpose, is "locked".
  const Case cases[] = {
      {"", "invalid: not a sealed secret"},
      {"not base64!", "invalid: not a sealed secret"},
      {std::string(8196, 'A'), "invalid: not a sealed secret"},
      {"AAAA", "locked: this secret was encrypted for another user or computer"},
      // Sealed for another purpose: the same as another user's.
      {base64Encode(*sealedWorkspace), "locked: this secret was encrypted for another user or computer"},
  };
  // Only the first 20 characters are printed, since one case is 8196 long.
  for (const auto& c : cases) EXPECT_EQ(call("OpenSecret", {c.text}).error, c.error) << c.text.substr(0, 20);
  // Something that opens but is longer than any secret this program seals.
  auto big = seal::Seal(std::string(5000, 'k'), seal::kAuthenticatorPurpose);
  ASSERT_TRUE(big);
  // 5000 bytes is over the 4096 limit, so even a seal that opens is refused as not a sealed
  // secret.
  EXPECT_EQ(call("OpenSecret", {base64Encode(*big)}).error, "invalid: not a sealed secret");
}

TEST_F(MethodsTest, OpenHtmlWritesThenOpensAndStopsAtTheFirstFailure) {
  // OpenHtml resolves with no value once the file is written and handed to the opener.
  auto ok = call("OpenHtml", {"Summer Sale", "<!doctype html><title>x</title>"});
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_FALSE(ok.value);
  ASSERT_EQ(opener.opened.size(), 1u);
  // The file lands in the writer's directory, named from the title in lower case with the space as
  // a hyphen, followed by more characters.
  EXPECT_TRUE(opener.opened[0].starts_with(writer.dir() + "/summer-sale-"));
  // Content that isn't HTML is refused before anything is opened, so the opener still holds one
  // path.
  auto bad = call("OpenHtml", {"x", "no markup"});
  EXPECT_EQ(bad.error, "not_html: this isn't an HTML page");
  EXPECT_EQ(opener.opened.size(), 1u);
}

// A loopback listener that never accepts: every service of the gateway
// points at it, so a call that reached the network leaves a connection in
// its queue.
struct Listener {
  // Non-blocking, so reached() returns at once when no connection is waiting.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  int port = 0;
  Listener() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd, 8);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    // The bound address had port 0, so the kernel chose a free one; getsockname read it back, and
    // ntohs turns it from network byte order.
    port = ntohs(a.sin_port);
  }
  ~Listener() { ::close(fd); }
  // Takes one waiting connection and closes it, so each call consumes at most one; returns false
  // when none is queued.
  bool reached() {
    int c = ::accept(fd, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }
};

TEST(GatewayMethods, ServicesBelongToOneMethodAndRefusalsSendNothing) {
  Listener fake;
  osm::ClientOptions o;
  // Every URL of every service becomes this listener's address with the service name as path, so
  // any request that is sent lands in its queue.
  std::string base = "http://127.0.0.1:" + std::to_string(fake.port);
  for (auto& [service, list] : o.endpoints) {
    for (auto& url : list) url = base + "/" + service;
  }
  // Short enough that the one call that is sent ends at once.
  for (auto& [service, limits] : o.limits) limits.timeout = std::chrono::milliseconds(50);
  osm::Client client(std::move(o));
  // Only the gateway is present, so only its two methods are published.
  Methods methods{Engines{nullptr, nullptr, false, &client, nullptr}};
  EXPECT_EQ(methods.names(), (std::vector<std::string>{"OsmFetch", "ToolFetch"}));

  struct Case {
    const char* method;
    Json request;
    std::string error;
  };
  // Each case is refused: a service sent under the other method, a name in different case, a
  // service that is not text, a missing service, an unknown Photon path, a text endpoint, a
  // PageSpeed request without a url, and an endpoint number the service doesn't have.
  const Case cases[] = {
      {"OsmFetch", {{"service", "Overpass"}, {"body", "out;"}}, "osm: invalid request"},
      {"OsmFetch", {{"service", "dns"}, {"params", {{"name", "a.b"}}}}, "osm: invalid request"},
      {"OsmFetch", {{"service", 7}}, "osm: invalid request"},
      {"OsmFetch", Json::object(), "osm: invalid request"},
      {"ToolFetch", {{"service", "photon"}}, "osm: invalid request"},
      {"ToolFetch", {{"service", "overpass"}, {"body", "out;"}}, "osm: invalid request"},
      {"OsmFetch", {{"service", "photon"}, {"path", "API"}}, "osm: invalid request: unknown Photon path \"API\""},
      {"OsmFetch", {{"service", "photon"}, {"endpoint", "0"}}, "osm: invalid request: endpoint must be a whole number"},
      {"ToolFetch", {{"service", "pagespeed"}, {"params", {{"key", "AIza" + std::string(35, 'k')}}}},
       "osm: invalid request: PageSpeed needs a url"},
      {"ToolFetch", {{"service", "dns"}, {"endpoint", 2}, {"params", {{"name", "a.b"}}}},
       "osm: invalid request: unknown service or endpoint \"dns\" #2"},
  };
  for (const auto& c : cases) {
    auto r = methods.call(c.method, Json::array({c.request}));
    EXPECT_FALSE(r.ok) << c.request.dump();
    EXPECT_EQ(r.error, c.error) << c.request.dump();
  }
  // None of those refusals sent anything, so no connection is waiting.
  EXPECT_FALSE(fake.reached());
  // Shape errors fail the generic argument checks before the gateway sees the request.
  EXPECT_EQ(methods.call("ToolFetch", Json::array({"dns"})).error,
            "invalid: argument 1 of ToolFetch must be an object, not text");
  EXPECT_EQ(methods.call("OsmFetch", Json::array()).error, "invalid: OsmFetch takes 1 argument, not 0");
  EXPECT_FALSE(fake.reached());

  // An admitted request resolves with the gateway's answer, here the end of
  // its time limit with no answer from the server.
  auto r = methods.call("ToolFetch", Json::array({{{"service", "dns"}, {"params", {{"name", "a.b"}}}}}));
  // The call resolves even though the server never answers. The 50 ms limit ends it, and the
  // record reports status 0 and error "timeout" with the host it tried.
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(dumpJson(*r.value), R"({"status":0,"body":"","retryAfter":0,"error":"timeout","host":"127.0.0.1:)" +
                                    std::to_string(fake.port) + R"("})");
  // This one request did reach the listener.
  EXPECT_TRUE(fake.reached());
}

TEST(SiteMethods, AnswerEveryCallWithARecord) {
  checker::CheckerOptions o;
  o.resolver = std::make_shared<checker::StaticResolver>();  // no name is known
  checker::Checker c(std::move(o));
  // Only the checker is present, so only its four methods are published.
  Methods methods{Engines{nullptr, nullptr, false, nullptr, &c}};
  EXPECT_EQ(methods.names(), (std::vector<std::string>{"SiteAudit", "SiteCheck", "SitePage", "SiteSource"}));
  struct Case {
    const char* method;
    Json args;
    std::string_view expect;  // a fragment of the answer
  };
  const Case cases[] = {
      {"SiteCheck", Json::array(), R"("url":"","finalUrl":"","ok":false,"error":"invalid_url")"},
      {"SiteCheck", Json::array({7}), R"("error":"invalid_url")"},
      {"SiteCheck", Json::array({"ftp://shop.test/"}), R"("url":"ftp://shop.test/")"},
      {"SiteCheck", Json::array({"shop.test"}), R"("url":"https://shop.test/","finalUrl":"","ok":false,"error":"dns")"},
      {"SiteSource", Json::object(), R"("error":"invalid_url","status":0,"https":false,"headers":{},"cookies":[])"},
      {"SitePage", Json::array({"https://a.test/x", "b.test"}), R"("finalUrl":"https://a.test/x","ok":false,"error":"other_site")"},
      {"SitePage", Json::array({"https://a.test/x", nullptr}), R"("error":"dns")"},
      {"SiteAudit", Json::array({"a.test", "extra", 3}), R"("source":{"url":"https://a.test/")"},
  };
  for (const auto& c : cases) {
    auto r = methods.call(c.method, c.args);
    // ok must hold for every case, even the malformed ones; the error text is printed only if one
    // rejects.
    ASSERT_TRUE(r.ok) << c.method << " " << c.args.dump() << ": " << r.error;
    ASSERT_TRUE(r.value.has_value());
    EXPECT_NE(dumpJson(*r.value).find(c.expect), std::string::npos) << c.method << " " << dumpJson(*r.value);
  }
}

// The mail methods check their numbers before the engine runs: a message
// number that is negative, fractional, too large or not a number never
// reaches the server.
TEST_F(MethodsTest, MailArgumentsAreCheckedBeforeTheEngine) {
  // The engine keeps its files under the temporary directory.
  mail::Engine engine{mail::EngineOptions{.dir = tmp / "mail"}};
  // Only mail is present, so only the nine mail methods are published.
  Methods m{Engines{.store = nullptr, .writer = nullptr, .sealing = false, .mail = &engine}};
  EXPECT_EQ(m.names(), (std::vector<std::string>{"MailAttachment", "MailBody", "MailConnect", "MailDisconnect",
                                                 "MailFlag", "MailList", "MailMove", "MailSend", "MailStatus"}));
  struct Case {
    std::string method;
    Json args;
    std::string error;
  };
  // A message number must be whole and within 0 to 4294967295, so -1 and 4294967296 fail, and the
  // largest 64-bit unsigned value is echoed as written. 1e300 fails as not whole. The top value
  // 4294967295 and 0 pass and reach the engine, which answers not_connected, and refuses the flag
  // "read" even though nothing is connected.
  const Case cases[] = {
      {"MailList", Json::array({"inbox", 1.5}), "invalid: argument 2 of MailList must be a whole number, not 1.5"},
      {"MailList", Json::array({"inbox", "50"}), "invalid: argument 2 of MailList must be a whole number, not text"},
      {"MailFlag", Json::array({"inbox", -1, "seen"}),
       "invalid: argument 2 of MailFlag must be a message number, not -1"},
      {"MailFlag", Json::array({"inbox", 4294967296LL, "seen"}),
       "invalid: argument 2 of MailFlag must be a message number, not 4294967296"},
      {"MailFlag", Json::array({"inbox", 18446744073709551615ULL, "seen"}),
       "invalid: argument 2 of MailFlag must be a message number, not 18446744073709551615"},
      {"MailList", Json::array({"inbox", 1e300}), "invalid: argument 2 of MailList must be a whole number, not 1e+300"},
      {"MailMove", Json::array({"inbox", 7.25, "trash"}),
       "invalid: argument 2 of MailMove must be a message number, not 7.25"},
      {"MailMove", Json::array({"inbox", nullptr, "trash"}),
       "invalid: argument 2 of MailMove must be a message number, not null"},
      {"MailConnect", Json::array({"ann@shop.net", "pw"}),
       "invalid: argument 1 of MailConnect must be an object, not text"},
      {"MailConnect", Json::array({Json{{"email", 7}}, "pw"}), "invalid: argument 1 of MailConnect is not mail settings"},
      // Past the checks, the engine answers in its own words, with no
      // network: the settings are refused before any connection.
      {"MailConnect", Json::array({Json{{"email", "Ann <ann@shop.net>"}}, "pw"}),
       "invalid_email: Enter a valid email address."},
      {"MailConnect", Json::array({Json{{"email", "ann@shop.net"}, {"imap", {{"host", "imap.shop.net"}}},
                                        {"smtp", {{"host", "smtp.shop.net"}}}}, ""}),
       "missing_password: Enter your password or app password."},
      {"MailList", Json::array({"inbox", 4294967295LL}), "not_connected: No mailbox is connected."},
      {"MailFlag", Json::array({"inbox", 4294967295LL, "read"}), "unknown_flag|read: Unknown flag \"read\"."},
      {"MailMove", Json::array({"inbox", 0, "trash"}), "not_connected: No mailbox is connected."},
      {"MailAttachment", Json::array({"inbox", 3, "1"}),
       "invalid: argument 3 of MailAttachment must be a whole number, not text"},
      {"MailBody", Json::array({"inbox", 3}), "not_connected: No mailbox is connected."},
      {"MailSend", Json::array({"hello"}), "invalid: argument 1 of MailSend must be an object, not text"},
      {"MailSend", Json::array({Json{{"to", "lead@shop-two.net"}}}), "invalid: \"to\" has the wrong type"},
      {"MailSend", Json::array({Json{{"to", Json::array({Json{{"email", "lead@shop-two.net"}}})}}}),
       "not_connected: No mailbox is connected."},
  };
  // Each case must reject, either with the generic argument text or with the engine's own code and
  // message.
  for (const auto& c : cases) {
    auto r = m.call(c.method, c.args);
    EXPECT_FALSE(r.ok) << c.method << " " << c.args.dump();
    EXPECT_EQ(r.error, c.error) << c.args.dump();
  }
  // With nothing connected, MailStatus still resolves, with every folder name empty.
  auto status = m.call("MailStatus", Json::array());
  ASSERT_TRUE(status.ok);
  EXPECT_EQ(dumpJson(*status.value),
            R"({"connected":false,"folders":{"inbox":"","sent":"","drafts":"","trash":"","archive":"","junk":""}})");
  // MailDisconnect resolves even when nothing is connected.
  EXPECT_TRUE(m.call("MailDisconnect", Json::array()).ok);
}

}  // namespace
}  // namespace bm::app
