#include "window.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "bridge.hpp"
#include "context.hpp"
#include "leave_waits.hpp"
#include "log/log.hpp"

namespace quillow_desktop::window {

namespace {

auto logger() {
  return quillow_server::log::logger("quillow_desktop::window");
}

struct Window {
  std::string label;
  GtkWidget* widget = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;
  Listening listening;
  // Known to the bridge script of this window's top frame only.
  std::string secret;
  // Made ahead by `prepare_main` on an empty page: nothing shown yet.
  bool prepared = false;
  // The error page last shown here (the main window only).
  std::string error_url;
  // Closed: no longer open, hidden while its page leaves (`leave`).
  bool leaving = false;
  // The shell has asked for a page here that has not started loading yet
  // (`load`): a load that fails meanwhile is an earlier one.
  bool load_asked = false;
  // The page the shell asked for last, watched until it has come (`load`):
  // its document is in the view, and its own script has called the bridge
  // or the whole page has loaded.
  std::string asked_url;
  bool committed = false;
  guint watch_source = 0;
  guint watch_ms = 0;
  // What destroys the leaving window: its page has gone, or the limit.
  guint leave_source = 0;
};

struct Shell {
  Settings settings;
  WebKitWebContext* context = nullptr;
  GdkPixbuf* icon = nullptr;
  // The open windows.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  // The closed windows whose pages are leaving.
  std::vector<std::unique_ptr<Window>> leaving;
  // What waits for the windows to be gone (`close_all`).
  LeaveWaits waits;
};

// Main thread only.
Shell* shell = nullptr;

// What a closed window's page leaves for.
constexpr std::string_view blank_url = "about:blank";
// How long a closed window's page may take to leave before its window is
// destroyed all the same: a page that hangs never holds a close or a quit up.
constexpr guint leave_limit_ms = 2000;

Window* find(std::string_view label) {
  const auto it = shell->windows.find(label);
  return it == shell->windows.end() ? nullptr : it->second.get();
}

// The address of the empty page `prepare_main` shows: of the origin, but
// never one the shell asks for, so its load is never taken for theirs.
std::string prepared_url() {
  return shell->settings.origin.text + "?starting";
}

void on_load_progress(WebKitWebView*, GParamSpec*, gpointer data);

// How long a page the shell asked for may go without a sign of coming (its
// load starting, its document or a part of it arriving) before it is loaded
// again, as the user would with F5. Each further wait is twice as long, up
// to the last, so a page that only comes slowly still comes.
constexpr guint first_watch_ms = 6000;
constexpr guint last_watch_ms = 48000;

void stop_watch(Window& w) {
  if (w.watch_source) g_source_remove(w.watch_source);
  w.watch_source = 0;
}

gboolean on_watch_ended(gpointer data);

// (Re)starts the wait for the page asked for in `w`.
void wait_for_page(Window& w) {
  if (w.watch_source) g_source_remove(w.watch_source);
  w.watch_source = g_timeout_add(w.watch_ms, on_watch_ended, &w);
}

// A sign that the page asked for is coming: the wait starts over.
void page_coming(Window& w) {
  if (w.watch_source) wait_for_page(w);
}

// The page asked for has come: it is never loaded again by the watch, so
// nothing it holds is lost.
void page_came(Window& w) {
  if (w.committed) stop_watch(w);
}

// Every page the shell itself shows in a window is asked for here, and
// watched with a wait of `wait_ms` (not a closed window's page, which only
// leaves).
void load(Window& w, const std::string& url, guint wait_ms = first_watch_ms) {
  w.load_asked = true;
  w.asked_url = url;
  w.committed = false;
  w.watch_ms = wait_ms;
  if (w.leaving)
    stop_watch(w);
  else
    wait_for_page(w);
  webkit_web_view_load_uri(w.view, url.c_str());
}

// A part of the page has come.
void on_load_progress(WebKitWebView*, GParamSpec*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->load_asked) page_coming(*w);
}

// Nothing more of the page asked for has come within the wait: the web
// engine lost the load, or the page's process hangs. It is asked for again.
gboolean on_watch_ended(gpointer data) {
  auto& w = *static_cast<Window*>(data);
  w.watch_source = 0;
  const auto text = [](std::string_view url) {
    return url.starts_with("data:") ? std::string("a page of text") : std::string(url);
  };
  const char* shown = webkit_web_view_get_uri(w.view);
  const auto uri = shown && *shown ? text(shown) : std::string("nothing");
  const std::string state =
      w.committed ? std::string("its document came, but it neither loaded nor reported in")
      : w.load_asked
          ? fmt::format("its load has not started; the window shows {}", uri)
          : fmt::format("its load started, but its document has not come; the window shows {}",
                        uri);
  logger()->warn("window {}: nothing of the page {} came for {} ms ({}): loading it again", w.label,
                 w.asked_url.starts_with("data:") ? std::string("of text") : w.asked_url,
                 w.watch_ms, state);
  load(w, w.asked_url, std::min(w.watch_ms * 2, last_watch_ms));
  return G_SOURCE_REMOVE;
}

void bring_to_front(Window& w) {
  auto* gtk_window = GTK_WINDOW(w.widget);
  gtk_window_deiconify(gtk_window);
  gtk_widget_show(w.widget);
  // With the X server's own time the window manager treats the request as
  // the user's, so a second launch can raise the window.
  guint32 time = GDK_CURRENT_TIME;
  if (auto* gdk_window = gtk_widget_get_window(w.widget);
      gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    time = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(gtk_window, time);
}

class PageHost final : public Host {
 public:
  explicit PageHost(const Window& from) : from_(from.label), from_main_(from.label == main_label) {}

  std::vector<std::string> labels() override { return window::labels(); }
  bool unminimize(std::string_view label) override {
    auto* w = find(label);
    if (w) gtk_window_deiconify(GTK_WINDOW(w->widget));
    return w != nullptr;
  }
  bool show(std::string_view label) override {
    auto* w = find(label);
    if (w) gtk_widget_show(w->widget);
    return w != nullptr;
  }
  bool focus(std::string_view label) override {
    auto* w = find(label);
    if (w) bring_to_front(*w);
    return w != nullptr;
  }
  void open_requested(std::string_view url, std::optional<Size> size) override {
    open(std::string(url), new_window_target(shell->settings.origin.text, url, from_main_), size,
         from_);
  }
  void event_from_page(std::string_view event, std::string_view) override {
    if (event == "update-offer-wanted" && shell->settings.updates)
      shell->settings.updates->on_offer_wanted();
  }
  void restart_to_update() override {
    if (shell->settings.updates) shell->settings.updates->restart(true);
  }

 private:
  std::string from_;
  bool from_main_;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* w = static_cast<Window*>(data);
  char* text = jsc_value_to_json(value, 0);
  const char* uri = webkit_web_view_get_uri(w->view);
  PageHost host(*w);
  const auto answer = handle_message(uri ? uri : "", shell->settings.origin.text, w->secret,
                                     text ? text : "", w->listening, host);
  g_free(text);
  // Only the top frame of the page shown can call the bridge.
  if (answer) page_came(*w);
  if (answer) {
    JSCValue* result = jsc_value_new_from_json(jsc_value_get_context(value), answer->c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
  } else {
    webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
  }
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto& origin = shell->settings.origin.text;
  if (w->leaving) {
    // A closed window's page goes nowhere but to the blank page.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri == blank_url)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // The web view never makes a window of its own.
    webkit_policy_decision_ignore(decision);
    open(uri, new_window_target(origin, uri, w->label == main_label), std::nullopt);
    return TRUE;
  }
  switch (decide_navigation(origin, uri, webkit_navigation_action_is_user_gesture(action))) {
    case Navigation::allow:
      webkit_policy_decision_use(decision);
      break;
    case Navigation::open_in_browser:
      webkit_policy_decision_ignore(decision);
      open_in_browser(uri);
      break;
    case Navigation::refuse:
      webkit_policy_decision_ignore(decision);
      break;
  }
  return TRUE;
}

MenuItem menu_item_kind(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuItem::separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
      return MenuItem::open_link;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
      return MenuItem::open_link_in_new_window;
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
      return MenuItem::navigation;
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return MenuItem::own_window;
    default:
      return MenuItem::other;
  }
}

// "Open Link": as a click on the link would go.
void open_link_here(Window& w, const std::string& url) {
  switch (decide_navigation(shell->settings.origin.text, url, true)) {
    case Navigation::allow:
      load(w, url);
      break;
    case Navigation::open_in_browser:
      open_in_browser(url);
      break;
    case Navigation::refuse:
      break;
  }
}

// The shell's own item for a link, in place of the web view's.
WebKitContextMenuItem* link_item(Window& w, MenuItem kind, const char* link) {
  const bool new_window = kind == MenuItem::open_link_in_new_window;
  GSimpleAction* action = g_simple_action_new(new_window ? "open-link-in-new-window" : "open-link",
                                              G_VARIANT_TYPE_STRING);
  auto activate = +[](GSimpleAction* a, GVariant* parameter, gpointer data) {
    // The window may have closed since the menu opened.
    auto* from = static_cast<Window*>(data);
    bool open = false;
    for (const auto& [label, each] : shell->windows)
      open = open || each.get() == from;
    if (!open) return;
    const std::string url = g_variant_get_string(parameter, nullptr);
    if (std::string_view(g_action_get_name(G_ACTION(a))) == "open-link")
      open_link_here(*from, url);
    else
      window::open(url,
                   new_window_target(shell->settings.origin.text, url, from->label == main_label),
                   std::nullopt);
  };
  g_signal_connect(action, "activate", G_CALLBACK(activate), &w);
  WebKitContextMenuItem* item = webkit_context_menu_item_new_from_gaction(
      G_ACTION(action), new_window ? "Open Link in New Window" : "Open Link",
      g_variant_new_string(link));
  g_object_unref(action);
  return item;
}

// Keeps the items that work here, and opens links through the shell.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const char* link = webkit_hit_test_result_context_is_link(hit)
                         ? webkit_hit_test_result_get_link_uri(hit)
                         : nullptr;
  std::vector<WebKitContextMenuItem*> items;
  std::vector<MenuItem> kinds;
  for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(l->data));
    kinds.push_back(menu_item_kind(items.back()));
  }
  const auto kept = kept_menu_items(kinds);
  guint position = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!kept[i]) {
      webkit_context_menu_remove(menu, items[i]);
      continue;
    }
    if (kinds[i] == MenuItem::open_link || kinds[i] == MenuItem::open_link_in_new_window) {
      webkit_context_menu_remove(menu, items[i]);
      if (!link) continue;
      webkit_context_menu_insert(menu, link_item(*w, kinds[i], link), static_cast<gint>(position));
    }
    ++position;
  }
  // Nothing left: no menu at all.
  return webkit_context_menu_get_n_items(menu) == 0;
}

// Destroys a leaving window.
void end_leaving(Window& w) {
  w.leave_source = 0;
  gtk_widget_destroy(w.widget);
}

gboolean on_page_left(gpointer data) {
  end_leaving(*static_cast<Window*>(data));
  return G_SOURCE_REMOVE;
}

gboolean on_leave_limit(gpointer data) {
  auto* w = static_cast<Window*>(data);
  logger()->warn("the page of window {} did not leave within {} ms: closed all the same", w->label,
                 leave_limit_ms);
  end_leaving(*w);
  return G_SOURCE_REMOVE;
}

// Closes an open window: it is hidden and no longer open at once, its page
// then leaves for a blank page, and the window is destroyed once the blank
// page has come (or at the limit). A web view destroyed with its page in it
// lets the page go only afterwards, in its web process; when the shell ends
// right then (quitting), the page goes only once the shell has gone, and
// what it keeps in storage as it goes (work not saved yet) is lost. Leaving
// for another page runs the page's "pagehide" and "unload" before the new
// page comes, while the shell waits: what the page keeps is then with the
// web engine's storage process, which writes it out even if the shell ends
// next.
void leave(Window& w, bool by_user) {
  const auto it = shell->windows.find(w.label);
  if (it == shell->windows.end() || it->second.get() != &w) return;
  shell->leaving.push_back(std::move(it->second));
  shell->windows.erase(it);
  w.leaving = true;
  gtk_widget_hide(w.widget);
  w.leave_source = g_timeout_add(leave_limit_ms, on_leave_limit, &w);
  load(w, std::string(blank_url));
  // The update cycle decides on this close with the windows left open now:
  // one opened while the page leaves ("Show Sessions") came after it. A
  // restart it starts waits for this page too (`close_all`).
  if (by_user && shell->settings.updates) shell->settings.updates->on_close_requested(w.label);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event == WEBKIT_LOAD_STARTED) w->load_asked = false;
  if (event == WEBKIT_LOAD_FINISHED) page_came(*w);
  if (event != WEBKIT_LOAD_FINISHED && !w->load_asked) page_coming(*w);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  // The document of the page asked for, not of one before it.
  if (!w->load_asked && !(uri && uri == prepared_url())) w->committed = true;
  // A new document has no listeners yet.
  w->listening.events.clear();
  if (!w->leaving || !uri || uri != blank_url) return;
  // The page has left; the view is destroyed outside its own signal.
  if (w->leave_source) g_source_remove(w->leave_source);
  w->leave_source = g_idle_add(on_page_left, w);
}

// A page that fails to load. The web engine would show the failure with a
// load of its own that a page asked for next may not replace: "Show
// Sessions" right after the page of a server that had just stopped failed
// left the window on that failure, with this process's server answering.
// So the failure is shown, as the same text, as a page like any other. And
// a failure that comes in once another page is on its way, or has been
// asked for, is of an earlier page: it shows nothing.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError* error,
                        gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Nothing is shown for a load called off, or made a download.
  if (!error || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR,
                      WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
    return FALSE;
  if (w->load_asked || webkit_web_view_is_loading(view)) {
    logger()->warn("a page that failed to load ({}: {}) makes way for the one asked for since", uri,
                   error->message);
    return TRUE;
  }
  // A page of text that fails in turn is left to the web engine.
  if (std::string_view(uri ? uri : "").starts_with("data:")) return FALSE;
  load(*w, "data:text/plain;charset=utf-8," + percent_encode(error->message));
  return TRUE;
}

// The window is left as the web engine leaves it, with the last frame its
// page drew; the log says why the page no longer answers.
void on_page_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                           gpointer data) {
  const auto* w = static_cast<Window*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  logger()->warn("the page process of window {} ended ({}) on {}", w->label,
                 reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it used too much memory"
                 : reason == WEBKIT_WEB_PROCESS_CRASHED             ? "it crashed"
                                                                    : "ended by the shell",
                 uri ? uri : "no page");
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->leaving) leave(*w, true);
  return TRUE;  // destroyed once its page has left
}

bool shows_error_page(const Window& w) {
  const char* uri = webkit_web_view_get_uri(w.view);
  return !w.error_url.empty() && uri && w.error_url == uri;
}

// F5 or Ctrl+R on the error page: the user asks for the sessions again.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const auto modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  const bool reload = (event->keyval == GDK_KEY_F5 && modifiers == 0) ||
                      ((event->keyval == GDK_KEY_r || event->keyval == GDK_KEY_R) &&
                       (modifiers & ~GDK_SHIFT_MASK) == GDK_CONTROL_MASK);
  if (!reload || !shows_error_page(*w) || !shell->settings.error_page_reloaded) return FALSE;
  shell->settings.error_page_reloaded();
  return TRUE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
  if (shell->settings.updates) shell->settings.updates->wake();
  return FALSE;
}

bool none_left() {
  return shell->windows.empty() && shell->leaving.empty();
}

// Once no window is left and nothing waits for one any more: an update
// restart that a close began goes on, or is called off, first. After what
// the main loop has queued.
void when_nothing_is_left() {
  if (!shell->settings.last_window_closed) return;
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        if (none_left() && !shell->waits.any()) shell->settings.last_window_closed();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

// What waited for windows now gone goes on, unless the user has asked for a
// window since (`call_off_close_all`). A restart that returns has failed.
gboolean on_waits_ended(gpointer) {
  auto ended = shell->waits.take_ended();
  for (auto& then : ended)
    then();
  if (!ended.empty() && none_left() && !shell->waits.any()) when_nothing_is_left();
  return G_SOURCE_REMOVE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The view is destroyed after this handler, with the window: none of the
  // handlers of the Window freed here may run for it then.
  g_signal_handlers_disconnect_by_data(w->view, w);
  g_signal_handlers_disconnect_by_data(w->content, w);
  g_object_unref(w->content);
  if (w->leave_source) g_source_remove(w->leave_source);
  stop_watch(*w);
  shell->waits.gone(w);
  if (shell->waits.any()) g_idle_add(on_waits_ended, nullptr);
  if (w->leaving)
    std::erase_if(shell->leaving, [w](const auto& each) { return each.get() == w; });
  else
    shell->windows.erase(w->label);
  if (none_left()) when_nothing_is_left();
}

std::filesystem::path unique_download_path(const std::string& suggested) {
  std::string name = std::filesystem::path(suggested).filename().string();
  if (name.empty() || name == "." || name == "..") name = "download";
  const auto dir = shell->settings.downloads;
  auto candidate = dir / name;
  const auto stem = std::filesystem::path(name).stem().string();
  const auto extension = std::filesystem::path(name).extension().string();
  for (int n = 1; std::filesystem::exists(candidate); ++n)
    candidate = dir / fmt::format("{} ({}){}", stem, n, extension);
  return candidate;
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer) {
  std::error_code ec;
  std::filesystem::create_directories(shell->settings.downloads, ec);
  const auto path = unique_download_path(suggested ? suggested : "");
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri) {
    webkit_download_set_allow_overwrite(download, FALSE);
    webkit_download_set_destination(download, uri);
    g_free(uri);
  } else {
    webkit_download_cancel(download);
  }
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// A window with its web view, not yet loaded or shown.
std::expected<Window*, std::string> make(std::string_view label, int width, int height) {
  if (!shell) return std::unexpected(std::string("the windows are not ready"));
  // It would not be closed, and its page would not leave, before the app
  // quits or restarts.
  if (shell->waits.any())
    return std::unexpected(std::string("the app is closing its windows to quit or to restart"));
  auto w = std::make_unique<Window>();
  w->label = std::string(label);
  w->content = webkit_user_content_manager_new();
  w->secret = new_secret();
  const auto script_text = bridge_script(w->secret);
  WebKitUserScript* script =
      webkit_user_script_new(script_text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(w->content, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(w->content, "velquin",
                                                                              nullptr)) {
    g_object_unref(w->content);
    return std::unexpected(std::string("the page bridge cannot be registered"));
  }
  g_signal_connect(w->content, "script-message-with-reply-received::velquin",
                   G_CALLBACK(on_message), w.get());

  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell->context,
                                         "user-content-manager", w->content, nullptr));
  w->widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  auto* gtk_window = GTK_WINDOW(w->widget);
  gtk_window_set_title(gtk_window, std::string(main::product_name).c_str());
  gtk_window_set_default_size(gtk_window, width, height);
  GdkGeometry hints{};
  hints.min_width = min_width;
  hints.min_height = min_height;
  gtk_window_set_geometry_hints(gtk_window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  if (shell->icon) gtk_window_set_icon(gtk_window, shell->icon);
  gtk_container_add(GTK_CONTAINER(w->widget), GTK_WIDGET(w->view));

  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->view, "notify::estimated-load-progress", G_CALLBACK(on_load_progress),
                   w.get());
  g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_page_process_ended), w.get());
  g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), w.get());
  g_signal_connect(w->widget, "delete-event", G_CALLBACK(on_delete), w.get());
  g_signal_connect(w->widget, "focus-in-event", G_CALLBACK(on_focus_in), w.get());
  g_signal_connect(w->widget, "key-press-event", G_CALLBACK(on_key_press), w.get());
  g_signal_connect(w->widget, "destroy", G_CALLBACK(on_destroy), w.get());

  auto* raw = w.get();
  shell->windows[raw->label] = std::move(w);
  return raw;
}

void load_and_show(Window& w, const std::string& url) {
  w.prepared = false;
  load(w, url);
  gtk_widget_show_all(w.widget);
}

std::expected<Window*, std::string> build(std::string_view label, const std::string& url, int width,
                                          int height) {
  auto made = make(label, width, height);
  if (made) load_and_show(**made, url);
  return made;
}

// The work area of the monitor a window opened from `opener` goes on: the
// opener's, else the primary monitor's, else the first's. None without a
// monitor.
std::optional<Area> work_area_for(std::string_view opener) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  if (auto* w = find(opener))
    if (auto* gdk_window = gtk_widget_get_window(w->widget))
      monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return std::nullopt;
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  if (r.width <= 0 || r.height <= 0) return std::nullopt;
  return Area{r.x, r.y, r.width, r.height};
}

// A window a page asked for with a size, made at that size within the work
// area of the opener's monitor, and placed on it.
std::expected<Window*, std::string> build_requested(std::string_view label, const std::string& url,
                                                    Size size, std::string_view opener) {
  const auto area = work_area_for(opener);
  if (!area) return build(label, url, size.width, size.height);
  const auto placed = place_requested(size, *area);
  auto made = make(label, placed.width, placed.height);
  if (!made) return made;
  gtk_window_move(GTK_WINDOW((*made)->widget), placed.x, placed.y);
  load_and_show(**made, url);
  return made;
}

std::expected<void, std::string> open_or_focus(std::string_view label, const std::string& url,
                                               int width, int height,
                                               std::optional<std::string_view> opener = {}) {
  auto* w = find(label);
  if (!w) {
    auto built = opener ? build_requested(label, url, Size{width, height}, *opener)
                        : build(label, url, width, height);
    if (!built) return std::unexpected(built.error());
    return {};
  }
  if (w->prepared) {
    load_and_show(*w, url);
    return {};
  }
  const char* current = webkit_web_view_get_uri(w->view);
  if (!current || url != current) load(*w, url);
  bring_to_front(*w);
  return {};
}

GdkPixbuf* decode_icon(std::span<const unsigned char> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (pixbuf) g_object_ref(pixbuf);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

void init(Settings settings) {
  shell = new Shell{std::move(settings), nullptr, nullptr, {}, {}, {}};
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", shell->settings.web_data.c_str(), "base-cache-directory",
      shell->settings.web_cache.c_str(), nullptr);
  shell->context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  g_signal_connect(shell->context, "download-started", G_CALLBACK(on_download_started), nullptr);
  shell->icon = decode_icon(shell->settings.icon);
}

void prepare_main() {
  if (find(main_label)) return;
  auto made = make(main_label, default_width, default_height);
  if (!made) {
    logger()->error("window not prepared: {}", made.error());
    return;
  }
  auto* w = *made;
  w->prepared = true;
  // An empty page of the server's own origin: the web engine starts its
  // processes now, and the real page, of the same site, then loads in them.
  webkit_web_view_load_html(w->view, "", prepared_url().c_str());
}

void run_on_main(std::function<void()> task) {
  // Only the loop's own thread runs the task at once. Before the loop runs
  // no thread owns the main context, and asking GLib to invoke it would run
  // the task on whichever thread asked (the start task could build the main
  // window on its own thread): the task waits for the loop instead.
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void show_main() {
  run_on_main([] {
    if (auto* w = find(main_label)) {
      if (w->prepared)
        load_and_show(*w, shell->settings.origin.text);
      else
        bring_to_front(*w);
      return;
    }
    auto built = build(main_label, shell->settings.origin.text, default_width, default_height);
    if (!built) logger()->error("window not opened: {}", built.error());
  });
}

void show_sessions() {
  run_on_main([] {
    const auto& origin = shell->settings.origin.text;
    if (auto* w = find(main_label); w && !w->prepared) {
      // Also when it shows the origin already: those pages came from a
      // server that is gone.
      load(*w, origin);
      bring_to_front(*w);
      return;
    }
    if (auto opened = open_or_focus(main_label, origin, default_width, default_height); !opened)
      logger()->error("window not opened: {}", opened.error());
  });
}

void show_error(std::string message, std::string_view advice) {
  if (advice.empty())
    logger()->error("{}", message);
  else
    logger()->error("{}; {}", message, advice);
  run_on_main([message = std::move(message)] {
    const auto url = error_page_url(message, shell->settings.log_folder.string());
    if (auto* w = find(main_label)) {
      w->error_url = url;
      if (w->prepared)
        load_and_show(*w, url);
      else
        load(*w, url);
      return;
    }
    if (auto built = build(main_label, url, default_width, default_height))
      (*built)->error_url = url;
  });
}

void open_in_browser(std::string url) {
  if (!opener_allows(url)) {
    logger()->warn("could not open {}: {}", url, "this kind of address is not opened");
    return;
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    logger()->warn("could not open {}: {}", url, error ? error->message : "unknown error");
    if (error) g_error_free(error);
  }
}

void open(std::string url, Target target, std::optional<Size> size, std::string opener) {
  if (target.kind == Target::Kind::browser) {
    open_in_browser(std::move(url));
    return;
  }
  run_on_main([url = std::move(url), target = std::move(target), size, opener = std::move(opener)] {
    const std::string label =
        target.kind == Target::Kind::main ? std::string(main_label) : target.label;
    const bool requested = target.kind == Target::Kind::window && size;
    const auto s = requested ? *size : Size{default_width, default_height};
    const auto placed_from = requested ? std::optional<std::string_view>(opener) : std::nullopt;
    if (auto opened = open_or_focus(label, url, s.width, s.height, placed_from); !opened)
      logger()->error("window for {} not opened: {}", url, opened.error());
  });
}

void emit_to_pages(std::string event, std::string payload_json) {
  run_on_main([event = std::move(event), payload = std::move(payload_json)] {
    const auto script = delivery_script(event, payload);
    for (auto& [label, w] : shell->windows) {
      const char* uri = webkit_web_view_get_uri(w->view);
      if (!w->listening.events.contains(event) ||
          !main::page_may_call(uri ? uri : "", shell->settings.origin.text))
        continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                          nullptr, nullptr);
    }
  });
}

namespace {

// Main thread: begins a wait for every window there now, open or leaving,
// and for `no_sooner`, then closes the open ones.
void close_all_and_wait(std::function<void()> then, bool ends_process,
                        std::chrono::milliseconds no_sooner) {
  std::set<LeaveWaits::Window> there;
  for (const auto& w : shell->leaving)
    there.insert(w.get());
  std::vector<Window*> open;
  for (auto& [label, w] : shell->windows) {
    open.push_back(w.get());
    there.insert(w.get());
  }
  if (no_sooner.count() > 0) {
    // The time counts as one more window to be gone; one of its own, and let
    // go whatever became of the wait.
    auto* held = new char;
    there.insert(held);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(no_sooner.count()),
        [](gpointer time) -> gboolean {
          shell->waits.gone(time);
          on_waits_ended(nullptr);
          return G_SOURCE_REMOVE;
        },
        held, [](gpointer time) { delete static_cast<char*>(time); });
  }
  const bool none = there.empty();
  if (ends_process)
    shell->waits.begin_ending(std::move(there), std::move(then));
  else
    shell->waits.begin(std::move(there), std::move(then));
  // Quitting is no close by the user: no update restart comes of it.
  for (auto* w : open)
    leave(*w, false);
  if (none) g_idle_add(on_waits_ended, nullptr);
}

}  // namespace

void close_all(std::function<void()> then, std::chrono::milliseconds no_sooner) {
  run_on_main([then = std::move(then), no_sooner]() mutable {
    close_all_and_wait(std::move(then), false, no_sooner);
  });
}

void close_all_to_end(std::function<void()> end) {
  run_on_main([end = std::move(end)]() mutable {
    close_all_and_wait(std::move(end), true, std::chrono::milliseconds{});
  });
}

bool call_off_close_all() {
  return shell->waits.call_off() > 0;
}

bool is_only_window(std::string_view label) {
  for (const auto& [l, w] : shell->windows)
    if (l != label) return false;
  return true;
}

std::vector<std::string> labels() {
  std::vector<std::string> out;
  for (const auto& [l, w] : shell->windows)
    out.push_back(l);
  return out;
}

}  // namespace quillow_desktop::window
