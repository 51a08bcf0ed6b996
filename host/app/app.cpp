#include "app/app.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/appdir.h"
#include "app/placement.h"
#include "base/fs.h"
#include "osm/own_servers.h"
#include "seal/seal.h"

namespace bm::app {
namespace {

store::Options storeOptions(const std::string& dataDir) {
  store::Options o;
  o.dir = joinPath(dataDir, "workspaces");
  o.sealer = std::make_shared<seal::Bound>(std::string(seal::kWorkspacePurpose));
  o.closeTimeout = std::chrono::seconds(6);
  return o;
}

// The user's own Overpass servers, when the data folder names some, win over
// the built-in ones. A file that is there but unusable is said once on
// standard error and scans go on with the built-in servers.
std::unique_ptr<osm::Client> newGateway(const std::string& dataDir) {
  osm::ClientOptions o;
  o.version = kVersion;
#ifdef BM_TRYOUT_OVERPASS
  // The try-out program scans against the loopback fake rather than the
  // public servers; a file in its data folder still wins.
  o.endpoints["overpass"] = osm::fillSlots(std::vector<std::string>{BM_TRYOUT_OVERPASS});
#endif
  std::string file = joinPath(dataDir, osm::kOwnServersFile);
  osm::EndpointChoice chosen = osm::withOwnServers(std::move(o.endpoints), file);
  if (!chosen.ignored.empty()) {
    std::fprintf(stderr, "brindlemoor: %s ignored: %s\n", osm::kOwnServersFile, chosen.ignored.c_str());
  }
  o.endpoints = std::move(chosen.endpoints);
  return std::make_unique<osm::Client>(std::move(o));
}

#ifdef BM_TRYOUT_SITES
// The try-out program's fixture address, "host:port" (a bracketed IPv6 host
// too). It is fixed when the program is built, so a bad one is a build
// mistake: stop rather than run a try-out whose websites are all down.
void admitFixture(checker::CheckerOptions& o, std::string_view hostPort) {
  auto colon = hostPort.rfind(':');
  std::string_view host = hostPort.substr(0, colon == std::string_view::npos ? 0 : colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  std::string_view port = colon == std::string_view::npos ? "" : hostPort.substr(colon + 1);
  int n = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
  o.admitted = checker::parseIp(host);
  o.admittedPort = n;
  if (!o.admitted || ec != std::errc{} || end != port.data() + port.size() || n <= 0 || n > 65535) {
    std::fprintf(stderr, "brindlemoor: the fixture address \"%.*s\" is not host:port\n",
                 static_cast<int>(hostPort.size()), hostPort.data());
    std::abort();
  }
}
#endif

// The website checker. The try-out program also reaches the loopback
// website farm, at its one address and port only, so that a business with a
// working website can be seen there; the shipped program never has one.
std::unique_ptr<checker::Checker> newChecker() {
#ifdef BM_TRYOUT_SITES
  checker::CheckerOptions o;
  o.version = kVersion;
  admitFixture(o, BM_TRYOUT_SITES);
  return std::make_unique<checker::Checker>(std::move(o));
#else
  return checker::NewChecker(kVersion);
#endif
}

}  // namespace

App::App(const std::string& dataDir)
    : windowFile_(joinPath(dataDir, "window.json")),
      store_(storeOptions(dataDir)),
      writer_(htmlfile::WriterOptions{}),
      gateway_(newGateway(dataDir)),
      checker_(newChecker()),
      mail_(mail::EngineOptions{.dir = joinPath(dataDir, "mail"), .life = life_}),
      printer_(shell::PdfPrinterOptions{joinPath(dataDir, "print-filter"), appdir::ensurePrivateDir, {}}),
      pdf_(PdfSaverOptions{[this](const ContextPtr& ctx, std::string_view html, const std::string& path) {
        return printer_.print(ctx, html, path);
      }, shell::systemDownloadSeams(), life_}),
      methods_(Engines{.store = &store_,
                       .writer = &writer_,
                       .sealing = true,
                       .gateway = gateway_.get(),
                       .checker = checker_.get(),
                       .context = life_,
                       .pdf = &pdf_,
                       .mail = &mail_}) {}

std::pair<int, int> App::screenSize() const {
  std::vector<placement::Screen> screens;
  for (const auto& s : shell_.load()->screens()) {
    placement::Screen p;
    p.current = s.current;
    p.primary = s.primary;
    p.width = s.width;
    p.height = s.height;
    screens.push_back(p);
  }
  return placement::screenSize(screens.empty() ? std::nullopt : std::optional(screens));
}

void App::startup() {
  shell::Shell* shell = shell_.load();
  auto [screenW, screenH] = screenSize();
  auto p = placement::initialPlacement(placement::readBounds(windowFile_), screenW, screenH);
  shell->setSize(p.w, p.h);
  if (p.position) shell->setPosition(p.position->first, p.position->second);
  if (p.centre) shell->centre();
  if (p.maximise) shell->maximise();
}

void App::domReady() { shell_.load()->showWindow(); }

bool App::beforeClose() {
  shell::Shell* shell = shell_.load();
  bool held = store_.HoldClose([shell] { shell->emit("store:flush", "[]"); }, [shell] { shell->quit(); });
  if (held) return true;
  auto [x, y] = shell->position();
  auto [w, h] = shell->size();
  auto [screenW, screenH] = screenSize();
  auto bounds = placement::closingBounds(shell->isMaximised(), shell->isMinimised(), x, y, w, h,
                                         placement::readBounds(windowFile_),
                                         placement::defaultBounds(screenW, screenH));
  placement::writeBounds(windowFile_, bounds);
  return false;
}

void App::shutdown() {
  // Cancelling first ends every wait on a silent server, so closing the
  // mail connection never waits behind a long listing.
  life_->cancel();
  gateway_->Interrupt();
  mail_.Close();
  if (size_t left = calls_.finish()) {
    std::fprintf(stderr, "brindlemoor: %zu calls still running at exit were left behind\n", left);
  }
}

void App::secondLaunch() {
  if (shell::Shell* shell = shell_.load()) shell->showWindow();
}

shell::DispatchResult App::dispatch(const std::string& method, const Json& args) const {
  CallResult r = methods_.call(method, args);
  if (!r.ok) return {false, std::nullopt, std::move(r.error)};
  if (!r.value) return {};
  return {true, dumpJson(*r.value), {}};
}

}  // namespace bm::app
