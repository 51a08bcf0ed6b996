/*
 * Runs the program's single undecorated GTK window around a WebKit view that shows pages served
 * from the app scheme, and joins those pages to native code. build wires up the web context, the
 * content manager, the view and the window; run then loads the origin's root and enters gtk_main.
 * Page calls arrive as script messages that carry a random token. onMessage checks the token and
 * the view's origin, answers __domReady and __runtime on the main thread, and sends every other
 * call to cfg.dispatch on a thread from cfg.startCall, posting the reply back through
 * onMainThread. decidePolicy and loadChanged keep the top-level page on the app origin, hand
 * link-like navigation to cfg.openExternal, and turn page-made blob and data links into downloads,
 * which decideDownload and finishDownload place in the download folder.
 */
#include "shell/shell.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <openssl/crypto.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdio>

#include "base/fs.h"
#include "base/random.h"
#include "csp/security_headers.h"
#include "shell/assets.h"
#include "shell/bridge_script.h"
#include "shell/downloads.h"

namespace bm::shell {

namespace {

// Pixels inside each window edge where a primary press starts a resize, since the window draws no
// frame of its own.
constexpr int kResizeBorder = 6;

// 24 random bytes become 48 lowercase hex characters, high nibble first, so the byte 0xa7 gives
// "a7". The program aborts if the system random source fails.
std::string randomToken() {
  uint8_t b[24];
  if (!SystemRandom::instance().fill(b)) std::abort();  // no token, no bridge: never run without one
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t c : b) {
    s += hex[c >> 4];
    s += hex[c & 15];
  }
  return s;
}

// A null or differently sized token is rejected before the bytes are compared. CRYPTO_memcmp takes
// the same time wherever the bytes differ.
bool sameToken(const std::string& a, const char* b) {
  if (!b || a.size() != std::strlen(b)) return false;
  return CRYPTO_memcmp(a.data(), b, a.size()) == 0;
}

// The origin must be followed by "/", so an address that only starts with the same text and then
// continues differently is not counted.
bool onAppOrigin(const char* uri) {
  return uri && std::string_view(uri).starts_with(std::string(kOrigin) + "/");
}

// Blob addresses count only when the app origin made them; any data: address counts.
bool isPageMadeFile(const char* uri) {
  if (!uri) return false;
  std::string_view u = uri;
  return u.starts_with(std::string("blob:") + kOrigin + "/") || u.starts_with("data:");
}

// A download is written under a hidden name in the download folder and
// moved to its readable name only once it is complete, so a half-written
// file never shows under the name the user looks for, and an existing file
// is never replaced.
struct PendingDownload {
  // The folder comes from downloadFolder, and temp is the hidden name inside it. suggested is
  // WebKit's name, or "" when it gave none. failed is set by the download's "failed" signal.
  std::string folder;
  std::string temp;
  std::string suggested;
  bool failed = false;
};

// placeFile leaves the temporary file behind when it fails, so a download that failed, or one that
// can't be placed, is removed here.
void finishDownload(const PendingDownload& p) {
  if (!p.failed && placeFile(p.folder, p.temp, downloadName(p.suggested), systemDownloadSeams())) return;
  ::unlink(joinPath(p.folder, p.temp).c_str());
}

// Returns TRUE on every path, so WebKit never picks a place of its own. When no folder, no
// temporary name or no file URI can be had, the download is cancelled instead.
gboolean decideDownload(WebKitDownload* d, const char* suggested) {
  auto folder = downloadFolder(systemDownloadSeams());
  auto temp = temporaryName(".part");
  gchar* uri = folder && temp ? g_filename_to_uri(joinPath(*folder, *temp).c_str(), nullptr, nullptr) : nullptr;
  if (!uri) {
    // Nowhere to put it: WebKit's own choice of place is not ours to take.
    webkit_download_cancel(d);
    return TRUE;
  }
  // The download object owns this record and deletes it when the download is freed, which keeps
  // the pointer given to both signal handlers valid for as long as they can fire.
  auto* pending = new PendingDownload{*folder, *temp, suggested ? suggested : ""};
  g_object_set_data_full(G_OBJECT(d), "bm-pending", pending,
                         [](gpointer p) { delete static_cast<PendingDownload*>(p); });
  g_signal_connect(d, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, PendingDownload* p) { p->failed = true; }),
                   pending);
  // Also sent after a failure, which has marked it.
  g_signal_connect(d, "finished", G_CALLBACK(+[](WebKitDownload*, PendingDownload* p) { finishDownload(*p); }),
                   pending);
  // This WebKit takes the destination as a file URI.
  webkit_download_set_destination(d, uri);
  g_free(uri);
  return TRUE;
}

// Shows a folder of ours in the file manager. Failing to is not worth a
// message: the user can still find the file by its name.
void openFolder(const std::string& folder) {
  // A folder path that can't be made into a URI is left unopened without a word.
  gchar* uri = g_filename_to_uri(folder.c_str(), nullptr, nullptr);
  if (!uri) return;
  g_app_info_launch_default_for_uri(uri, nullptr, nullptr);
  g_free(uri);
}

// The page receives {"ok":false,"e":…} on failure, {"ok":true} when there is no value, and
// otherwise valueJson spliced in unparsed as "v". valueJson must therefore already be JSON text;
// isMaximised's "true" gives {"ok":true,"v":true}.
std::string envelope(const DispatchResult& r) {
  if (!r.ok) return dumpJson(Json{{"ok", false}, {"e", r.error}});
  if (!r.valueJson) return R"({"ok":true})";
  return R"({"ok":true,"v":)" + *r.valueJson + "}";
}

}  // namespace

// Callable from any thread. On the thread running the default main loop the function runs at once;
// from any other thread it is queued and runs later on the main loop. Either way the destroy
// notify deletes the boxed function.
void onMainThread(std::function<void()> fn) {
  auto* boxed = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

struct Shell::Impl {
  Config cfg;
  // Made once for each Shell. The same value goes into the bridge script, is checked on every
  // message and is passed to emitScript.
  std::string token = randomToken();
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  bool maximised = false;
  bool minimised = false;
  bool shown = false;
  // The last button press in screen coordinates, which startDrag replays to begin a window move. A
  // button of 0 means no press has been seen yet.
  struct Press {
    guint button = 0;
    gint x = 0, y = 0;
    guint32 time = 0;
  } lastPress;

  void reply(WebKitScriptMessageReply* reply, JSCContext* ctx, const DispatchResult& r) {
    std::string text = envelope(r);
    JSCValue* v = jsc_value_new_string(ctx, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
  }

  // Window functions the page may ask for. They run on the main thread and
  // answer at once.
  DispatchResult runtime(const Json& args) {
    // Expects an array whose first element names the operation, such as ["setTheme","dark"].
    if (!args.is_array() || args.empty() || !args[0].is_string()) return {false, {}, "invalid: bad runtime call"};
    std::string op = args[0].get<std::string>();
    GtkWindow* w = GTK_WINDOW(window);
    if (op == "minimise") {
      gtk_window_iconify(w);
    } else if (op == "toggleMaximise") {
      // Goes by the flag that window-state-event keeps, so a toggle made before that event arrives
      // still sees the old state.
      maximised ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    } else if (op == "isMaximised") {
      return {true, maximised ? "true" : "false", {}};
    } else if (op == "quit") {
      gtk_window_close(w);
    } else if (op == "setTheme") {
      // Any second argument other than "dark", or none at all, selects the light theme.
      bool dark = args.size() > 1 && args[1] == "dark";
      g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
    } else if (op == "openURL") {
      if (args.size() > 1 && args[1].is_string() && cfg.openExternal) cfg.openExternal(args[1].get<std::string>());
    } else if (op == "openDownloads") {
      // The page names no path: the folder is always the one downloads are saved to.
      if (auto folder = downloadFolder(systemDownloadSeams())) openFolder(*folder);
    } else if (op == "startDrag") {
      // Does nothing until a press has been recorded.
      if (lastPress.button) {
        gtk_window_begin_move_drag(w, static_cast<gint>(lastPress.button), lastPress.x, lastPress.y, lastPress.time);
      }
    } else {
      return {false, {}, "invalid: unknown runtime call " + op};
    }
    return {};
  }

  void onMessage(JSCValue* message, WebKitScriptMessageReply* replyHandle) {
    JSCContext* ctx = jsc_value_get_context(message);
    auto refuse = [&](const char* why) { reply(replyHandle, ctx, {false, {}, why}); };
    if (!jsc_value_is_object(message)) return refuse("invalid: not a call");
    JSCValue* t = jsc_value_object_get_property(message, "t");
    char* tokenText = jsc_value_is_string(t) ? jsc_value_to_string(t) : nullptr;
    // Both the token and the view's current top-level address are checked on every message,
    // because the view's address can change between calls.
    bool trusted = sameToken(token, tokenText) && onAppOrigin(webkit_web_view_get_uri(view));
    g_free(tokenText);
    g_object_unref(t);
    // Nothing but our own top-level page holds the token.
    if (!trusted) return refuse("invalid: not allowed");

    JSCValue* m = jsc_value_object_get_property(message, "m");
    JSCValue* a = jsc_value_object_get_property(message, "a");
    char* methodText = jsc_value_is_string(m) ? jsc_value_to_string(m) : nullptr;
    // The arguments go through JSON text and back, so only values JSON can hold survive. An "a"
    // that isn't an array, or a missing method name, is refused.
    char* argsText = jsc_value_is_array(a) ? jsc_value_to_json(a, 0) : nullptr;
    std::string method = methodText ? methodText : "";
    std::optional<Json> args = argsText ? parseJson(argsText) : std::nullopt;
    g_free(methodText);
    g_free(argsText);
    g_object_unref(m);
    g_object_unref(a);
    if (method.empty() || !args) return refuse("invalid: not a call");

    // The reply is sent before onDomReady runs.
    if (method == "__domReady") {
      reply(replyHandle, ctx, {});
      if (cfg.onDomReady) cfg.onDomReady();
      return;
    }
    if (method == "__runtime") return reply(replyHandle, ctx, runtime(*args));

    // Each call gets its own thread: a long mail or AI call must never hold
    // up the close handshake. The answer goes back through the main loop, so
    // it follows every event the call emitted.
    if (!cfg.dispatch || !cfg.startCall) return refuse(("invalid: there is no method " + method).c_str());
    // The reply handle and the context are held past this handler because the answer comes later
    // on the main thread. Each is released exactly once: after the reply, or below when startCall
    // refuses the call.
    webkit_script_message_reply_ref(replyHandle);
    g_object_ref(ctx);
    bool started = cfg.startCall([this, method = std::move(method), args = std::move(*args), replyHandle, ctx] {
      DispatchResult r = cfg.dispatch(method, args);
      onMainThread([this, r = std::move(r), replyHandle, ctx] {
        reply(replyHandle, ctx, r);
        webkit_script_message_reply_unref(replyHandle);
        g_object_unref(ctx);
      });
    });
    // A refused start still answers the page, so the caller is never left waiting.
    if (!started) {
      refuse("unavailable: the program is closing");
      webkit_script_message_reply_unref(replyHandle);
      g_object_unref(ctx);
    }
  }

  // Maps the request path through assetPath. An unknown path or a missing resource gets a 404 with
  // "not found" as plain text. The security headers go on every answer, 404s included, and the
  // resource's own type is used only for a 200.
  static void serveAsset(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto resource = assetPath(path ? path : "");
    GBytes* bytes = resource ? g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr)
                             : nullptr;
    int status = bytes ? 200 : 404;
    // The fallback bytes are a new reference too, so the single unref at the end fits both paths.
    if (!bytes) bytes = g_bytes_new_static("not found", 9);
    std::string type = bytes && status == 200 ? csp::mimeTypeFor(*resource) : "text/plain; charset=utf-8";
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : csp::securityHeaders()) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // Answers to responses are checked only for the top-level document: any off-origin one is
  // ignored, while frames' answers pass. For navigations, an app-origin address in the view is
  // allowed, page-made files become downloads, link-like actions go to the user's browser, and
  // anything else is allowed.
  gboolean decidePolicy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // A script may send the top-level page elsewhere without a click. Its
      // request looks like any frame's, but its answer is marked as the main
      // document's, and refusing it keeps the outside page from ever
      // running in the view while ours stays as it was.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      if (onAppOrigin(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response)))) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (onAppOrigin(uri) && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    if (isPageMadeFile(uri)) {
      // The page saves files it made (backups, exports) through blob and data
      // links; they become downloads, never pages.
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    // A new window request, a clicked link, or any action with a user gesture, such as a form sent
    // by a click.
    bool linkLike = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                    webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                    webkit_navigation_action_is_user_gesture(action);
    if (linkLike) {
      // Addresses off our origin go to the user's browser, never into the view.
      webkit_policy_decision_ignore(decision);
      if (uri && cfg.openExternal) cfg.openExternal(uri);
      return TRUE;
    }
    // Frames inside the page may load what the page's own policy allows; the
    // top-level page leaving our origin is refused when its answer comes.
    return FALSE;
  }

  // A second guard after decidePolicy: if the committed top-level address is off the app origin,
  // loading stops and the view goes back to the origin's root.
  void loadChanged(WebKitLoadEvent event) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    if (!onAppOrigin(webkit_web_view_get_uri(view))) {
      webkit_web_view_stop_loading(view);
      webkit_web_view_load_uri(view, (std::string(kOrigin) + "/").c_str());
    }
  }

  // x and y are relative to the window. With an 800 by 600 window, (3, 300) is the west edge only,
  // and (798, 598) is both the right and the bottom edge, so SOUTH_EAST. hit stays false when the
  // window is maximised or the point is inside the border; the EAST value returned then is
  // ignored.
  GdkWindowEdge edgeAt(double x, double y, bool& hit) const {
    int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
    bool l = x < kResizeBorder, r = x >= w - kResizeBorder, t = y < kResizeBorder, b = y >= h - kResizeBorder;
    hit = !maximised && (l || r || t || b);
    if (t && l) return GDK_WINDOW_EDGE_NORTH_WEST;
    if (t && r) return GDK_WINDOW_EDGE_NORTH_EAST;
    if (b && l) return GDK_WINDOW_EDGE_SOUTH_WEST;
    if (b && r) return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (t) return GDK_WINDOW_EDGE_NORTH;
    if (b) return GDK_WINDOW_EDGE_SOUTH;
    if (l) return GDK_WINDOW_EDGE_WEST;
    return GDK_WINDOW_EDGE_EAST;
  }

  gboolean buttonPress(GdkEventButton* e) {
    // Recorded for every press before the edge test. Screen coordinates are kept because
    // begin_move_drag takes them.
    lastPress = {e->button, static_cast<gint>(e->x_root), static_cast<gint>(e->y_root), e->time};
    bool hit = false;
    GdkWindowEdge edge = edgeAt(e->x, e->y, hit);
    // Only a single primary-button press on the border starts a resize; returning TRUE keeps that
    // press from the page. Double clicks and presses elsewhere pass through.
    if (hit && e->button == 1 && e->type == GDK_BUTTON_PRESS) {
      gtk_window_begin_resize_drag(GTK_WINDOW(window), edge, 1, static_cast<gint>(e->x_root),
                                   static_cast<gint>(e->y_root), e->time);
      return TRUE;
    }
    return FALSE;
  }

  void build() {
    // Site data and cache live under the profile folder, so they persist from one run to the next.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", (cfg.profileDir + "/data").c_str(), "base-cache-directory",
        (cfg.profileDir + "/cache").c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // app: pages come from serveAsset, and the scheme is registered as secure and CORS-enabled.
    webkit_web_context_register_uri_scheme(context, "app", serveAsset, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "app");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "app");
    // Each download is sent to decideDownload to choose where it is written.
    g_signal_connect(context, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                       g_signal_connect(download, "decide-destination", G_CALLBACK(decideDownload), nullptr);
                     }),
                     nullptr);
    // Automation sessions are given the main view itself rather than a new one.
    if (cfg.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, Impl* self) {
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, Impl* s) { return s->view; }), self);
                       }),
                       this);
    }

    content = webkit_user_content_manager_new();
    // The bridge script, which carries the token, is injected only into the top frame and only on
    // pages under this address, so frames and other pages never see the token.
    const char* allow[] = {"app://brindlemoor/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(
        bridgeScript(token, cfg.methods).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // The handler's name is the signal's detail. Returning TRUE tells WebKit the message is
    // handled; a reply is given now or later.
    g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                     G_CALLBACK(+[](WebKitUserContentManager*, JSCValue* v, WebKitScriptMessageReply* r, Impl* self) {
                       self->onMessage(v, r);
                       return TRUE;
                     }),
                     this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                        "is-controlled-by-automation", cfg.automation ? TRUE : FALSE, nullptr));
    g_object_unref(context);
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, cfg.automation);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    if (!cfg.hardwareAcceleration) {
      webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    webkit_web_view_set_zoom_level(view, 1.0);
    GdkRGBA background = {245 / 255.0, 246 / 255.0, 248 / 255.0, 1.0};
    webkit_web_view_set_background_color(view, &background);

    g_signal_connect(view, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t, Impl* self) {
                       return self->decidePolicy(d, t);
                     }),
                     this);
    // Returning no widget refuses every request for a new view, so the page never opens windows of
    // its own.
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                       return nullptr;
                     }),
                     nullptr);
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, Impl* self) { self->loadChanged(e); }), this);
    g_signal_connect(view, "button-press-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, Impl* self) { return self->buttonPress(e); }), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), cfg.title.c_str());
    // With no frame drawn, resizing comes from buttonPress and moving from the page's startDrag.
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), cfg.width, cfg.height);
    GdkGeometry hints{};
    hints.min_width = cfg.minWidth;
    hints.min_height = cfg.minHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));
    // Returning TRUE cancels the close, so onBeforeClose returning true keeps the window open. A
    // close that goes through destroys the window, which ends gtk_main.
    g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, Impl* self) -> gboolean {
                       return self->cfg.onBeforeClose && self->cfg.onBeforeClose();
                     }),
                     this);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) { gtk_main_quit(); }), nullptr);
    g_signal_connect(window, "window-state-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, Impl* self) -> gboolean {
                       self->maximised = e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
                       self->minimised = e->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
                       return FALSE;
                     }),
                     this);
    // These signals close the window the same way the user would, through delete-event and
    // onBeforeClose. The source stays in place, so a later signal asks again.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
      g_unix_signal_add(sig, +[](gpointer w) -> gboolean {
        gtk_window_close(GTK_WINDOW(w));
        return G_SOURCE_CONTINUE;
      }, window);
    }
  }
};

// The token is drawn while Impl is constructed; the config is moved in afterwards.
Shell::Shell(Config config) : impl_(std::make_unique<Impl>()) { impl_->cfg = std::move(config); }
Shell::~Shell() = default;

// Returns 1 when no display can be opened. The window is built before onStartup runs and realized
// before the first page loads. gtk_main blocks until the window is destroyed, and onShutdown runs
// after it returns.
int Shell::run() {
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "brindlemoor: can't open the display\n");
    return 1;
  }
  impl_->build();
  if (impl_->cfg.onStartup) impl_->cfg.onStartup();
  gtk_widget_realize(impl_->window);
  webkit_web_view_load_uri(impl_->view, (std::string(kOrigin) + "/").c_str());
  gtk_main();
  if (impl_->cfg.onShutdown) impl_->cfg.onShutdown();
  return 0;
}

void Shell::emit(const std::string& name, const std::string& valuesJson) {
  // The script is built on the calling thread and run on the main thread. An event emitted before
  // the view exists is dropped.
  std::string script = emitScript(impl_->token, name, valuesJson);
  Impl* impl = impl_.get();
  onMainThread([impl, script = std::move(script)] {
    if (!impl->view) return;
    webkit_web_view_evaluate_javascript(impl->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  });
}

void Shell::quit() {
  Impl* impl = impl_.get();
  // Goes through gtk_window_close, so onBeforeClose still decides whether the window closes.
  onMainThread([impl] {
    if (impl->window) gtk_window_close(GTK_WINDOW(impl->window));
  });
}

void Shell::showWindow() {
  Impl* impl = impl_.get();
  onMainThread([impl] {
    if (!impl->window) return;
    gtk_widget_show(impl->window);
    // Deiconify and present bring back a window that was minimised or hidden behind others.
    gtk_window_deiconify(GTK_WINDOW(impl->window));
    gtk_window_present(GTK_WINDOW(impl->window));
    impl->shown = true;
  });
}

std::vector<Screen> Shell::screens() const {
  std::vector<Screen> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  // The monitor under the pointer is marked current. When there is no seat or no pointer, no
  // monitor is.
  GdkMonitor* current = nullptr;
  if (GdkSeat* seat = gdk_display_get_default_seat(display)) {
    if (GdkDevice* pointer = gdk_seat_get_pointer(seat)) {
      int x = 0, y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      current = gdk_display_get_monitor_at_point(display, x, y);
    }
  }
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* m = gdk_display_get_monitor(display, i);
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    // Each monitor reports its geometry size only; its position is not kept.
    out.push_back({m == current, static_cast<bool>(gdk_monitor_is_primary(m)), g.width, g.height});
  }
  return out;
}

// These calls touch GTK directly without onMainThread, so they need the main thread and a built
// window.
void Shell::setSize(int w, int h) { gtk_window_resize(GTK_WINDOW(impl_->window), w, h); }
void Shell::setPosition(int x, int y) { gtk_window_move(GTK_WINDOW(impl_->window), x, y); }
void Shell::centre() { gtk_window_set_position(GTK_WINDOW(impl_->window), GTK_WIN_POS_CENTER); }
void Shell::maximise() { gtk_window_maximize(GTK_WINDOW(impl_->window)); }
// True if either the flag kept from window-state-event or GTK itself says the window is maximised.
bool Shell::isMaximised() const { return impl_->maximised || gtk_window_is_maximized(GTK_WINDOW(impl_->window)); }
bool Shell::isMinimised() const { return impl_->minimised; }

// Moves and resizes the window manager makes (dragging, edge resizing) don't
// always reach GTK's own idea of the window's geometry, so both are read from
// the window as it is on screen.
std::pair<int, int> Shell::position() const {
  int x = 0, y = 0;
  if (GdkWindow* w = gtk_widget_get_window(impl_->window)) {
    gdk_window_get_root_origin(w, &x, &y);
  } else {
    // Before the window is realized there is no GdkWindow, so GTK's own remembered position is
    // used.
    gtk_window_get_position(GTK_WINDOW(impl_->window), &x, &y);
  }
  return {x, y};
}

std::pair<int, int> Shell::size() const {
  if (GdkWindow* w = gtk_widget_get_window(impl_->window)) return {gdk_window_get_width(w), gdk_window_get_height(w)};
  int w = 0, h = 0;
  // Likewise, GTK's own size is used before the window is realized.
  gtk_window_get_size(GTK_WINDOW(impl_->window), &w, &h);
  return {w, h};
}

}  // namespace bm::shell
