// bmctl_pdf: saves a page as a PDF the way the desktop program's SavePdf
// does, and says how long each save took. For timing the print view beside
// other ways of printing the same page. Apart from bmctl because it needs a
// display and brings the web engine with it.
//
//   bmctl_pdf save NAME --dir DIR [--repeat N] < page.html
//
// Prints one JSON line per save: {"path": ..., "ms": ...}; the first save
// includes starting the print view's web process.

#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/save_pdf.h"
#include "base/fs.h"
#include "base/json.h"
#include "bmctl/stdin_read.h"
#include "shell/pdf_printer.h"

// GTK and the web engine keep allocations for the life of the process; in a
// sanitised build their report at exit would only hide the timings.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

int printError(const std::string& text) {
  std::fputs((bm::dumpJson(bm::Json{{"error", text}}) + "\n").c_str(), stdout);
  return 1;
}

int usage() {
  std::fputs("usage: bmctl_pdf save NAME --dir DIR [--repeat N] < page.html\n", stderr);
  return 2;
}

struct Options {
  std::string name;
  std::string dir;
  int repeat = 1;
};

bool parse(const std::vector<std::string>& args, Options& o) {
  if (args.size() < 2 || args[0] != "save") return false;
  o.name = args[1];
  for (size_t i = 2; i + 1 < args.size(); i += 2) {
    if (args[i] == "--dir") {
      o.dir = args[i + 1];
    } else if (args[i] == "--repeat") {
      o.repeat = std::atoi(args[i + 1].c_str());
    } else {
      return false;
    }
  }
  return args.size() % 2 == 0 && !o.dir.empty() && o.repeat > 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace bm;
  Options o;
  if (!parse(std::vector<std::string>(argv + 1, argv + argc), o)) return usage();
  auto html = bmctl::readStdin(static_cast<size_t>(htmlfile::kDefaultMaxBytes) + 1);
  if (!html) return printError(html.error().text());
  if (!gtk_init_check(nullptr, nullptr)) return printError("print_failed: there is no display");

  shell::PdfPrinter printer({joinPath(o.dir, ".print-filter"), {}, {}});
  app::PdfSaverOptions saverOptions;
  saverOptions.print = [&printer](const ContextPtr& ctx, std::string_view page, const std::string& path) {
    return printer.print(ctx, page, path);
  };
  saverOptions.seams.userFolder = [&o] { return o.dir; };
  app::PdfSaver saver(std::move(saverOptions));

  int rc = 0;
  std::thread saves([&] {
    for (int i = 0; i < o.repeat && rc == 0; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto path = saver.Save(o.name, *html);
      auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (!path) {
        std::fprintf(stderr, "bmctl_pdf: %s\n", path.error().chain().c_str());
        rc = printError(path.error().text());
      } else {
        std::fputs((dumpJson(Json{{"path", *path}, {"ms", ms}}) + "\n").c_str(), stdout);
        std::fflush(stdout);
      }
    }
    g_idle_add(+[](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  });
  gtk_main();
  saves.join();
  return rc;
}
