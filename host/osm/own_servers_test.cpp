#include "osm/own_servers.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "osm/client.h"
#include "testing/temp_dir.h"

namespace bm::osm {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Servers = std::vector<std::string>;
using testing::TempDir;
using testing::writeFile;

constexpr const char* kHttps = "must use https (plain http only with a loopback or private IP address, never a name)";

std::string ofLength(size_t n) {
  std::string head = "https://overpass.example.org/", tail = "/interpreter";
  return head + std::string(n - head.size() - tail.size(), 'a') + tail;
}

TEST(OwnServersTest, UrlRules) {
  struct Case {
    std::string url;
    std::string want;  // the URL used when accepted, else the reason
    bool ok;
  };
  const Case cases[] = {
      {"https://overpass.example.org/api/interpreter", "https://overpass.example.org/api/interpreter", true},
      {"http://192.168.1.20:12345/api/interpreter", "http://192.168.1.20:12345/api/interpreter", true},
      {"http://127.0.0.1:18790/api/interpreter", "http://127.0.0.1:18790/api/interpreter", true},
      {"http://10.0.0.1/interpreter", "http://10.0.0.1/interpreter", true},
      {"http://172.31.255.255/api/interpreter", "http://172.31.255.255/api/interpreter", true},
      {"http://[::1]:8080/api/interpreter", "http://[::1]:8080/api/interpreter", true},
      {"http://[fd00::5]/api/interpreter", "http://[fd00::5]/api/interpreter", true},
      {"https://localhost/api/interpreter", "https://localhost/api/interpreter", true},
      // What is checked is what curl will dial: the odd IPv4 spellings are
      // read as curl reads them, and kept in that form.
      {"http://0x7f.1/api/interpreter", "http://127.0.0.1/api/interpreter", true},
      {"http://010.0.0.1/api/interpreter", kHttps, false},  // octal: 8.0.0.1
      {ofLength(2048), ofLength(2048), true},
      {ofLength(2049), "is longer than 2048 bytes", false},

      {"http://localhost/api/interpreter", kHttps, false},
      {"http://overpass.example.org/api/interpreter", kHttps, false},
      {"http://172.32.0.1/api/interpreter", kHttps, false},
      {"http://192.169.0.1/api/interpreter", kHttps, false},
      {"http://[fe80::1%25eth0]/api/interpreter", kHttps, false},
      {"http://[fe00::1]/api/interpreter", kHttps, false},
      {"ftp://overpass.example.org/api/interpreter", kHttps, false},
      {"https://user:secret@overpass.example.org/api/interpreter", "must not carry a user name or password", false},
      {"https://@overpass.example.org/api/interpreter", "must not carry a user name or password", false},
      {"https://overpass.example.org/api/interpreter?x=1", "must not have a query or fragment", false},
      {"https://overpass.example.org/api/interpreter#", "must not have a query or fragment", false},
      {"https://overpass.example.org/api/interpreter/", "must end in /interpreter", false},
      {"https://overpass.example.org/api%2Finterpreter", "must end in /interpreter", false},
      {"https://overpass.example.org/api/status", "must end in /interpreter", false},
      {"https://overpass.example.org", "must end in /interpreter", false},
      {"overpass.example.org/api/interpreter", "is not a URL", false},
      {"http:///192.168.1.1/api/interpreter", "is not a URL", false},
      {"https://overpass.example.org/api/interpreter ", "is not a URL", false},
      {"https://a\0b.org/api/interpreter"s, "is not a URL", false},
      {"", "is not a URL", false},
  };
  for (const auto& c : cases) {
    auto got = checkOwnServer(c.url);
    ASSERT_EQ(got.has_value(), c.ok) << c.url.substr(0, 80);
    EXPECT_EQ(got ? *got : got.error().message, c.want) << c.url.substr(0, 80);
  }
}

TEST(OwnServersTest, FileRules) {
  enum class Kind { File, Missing, Link, Dir, Fifo };
  const std::string a = "https://a.example.org/api/interpreter", b = "http://10.0.0.2:8080/api/interpreter";
  const std::string two = R"({"endpoints": [")" + a + R"(", ")" + b + R"("]})";
  auto padded = [&](size_t size) { return two + std::string(size - two.size(), ' '); };
  struct Case {
    const char* name;
    Kind kind;
    std::string text;
    std::optional<Servers> want;  // nullopt with an empty error: no file
    std::string error;
  };
  const Case cases[] = {
      {"missing", Kind::Missing, "", std::nullopt, ""},
      {"two servers", Kind::File, two, Servers{a, b}, ""},
      {"exactly 64 KiB", Kind::File, padded(64 * 1024), Servers{a, b}, ""},
      {"one byte more", Kind::File, padded(64 * 1024 + 1), std::nullopt, "it is larger than 64 KiB"},
      {"empty list", Kind::File, R"({"endpoints": []})", std::nullopt, "\"endpoints\" is empty; list 1 to 3 servers"},
      {"four servers", Kind::File, R"({"endpoints": [")" + a + "\",\"" + a + "\",\"" + a + "\",\"" + a + "\"]}",
       std::nullopt, "\"endpoints\" lists 4 servers; list 1 to 3 (a longer list is refused, not cut short)"},
      {"not JSON", Kind::File, "endpoints: " + a, std::nullopt, "it is not valid JSON"},
      {"empty file", Kind::File, "", std::nullopt, "it is not valid JSON"},
      {"not UTF-8", Kind::File, "{\"endpoints\": [\"\xff\"]}", std::nullopt, "it is not valid JSON"},
      {"deeply nested", Kind::File, std::string(60000, '['), std::nullopt, "it is not valid JSON"},
      {"a list", Kind::File, "[\"" + a + "\"]", std::nullopt, "it must be a JSON object with a list \"endpoints\""},
      {"endpoints a string", Kind::File, R"({"endpoints": ")" + a + "\"}", std::nullopt,
       "it must be a JSON object with a list \"endpoints\""},
      {"entry a number", Kind::File, R"({"endpoints": [")" + a + R"(", 5]})", std::nullopt,
       "entry 2 is not a string"},
      {"another field", Kind::File, R"({"endpoints": [")" + a + R"("], "timeout": 60})", std::nullopt,
       "\"endpoints\" is the only field it may have"},
      // The reason names the position, never the text: no password echoed.
      {"bad second entry", Kind::File, R"({"endpoints": [")" + a + R"(", "https://me:hunter2@b.org/interpreter"]})",
       std::nullopt, "entry 2 must not carry a user name or password"},
      {"a link to a good file", Kind::Link, two, std::nullopt, "it is a symbolic link"},
      {"a folder", Kind::Dir, "", std::nullopt, "it is not a regular file"},
      {"a FIFO", Kind::Fifo, "", std::nullopt, "it is not a regular file"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir / "overpass.json";
    switch (c.kind) {
      case Kind::File: writeFile(path, c.text); break;
      case Kind::Missing: break;
      case Kind::Link:
        writeFile(dir / "real.json", c.text);
        ASSERT_EQ(symlink((dir / "real.json").c_str(), path.c_str()), 0);
        break;
      case Kind::Dir: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); break;
      case Kind::Fifo: ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); break;
    }
    auto got = readOwnServers(path);
    ASSERT_EQ(got.has_value(), c.error.empty()) << c.name << ": " << (got ? "" : got.error().message);
    if (got) EXPECT_EQ(*got, c.want) << c.name;
    else EXPECT_EQ(got.error().message, c.error) << c.name;
  }
}

TEST(OwnServersTest, SlotsRepeatTheListInOrder) {
  struct Case {
    Servers servers, want;
  };
  const Case cases[] = {
      {{"a"}, {"a", "a", "a"}},
      {{"a", "b"}, {"a", "b", "a"}},
      {{"a", "b", "c"}, {"a", "b", "c"}},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(fillSlots(c.servers), c.want) << c.servers.size();
}

TEST(OwnServersTest, OnlyAValidFileReplacesTheOverpassList) {
  // The try-out build's default stands in for any base the program starts from.
  Endpoints base = defaultEndpoints();
  base["overpass"] = Servers(3, "http://127.0.0.1:18790/api/interpreter");
  const std::string mine = "https://mine.example.org/api/interpreter";
  struct Case {
    const char* name;
    std::optional<std::string> text;
    Servers want;
    std::string ignored;
  };
  const Case cases[] = {
      {"missing", std::nullopt, base["overpass"], ""},
      {"valid", R"({"endpoints": [")" + mine + "\"]}", {mine, mine, mine}, ""},
      {"invalid", R"({"endpoints": ["http://mine.example.org/api/interpreter"]})", base["overpass"],
       std::string("entry 1 ") + kHttps},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.text) writeFile(dir / "overpass.json", *c.text);
    EndpointChoice got = withOwnServers(base, dir / "overpass.json");
    EXPECT_EQ(got.endpoints.at("overpass"), c.want) << c.name;
    EXPECT_EQ(got.ignored, c.ignored) << c.name;
    EXPECT_EQ(got.endpoints.at("photon"), base.at("photon")) << c.name;
  }
}

// A loopback Overpass stand-in that records what reaches it.
class FakeOverpass {
 public:
  FakeOverpass() {
    server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lk(mu_);
      seen_.push_back(req.path + " " + req.body);
      res.set_content("{\"elements\":[]}", "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 5000 && !server_.is_running(); ++i) std::this_thread::sleep_for(1ms);
  }
  ~FakeOverpass() {
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> seen() {
    std::lock_guard lk(mu_);
    return seen_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<std::string> seen_;
};

TEST(OwnServersTest, TheLastSlotReachesTheUsersFirstServer) {
  for (const char* v : {"http_proxy", "all_proxy", "ALL_PROXY"}) unsetenv(v);
  FakeOverpass fake;
  TempDir dir;
  writeFile(dir / "overpass.json", R"({"endpoints": [")" + fake.url("/mine/api/interpreter") + R"(", ")" +
                                       fake.url("/other/api/interpreter") + "\"]}");
  EndpointChoice choice = withOwnServers(defaultEndpoints(), dir / "overpass.json");
  ASSERT_EQ(choice.ignored, "");
  ClientOptions o;
  o.endpoints = choice.endpoints;
  Client client(std::move(o));

  auto res = client.Fetch(Context::background(), {"overpass", 2, "", {}, "node(1);out;"});
  ASSERT_TRUE(res) << res.error().message;
  EXPECT_EQ(res->status, 200) << res->error;
  EXPECT_EQ(res->body, "{\"elements\":[]}");
  EXPECT_EQ(fake.seen(), std::vector<std::string>{"/mine/api/interpreter data=node%281%29%3Bout%3B"});
}

}  // namespace
}  // namespace bm::osm
