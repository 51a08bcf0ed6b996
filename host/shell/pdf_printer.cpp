#include "shell/pdf_printer.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <deque>
#include <optional>

#include "base/fs.h"
#include "shell/shell.h"

namespace bm::shell {
namespace {

// Block everything, then let the page's own inline pictures (data:) and the
// blank page itself (about:) through. The filter's patterns take no "|",
// hence one rule per scheme.
constexpr std::string_view kLoadRules = R"([
  {"trigger": {"url-filter": ".*"}, "action": {"type": "block"}},
  {"trigger": {"url-filter": "^data:"}, "action": {"type": "ignore-previous-rules"}},
  {"trigger": {"url-filter": "^about:"}, "action": {"type": "ignore-previous-rules"}}
])";
constexpr const char* kFilterId = "print-view-loads";
// What load_html shows the page as, with no base address.
constexpr std::string_view kPageAddress = "about:blank";
constexpr double kMarginMm = 14;
// An abandoned page gets this long to settle before its view is thrown
// away, so a page that never finishes can't hold up the ones after it.
constexpr guint kSettleSeconds = 5;

Error printError(std::string_view what, const GError* e = nullptr) {
  Error err(code::io, what);
  if (e && e->message) err.wrap(Error(code::io, e->message));
  return err;
}

Status defaultMakeFolder(const std::string& dir) {
  if (auto r = makeDirs(dir, 0700); !r) return fail(sysError(r.error()));
  return {};
}

}  // namespace

struct PrintJob {
  std::string html;
  std::string outPath;
  ContextPtr ctx;
  std::atomic<bool> done{false};
  std::atomic<bool> abandoned{false};
  Status result;  // written once, before done

  void settle(Status r) {
    if (done.load()) return;
    result = std::move(r);
    done.store(true);
    ctx->notify();
  }
};
using JobPtr = std::shared_ptr<PrintJob>;

// Everything here lives on the GTK main thread.
struct PrintQueue : std::enable_shared_from_this<PrintQueue> {
  PdfPrinterOptions opts;
  std::deque<JobPtr> waiting;
  JobPtr current;
  bool loading = false;  // the current page is loading (else printing)
  bool loadFailed = false;
  bool navigationOpen = false;  // the page's own load may still start
  WebKitUserContentFilter* filter = nullptr;
  bool filterPending = false;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  guint watchdog = 0;

  void add(JobPtr job) {
    waiting.push_back(std::move(job));
    next();
  }

  void next() {
    if (current) return;
    while (!waiting.empty() && waiting.front()->abandoned) waiting.pop_front();
    if (waiting.empty()) return;
    // Never load a page without the filter in place.
    if (!filter) return prepareFilter();
    current = std::move(waiting.front());
    waiting.pop_front();
    if (!view) buildView();
    loading = true;
    loadFailed = false;
    navigationOpen = true;
    webkit_web_view_load_html(view, current->html.c_str(), nullptr);
  }

  void failWaiting(const Error& e) {
    for (auto& job : waiting) job->settle(fail(e));
    waiting.clear();
  }

  void prepareFilter() {
    if (filterPending) return;
    auto makeFolder = opts.makeFolder ? opts.makeFolder : defaultMakeFolder;
    if (auto made = makeFolder(opts.filterDir); !made) {
      return failWaiting(printError("the print view's filter folder can't be made").wrap(made.error()));
    }
    filterPending = true;
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(opts.filterDir.c_str());
    GBytes* rules = g_bytes_new_static(kLoadRules.data(), kLoadRules.size());
    webkit_user_content_filter_store_save(
        store, kFilterId, rules, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          std::unique_ptr<std::weak_ptr<PrintQueue>> weak(static_cast<std::weak_ptr<PrintQueue>*>(data));
          GError* error = nullptr;
          WebKitUserContentFilter* made = webkit_user_content_filter_store_save_finish(
              WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
          auto self = weak->lock();
          if (self) self->filterReady(made, error);
          if (made && !self) webkit_user_content_filter_unref(made);
          if (error) g_error_free(error);
        },
        new std::weak_ptr<PrintQueue>(weak_from_this()));
    g_bytes_unref(rules);
    g_object_unref(store);
  }

  void filterReady(WebKitUserContentFilter* made, const GError* error) {
    filterPending = false;
    if (!made) return failWaiting(printError("the print view's filter can't be compiled", error));
    filter = made;
    next();
  }

  void buildView() {
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_add_filter(content, filter);
    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-javascript", FALSE, "enable-javascript-markup", FALSE, "javascript-can-open-windows-automatically",
        FALSE, "enable-webgl", FALSE, "enable-html5-local-storage", FALSE, "print-backgrounds", TRUE,
        "hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                        content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    g_object_unref(context);

    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                    PrintQueue* self) { return self->decide(d, t); }),
                     this);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, PrintQueue* self) { self->loadChanged(e); }),
                     this);
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* e, PrintQueue* self) -> gboolean {
                       self->failedLoad(e);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, PrintQueue* self) {
                       self->lostView();
                     }),
                     this);

    window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 1200);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
  }

  // Stopping its web process too makes sure a page stuck there ends.
  void dropView(bool stopProcess = false) {
    if (!view) return;
    g_signal_handlers_disconnect_by_data(view, this);
    if (stopProcess) webkit_web_view_terminate_web_process(view);
    gtk_widget_destroy(window);
    window = nullptr;
    view = nullptr;
  }

  // The page's own load is the one navigation allowed: a meta refresh, a
  // link or a frame of it never moves or adds to what is printed.
  gboolean decide(WebKitPolicyDecision* d, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && navigationOpen) {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri && kPageAddress == uri) {
        navigationOpen = false;
        return FALSE;
      }
    }
    webkit_policy_decision_ignore(d);
    return TRUE;
  }

  void failedLoad(const GError* e) {
    // A navigation refused above reports itself here too; only the page's
    // own load failing counts.
    if (!current || !loading) return;
    if (g_error_matches(e, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) return;
    loadFailed = true;
  }

  void loadChanged(WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_FINISHED || !current || !loading) return;
    loading = false;
    navigationOpen = false;
    if (current->abandoned) return finishCurrent(fail(printError("the page took too long to load")));
    if (loadFailed) return finishCurrent(fail(printError("the page didn't load")));
    printCurrent();
  }

  void lostView() {
    dropView();
    if (current) finishCurrent(fail(printError("the print view stopped")));
  }

  void printCurrent() {
    gchar* uri = g_filename_to_uri(current->outPath.c_str(), nullptr, nullptr);
    if (!uri) return finishCurrent(fail(printError("the PDF's path can't be used")));
    GtkPrintSettings* settings = gtk_print_settings_new();
    // The file printer carries GTK's translated name.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    GtkPaperSize* paper = gtk_paper_size_new(nullptr);  // the locale's usual paper
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_print_settings_set_paper_size(settings, paper);
    gtk_page_setup_set_top_margin(setup, kMarginMm, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, kMarginMm, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, kMarginMm, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, kMarginMm, GTK_UNIT_MM);
    gtk_paper_size_free(paper);

    WebKitPrintOperation* op = webkit_print_operation_new(view);
    webkit_print_operation_set_print_settings(op, settings);
    webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(settings);
    g_object_unref(setup);
    watchOperation(op);
    webkit_print_operation_print(op);
    if (opts.onPrintStart) opts.onPrintStart();
  }

  // The operation reports to whichever queue is still there; it holds the
  // last reference to itself until it has finished.
  struct Watch {
    std::weak_ptr<PrintQueue> queue;
    JobPtr job;
    std::optional<Error> error;
  };

  void watchOperation(WebKitPrintOperation* op) {
    auto* watch = new Watch{weak_from_this(), current, std::nullopt};
    g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* e, Watch* w) {
                       w->error = printError("the page couldn't be printed", e);
                     }),
                     watch);
    // Also sent after "failed".
    g_signal_connect_data(
        op, "finished", G_CALLBACK(+[](WebKitPrintOperation* o, Watch* w) {
          auto self = w->queue.lock();
                // A page nobody waits for any more leaves no file, even when its
          // view was thrown away while it printed.
          if (w->job->abandoned) ::unlink(w->job->outPath.c_str());
          if (self && self->current == w->job) self->finishCurrent(w->error ? Status(fail(*w->error)) : Status());
          g_object_unref(o);
        }),
        watch, +[](gpointer w, GClosure*) { delete static_cast<Watch*>(w); }, GConnectFlags(0));
  }

  void finishCurrent(Status result) {
    if (watchdog) g_source_remove(watchdog);
    watchdog = 0;
    JobPtr job = std::move(current);
    current = nullptr;
    if (job->abandoned) ::unlink(job->outPath.c_str());
    job->settle(std::move(result));
    next();
  }

  // Asked for by a caller that stopped waiting.
  void abandon(const JobPtr& job) {
    std::erase(waiting, job);
    // A page under way is left to end by itself (it has nothing to wait
    // for, with every load blocked); it is then dropped, not printed.
    if (job != current || watchdog) return;
    watchdog = g_timeout_add_seconds(
        kSettleSeconds,
        +[](gpointer data) -> gboolean {
          auto* self = static_cast<PrintQueue*>(data);
          self->watchdog = 0;
          // Still not settled: the view is stuck on it. A new view serves
          // the next page; a print still under way cleans up when it ends.
          if (self->current && self->current->abandoned) {
            self->dropView(true);
            self->finishCurrent(fail(printError("the page took too long to print")));
          }
          return G_SOURCE_REMOVE;
        },
        this);
  }

  void teardown() {
    if (watchdog) g_source_remove(watchdog);
    watchdog = 0;
    dropView();
    if (filter) webkit_user_content_filter_unref(filter);
    filter = nullptr;
  }
};

PdfPrinter::PdfPrinter(PdfPrinterOptions opts) : queue_(std::make_shared<PrintQueue>()) {
  queue_->opts = std::move(opts);
}

PdfPrinter::~PdfPrinter() {
  // The view's objects belong to the main thread, so they go there.
  onMainThread([q = std::move(queue_)] { q->teardown(); });
}

Status PdfPrinter::print(const ContextPtr& ctx, std::string_view html, const std::string& outPath) {
  auto job = std::make_shared<PrintJob>();
  job->html = std::string(html);
  job->outPath = outPath;
  job->ctx = ctx;
  std::shared_ptr<PrintQueue> q = queue_;
  onMainThread([q, job] { q->add(job); });
  if (ctx->waitUntil([&] { return job->done.load(); })) return job->result;
  job->abandoned = true;
  onMainThread([q, job] { q->abandon(job); });
  return fail(Error(code::cancelled, ctx->cancelled() ? "printing was cancelled" : "the page took too long to print"));
}

}  // namespace bm::shell
