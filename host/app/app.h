#pragma once
// The application object: every engine, built once before the window, the
// bound methods over them, and the window's life cycle (placement, showing,
// the close sequence).

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/call_threads.h"
#include "app/methods.h"
#include "app/save_pdf.h"
#include "base/context.h"
#include "htmlfile/writer.h"
#include "osm/client.h"
#include "shell/pdf_printer.h"
#include "shell/shell.h"
#include "checker/checker.h"
#include "mail/engine/engine.h"
#include "store/store.h"

namespace bm::app {

inline constexpr const char* kVersion = "1.0.0";

// How long shutdown waits for the calls still running. Every wait in a call
// wakes on the cancelled life context; what is left is file work, which even
// the largest save ends well within this.
inline constexpr std::chrono::milliseconds kCallGrace{10000};

class App {
 public:
  explicit App(const std::string& dataDir);

  const Methods& methods() const { return methods_; }
  store::Store& store() { return store_; }

  // Start-up stores the shell; from then on the life-cycle callbacks and the
  // bound methods may use it.
  void attach(shell::Shell* shell) { shell_ = shell; }

  void startup();      // places the window
  void domReady();     // shows it
  bool beforeClose();  // true: keep the window open
  void shutdown();
  void secondLaunch();  // any thread
  shell::DispatchResult dispatch(const std::string& method, const Json& args) const;
  // Runs a bound call's work on a thread the app owns; false once the app
  // is shutting down.
  bool startCall(std::function<void()> work) { return calls_.start(std::move(work)); }

 private:
  // The logical size of the screen the window is on, as placement reads it.
  std::pair<int, int> screenSize() const;

  std::string windowFile_;
  store::Store store_;
  htmlfile::Writer writer_;
  // Cancelled at shutdown, so calls still on the network end at once.
  ContextPtr life_ = Context::background();
  std::unique_ptr<osm::Client> gateway_;
  std::unique_ptr<checker::Checker> checker_;
  mail::Engine mail_;
  shell::PdfPrinter printer_;
  PdfSaver pdf_;
  Methods methods_;
  std::atomic<shell::Shell*> shell_{nullptr};  // a second launch may ask before start-up
  // Last, so that the calls end before any engine they use is destroyed.
  CallThreads calls_{kCallGrace};
};

}  // namespace bm::app
