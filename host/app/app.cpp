#include "app/app.h"

#include "app/placement.h"
#include "base/fs.h"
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

}  // namespace

App::App(const std::string& dataDir)
    : windowFile_(joinPath(dataDir, "window.json")),
      store_(storeOptions(dataDir)),
      writer_(htmlfile::WriterOptions{}),
      gateway_(osm::NewClient(kVersion)),
      checker_(checker::NewChecker(kVersion)),
      methods_(Engines{&store_, &writer_, true, gateway_.get(), checker_.get(), life_}) {}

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
  life_->cancel();
  gateway_->Interrupt();
  // The mail and AI engines close their connections and sign-ins here once
  // they exist; the store and the page writer keep nothing open.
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
