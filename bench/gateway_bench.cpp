// Gateway cost per call on loopback, beside libcurl on its own and the curl
// program fetching the same URL in the same run. The fake answers a small
// JSON body over one kept-alive connection, so what is measured is our own
// work around the transfer: URL building, checks, the idle pool, polling.
//
//   gateway_bench [calls]

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "osm/client.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Latencies in microseconds and completed calls per second of wall time.
struct Stats {
  double p50 = 0, p99 = 0, perSecond = 0;
};

// Takes the vector by value and sorts it; p50 is the upper middle, and p99 uses index size*99/100
// clamped to the last, so 2000 samples give index 1980. No samples give all zeros.
Stats stats(std::vector<double> us, double wallSeconds) {
  std::sort(us.begin(), us.end());
  Stats s;
  if (us.empty()) return s;
  s.p50 = us[us.size() / 2];
  s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  s.perSecond = static_cast<double>(us.size()) / wallSeconds;
  return s;
}

// Times each call of once(i) on its own; the first false ends the whole process, so a failing call
// never enters the figures. Wall time covers the whole loop.
template <class F>
Stats measure(int calls, F&& once) {
  std::vector<double> us;
  us.reserve(static_cast<size_t>(calls));
  auto start = Clock::now();
  for (int i = 0; i < calls; ++i) {
    auto t0 = Clock::now();
    if (!once(i)) {
      std::fprintf(stderr, "gateway_bench: a call failed\n");
      std::exit(1);
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return stats(std::move(us), std::chrono::duration<double>(Clock::now() - start).count());
}

// Returning size*n tells libcurl every byte was taken; anything less would abort the transfer with
// a write error.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// The curl program, one process, every URL on one connection; its own
// per-transfer times.
Stats curlProgram(const std::string& url, int calls) {
  // mkstemp overwrites the trailing XXXXXX in place, so the template must be a writable array.
  char cfg[] = "/tmp/gateway_bench_XXXXXX";
  int fd = mkstemp(cfg);
  if (fd < 0) return {};
  std::string lines;
  // Each URL gets its own query number, mirroring the other paths, and its own output line, so one
  // curl run reads every transfer from this config.
  for (int i = 0; i < calls; ++i) lines += "url = \"" + url + std::to_string(i) + "\"\noutput = \"/dev/null\"\n";
  if (write(fd, lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) return {};
  close(fd);
  // -w prints time_total in seconds after each transfer, one per line; those are read back and
  // turned into microseconds.
  std::string cmd = std::string("curl -s --compressed -H 'Accept: application/json' -w '%{time_total}\\n' -K ") + cfg;
  auto start = Clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<double> us;
  double t = 0;
  while (p && std::fscanf(p, "%lf", &t) == 1) us.push_back(t * 1e6);
  if (p) pclose(p);
  // This wall time includes starting the curl process, so its calls/s is lower than per-transfer
  // times alone suggest.
  double wall = std::chrono::duration<double>(Clock::now() - start).count();
  unlink(cfg);
  // A short count yields empty Stats, which prints zeros and makes the p50 check before the curl
  // comparison skip that line.
  if (us.size() != static_cast<size_t>(calls)) {
    std::fprintf(stderr, "gateway_bench: curl gave %zu times for %d calls\n", us.size(), calls);
    return {};
  }
  return stats(std::move(us), wall);
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument becomes 0 calls, leaving every measured row at zero except the
  // new-connection one, which runs at least once.
  int calls = argc > 1 ? std::atoi(argv[1]) : 2000;
  httplib::Server server;
  std::string body(200, 'x');
  // 200 filler bytes inside {"features":["..."]} make a 217-byte answer.
  body = "{\"features\":[\"" + body + "\"]}";
  server.Get(".*", [&](const httplib::Request&, httplib::Response& res) { res.set_content(body, "application/json"); });
  // A high count keeps the server from closing the kept-alive connection partway through the run.
  server.set_keep_alive_max_count(1000000);
  server.set_tcp_nodelay(true);
  // Takes any free port; the loop below waits for is_running so the first request does not race
  // the listener.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);
  std::string base = "http://127.0.0.1:" + std::to_string(port) + "/photon";

  bm::osm::ClientOptions o;
  o.version = "1.0.0";
  o.endpoints["photon"] = {base};
  bm::osm::Client client(o);
  auto ctx = bm::Context::background();
  auto gatewayCall = [&](int i) {
    bm::osm::Request r{"photon", 0, "api", {{"q", std::to_string(i)}}, ""};
    auto res = client.Fetch(ctx, r);
    // Only an exact copy of the body with status 200 counts as success.
    return res && res->status == 200 && res->body == body;
  };

  // libcurl alone: one handle kept, the same request.
  CURL* easy = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  headers = curl_slist_append(headers, "User-Agent: Brindlemoor/1.0.0 (desktop app)");
  auto libcurlCall = [&](int i) {
    std::string url = base + "/api/?q=" + std::to_string(i);
    // Options are set again on every call, but the handle persists, so libcurl keeps its
    // connection between calls.
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
    // Stops libcurl from using signals, which matters with the server thread running.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    long status = 0;
    return curl_easy_perform(easy) == CURLE_OK &&
           curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status == 200;
  };

  // Warm both paths (first connection, allocator) before measuring.
  for (int i = 0; i < 50; ++i) {
    // Warm-up results are ignored; a failure here does not stop the run.
    gatewayCall(i);
    libcurlCall(i);
  }
  Stats lib = measure(calls, libcurlCall);
  Stats gw = measure(calls, gatewayCall);
  Stats cli = curlProgram(base + "/api/?q=", calls);
  // A quarter of the calls, at least one: 2000 calls give 500. Each builds its own Client and
  // checks only the status.
  Stats fresh = measure(std::max(calls / 4, 1), [&](int i) {
    bm::osm::Client once(o);  // a new client: a new connection every call
    bm::osm::Request r{"photon", 0, "api", {{"q", std::to_string(i)}}, ""};
    auto res = once.Fetch(ctx, r);
    return res && res->status == 200;
  });

  std::printf("gateway_bench: %d calls on loopback, %zu-byte JSON answer\n", calls, body.size());
  std::printf("  %-34s %10s %10s %12s\n", "", "p50 (us)", "p99 (us)", "calls/s");
  auto row = [](const char* name, const Stats& s) {
    std::printf("  %-34s %10.1f %10.1f %12.0f\n", name, s.p50, s.p99, s.perSecond);
  };
  row("gateway Fetch, connection reused", gw);
  row("libcurl alone, handle reused", lib);
  row("curl program, one process", cli);
  row("gateway Fetch, new connection", fresh);
  // Positive values mean the gateway is slower than bare libcurl.
  std::printf("  overhead vs libcurl: p50 %+.1f us, p99 %+.1f us\n", gw.p50 - lib.p50, gw.p99 - lib.p99);
  if (cli.p50 > 0) {
    std::printf("  overhead vs curl program: p50 %+.1f us, p99 %+.1f us (target <= 1000 us)\n", gw.p50 - cli.p50,
                gw.p99 - cli.p99);
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(easy);
  server.stop();
  loop.join();
  return 0;
}
