/*
 * Simulates the desktop app inside an in-memory accessibility world. The constructor hooks the URL
 * opener and keyboard to open and on_key. A deep link goes through open, optionally delayed on the
 * clock, to come_up, which resets the window and attaches either a placeholder page or the
 * session's view. build makes each session's node tree once and caches it in views_, and button
 * actions capture that cached Shown by pointer, so its state persists across later deep links.
 * Readers report the live view when one was built, the session's initial data otherwise, and every
 * entry point takes the world's hold first.
 */
#include "testing/claude_desktop_model/model.hpp"

#include <algorithm>

#include "claude_app/app.hpp"

namespace quillow_testing {

using macos_ax::memory::Node;
namespace desktop_os = quillow_server::desktop_os;

namespace {

constexpr std::string_view link_prefix = "claude://claude.ai/epitaxy/";

std::shared_ptr<Node> node(macos_ax::memory::World& world, std::string role) {
  std::shared_ptr<Node> made = world.make_node();
  made->put_string("AXRole", std::move(role));
  return made;
}

std::shared_ptr<Node> button(macos_ax::memory::World& world, std::string title) {
  std::shared_ptr<Node> made = node(world, "AXButton");
  made->put_string("AXTitle", std::move(title));
  return made;
}

std::string pin_title(bool pinned) {
  return pinned ? "Unpin chapter" : "Pin as chapter";
}

// The file name at the end of a file URL, its percent escapes decoded.
std::string file_name_of(std::string_view url) {
  // With no slash, rfind gives npos, npos + 1 wraps to 0, and the whole string is kept.
  url = url.substr(url.rfind('/') + 1);
  std::string name;
  for (std::size_t i = 0; i < url.size(); ++i) {
    // A '%' needs two characters after it to be decoded: "a%20b" gives "a b", while a trailing
    // "%2" is copied as is.
    if (url[i] == '%' && i + 2 < url.size()) {
      name += static_cast<char>(std::stoi(std::string(url.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      name += url[i];
    }
  }
  return name;
}

// Only the first entry of the wanted type counts.
std::optional<std::string> entry_of(const desktop_os::PasteboardItem& item, std::string_view type) {
  for (const auto& entry : item) {
    if (entry.type == type) return entry.data;
  }
  return std::nullopt;
}

}  // namespace

// One session's built view. It is held by unique_ptr in views_, so its address stays fixed for the
// lambdas that capture it. articles holds every reply node, attached or not.
struct ClaudeDesktopModel::Shown {
  std::string session;
  std::shared_ptr<Node> area, conversation, load_earlier, composer, attachments, box, add;
  std::vector<std::shared_ptr<Node>> articles;  // oldest first
  std::size_t hidden = 0;                       // the oldest articles not shown yet
  std::vector<std::string> attached;
  std::map<std::string, bool> pinned;  // by message id
  // Also marks that a message's pin was made, so it is added at most once.
  std::map<std::string, Node*> pins;   // the pin control shown, by message id
};

ClaudeDesktopModel::ClaudeDesktopModel(ModelKnobs knobs)
    : knobs_(knobs),
      world_(std::make_shared<macos_ax::memory::World>()),
      applications_(std::make_shared<desktop_os::MemoryApplications>()),
      urls_(std::make_shared<desktop_os::RecordingUrlOpener>()),
      pasteboard_(std::make_shared<desktop_os::MemoryPasteboard>()),
      keyboard_(std::make_shared<desktop_os::RecordingKeyboard>()),
      clock_(std::make_shared<desktop_os::VirtualClock>()) {
  world_->set_trusted(true);
  // These callbacks capture this. The destructor clears them because desktop() hands the opener
  // and keyboard out as shared pointers that can outlive the model.
  urls_->on_open([this](const std::string& url) { open(url); });
  keyboard_->on_post([this](const desktop_os::KeyEvent& event) { on_key(event); });
  if (knobs_.running) start_running();
}

ClaudeDesktopModel::~ClaudeDesktopModel() {
  urls_->on_open(nullptr);
  keyboard_->on_post(nullptr);
  world_->remove_application(claude_pid);
}

quillow_server::claude_app::Desktop ClaudeDesktopModel::desktop() const {
  return {world_, applications_, urls_, pasteboard_, keyboard_, clock_};
}

void ClaudeDesktopModel::add_session(ModelSession session) {
  auto hold = world_->hold();
  // The id is copied before the session is moved, so it is not read from a moved-from object. A
  // view already built for this id is left as it was.
  std::string id = session.id;
  sessions_.insert_or_assign(std::move(id), std::move(session));
}

void ClaudeDesktopModel::start_running() {
  auto hold = world_->hold();
  // Idempotent, since both the constructor and every come_up call it.
  if (app_) return;
  app_ = world_->add_application(claude_pid);
  app_->put_string("AXRole", "AXApplication");
  // Accepts any value and reports success.
  app_->settable("AXManualAccessibility", [](bool) { return true; });
  window_ = node(*world_, "AXWindow");
  app_->append(window_);
  app_->put_list("AXWindows", {window_});
  applications_->start(std::string(quillow_server::claude_app::bundle_id), claude_pid);
}

void ClaudeDesktopModel::open(const std::string& url) {
  if (!knobs_.answers || !url.starts_with(link_prefix)) return;
  std::string session = url.substr(link_prefix.size());
  // With zero delay, the session comes up within the URL open call itself. Otherwise it is
  // scheduled on the clock, and the session id is captured by value.
  if (knobs_.show_delay.count() == 0) {
    come_up(session);
  } else {
    clock_->after(knobs_.show_delay, [this, session] { come_up(session); });
  }
}

void ClaudeDesktopModel::come_up(const std::string& session) {
  auto hold = world_->hold();
  start_running();
  // Each bring-up starts from an empty window with no focused element and no current view.
  window_->clear_children();
  app_->remove("AXFocusedUIElement");
  current_ = nullptr;
  // current_ stays null here, so on_key ignores every key until a real session comes up.
  if (!knobs_.shows_session || !sessions_.contains(session)) {
    std::shared_ptr<Node> other = node(*world_, "AXWebArea");
    other->put_url("AXURL", "https://claude.ai/new");
    window_->append(other);
    return;
  }
  // A cached view is reused, so the box text, attachments and revealed replies carry over between
  // deep links to the same session.
  current_ = &build(session);
  window_->append(current_->area);
}

ClaudeDesktopModel::Shown& ClaudeDesktopModel::build(const std::string& id) {
  if (auto at = views_.find(id); at != views_.end()) return *at->second;
  const ModelSession& session = sessions_.at(id);
  auto shown = std::make_unique<Shown>();
  Shown* s = shown.get();
  s->session = id;
  s->area = node(*world_, "AXWebArea");
  s->area->put_url("AXURL", "https://claude.ai/epitaxy/" + id + session.url_tail);

  s->conversation = node(*world_, "AXGroup");
  s->area->append(s->conversation);
  for (const ModelReply& reply : session.replies) {
    std::shared_ptr<Node> article = node(*world_, "AXGroup");
    article->put_string("AXSubrole", "AXDocumentArticle");
    if (!reply.title.empty()) article->put_string("AXTitle", reply.title);
    const std::string dom_id =
        reply.dom_id.empty() ? "_r_t1_" + reply.message_id + "\u203A0" : reply.dom_id;
    std::shared_ptr<Node> body = node(*world_, "AXGroup");
    (reply.dom_id_on_article ? article : body)->put_string("AXDOMIdentifier", dom_id);
    std::shared_ptr<Node> text = node(*world_, "AXStaticText");
    text->put_string("AXValue", reply.title);
    body->append(text);
    article->append(body);
    std::shared_ptr<Node> toolbar = node(*world_, "AXGroup");
    toolbar->append(button(*world_, "Copy"));
    article->append(toolbar);
    s->pinned[reply.message_id] = reply.pinned;

    const std::string message_id = reply.message_id;
    // The toolbar is captured raw, so the pin can be appended later, from the actions button.
    auto make_pin = [this, s, message_id, toolbar_raw = toolbar.get()] {
      if (s->pins.contains(message_id)) return;
      std::shared_ptr<Node> pin = button(*world_, pin_title(s->pinned[message_id]));
      Node* pin_raw = pin.get();
      // Every press is counted and reports success, even when pin_toggles is off and nothing
      // changes.
      pin->action("AXPress", [this, s, message_id, pin_raw] {
        ++pin_presses_;
        if (!knobs_.pin_toggles) return true;
        bool& pinned = s->pinned[message_id];
        pinned = !pinned;
        pin_raw->put_string("AXTitle", pin_title(pinned));
        return true;
      });
      toolbar_raw->append(pin);
      s->pins[message_id] = pin_raw;
    };
    if (reply.pin == ModelReply::Pin::shown) make_pin();
    // Pin::none gets no control. behind_actions makes the pin only when the actions button is
    // pressed.
    if (reply.pin == ModelReply::Pin::behind_actions) {
      std::shared_ptr<Node> actions = button(*world_, "Show message actions");
      actions->action("AXPress", [this, make_pin] {
        ++actions_presses_;
        // A broken actions button is still counted, but it reports failure and makes no pin.
        if (!knobs_.actions_press_works) return false;
        make_pin();
        return true;
      });
      toolbar->append(actions);
    }
    article->action("AXScrollToVisible", [this, message_id] {
      scrolled_to_.push_back(message_id);
      return true;
    });
    s->articles.push_back(article);
  }
  const std::size_t total = s->articles.size();
  // For example, 12 replies with shown 5 give hidden 7, and articles 7 to 11 are attached. The
  // default shown gives hidden 0.
  s->hidden = total - std::min(total, session.shown);
  for (std::size_t i = s->hidden; i < total; ++i)
    s->conversation->append(s->articles[i]);
  if (s->hidden > 0) {
    s->load_earlier = button(*world_, "Load earlier messages");
    s->load_earlier->action("AXPress", [this, s] {
      ++load_earlier_presses_;
      show_earlier(*s);
      return true;
    });
    // The button sits at index 0, which show_earlier relies on when inserting at index 1.
    s->conversation->insert(0, s->load_earlier);
  }

  s->composer = node(*world_, "AXGroup");
  s->area->append(s->composer);
  s->attachments = node(*world_, "AXGroup");
  s->composer->append(s->attachments);
  std::shared_ptr<Node> outer = node(*world_, "AXGroup");
  std::shared_ptr<Node> inner = node(*world_, "AXGroup");
  s->composer->append(outer);
  outer->append(inner);
  s->box = node(*world_, "AXTextArea");
  s->box->put_string("AXDescription", "Prompt");
  s->box->put_string("AXValue", session.draft);
  // Focus moves only for a true value, with takes_focus set, on the view currently shown. Every
  // other case still reports success. A false value never clears the focus.
  s->box->settable("AXFocused", [this, s](bool focused) {
    if (focused && knobs_.takes_focus && current_ == s)
      app_->put_element("AXFocusedUIElement", s->box);
    return true;
  });
  inner->append(s->box);
  s->add = node(*world_, "AXPopUpButton");
  s->add->put_string("AXDescription", "Add");
  if (session.has_add_control) s->composer->append(s->add);
  // Initial files go through add_attachment, so "Add" can appear with them.
  for (const std::string& name : session.attached)
    add_attachment(*s, name);

  return *views_.emplace(id, std::move(shown)).first->second;
}

void ClaudeDesktopModel::show_earlier(Shown& shown) {
  // Reveals up to per_load of the newest hidden articles, each inserted right after the button, so
  // order stays oldest first. With hidden 7 and per_load 5, articles 6 down to 2 go in and hidden
  // becomes 2. The next press reveals the last 2 and removes the button.
  const std::size_t count = std::min(shown.hidden, sessions_.at(shown.session).per_load);
  for (std::size_t k = 0; k < count; ++k) {
    shown.conversation->insert(1, shown.articles[--shown.hidden]);
  }
  if (shown.hidden == 0) shown.conversation->remove_child(shown.load_earlier);
}

void ClaudeDesktopModel::add_attachment(Shown& shown, const std::string& name) {
  shown.attached.push_back(name);
  std::shared_ptr<Node> remove = node(*world_, "AXButton");
  remove->put_string("AXDescription", "Remove " + name);
  shown.attachments->append(remove);
  // "Add" is appended at most once, since a parent means it is already shown.
  if (!shown.add->parent() && sessions_.at(shown.session).add_appears_with_file) {
    shown.composer->append(shown.add);
  }
}

void ClaudeDesktopModel::on_key(const desktop_os::KeyEvent& event) {
  auto hold = world_->hold();
  // Only key-down events aimed at the app count, and only while a session view is shown.
  if (!event.down || event.pid != claude_pid || !current_ || !app_) return;
  // Keys go to the focused element only.
  auto focused = app_->read("AXFocusedUIElement");
  if (!focused ||
      !(std::get<macos_ax::Element>(focused->data) == world_->element_of(current_->box))) {
    return;
  }
  Shown& s = *current_;
  // Key code 9 is V on a Mac keyboard. The flags must equal Command alone, so extra modifiers make
  // the key do nothing.
  if (event.key_code == 9 && event.flags == desktop_os::command_flag) {
    std::vector<desktop_os::PasteboardItem> items = pasteboard_->items();
    // Only the first pasteboard item is read, and a file URL in it wins over text.
    if (items.empty()) return;
    if (auto url = entry_of(items.front(), desktop_os::file_url_type)) {
      pasted_file_urls_.push_back(*url);
      // file_pastes_ counts file pastes across all sessions. drop_file 1 skips attaching the
      // second pasted file, though its URL is still recorded, and -1 skips none.
      if (file_pastes_++ != knobs_.drop_file) add_attachment(s, file_name_of(*url));
    } else if (auto text = entry_of(items.front(), desktop_os::plain_text_type)) {
      if (!knobs_.takes_paste) return;
      std::string value = s.box->string_of("AXValue").value_or("");
      // A draft "Hi" with pasted "X" gives "XHi" with caret_at_start, and "HiX" without it.
      value = knobs_.caret_at_start ? *text + value : value + *text;
      s.box->put_string("AXValue", value);
    }
  } else if (event.key_code == 36 && event.flags == 0) {
    submitted_.push_back({s.session, s.box->string_of("AXValue").value_or(""), s.attached});
    s.box->put_string("AXValue", "");
    s.attached.clear();
    s.attachments->clear_children();
  }
}

std::vector<Submission> ClaudeDesktopModel::submitted() const {
  auto hold = world_->hold();
  return submitted_;
}

std::string ClaudeDesktopModel::message_box(const std::string& session) const {
  auto hold = world_->hold();
  auto at = views_.find(session);
  // A built view answers from its live box. Otherwise the session's draft is returned, and map::at
  // throws std::out_of_range for an id never added.
  if (at != views_.end()) return at->second->box->string_of("AXValue").value_or("");
  return sessions_.at(session).draft;
}

std::vector<std::string> ClaudeDesktopModel::attachments(const std::string& session) const {
  auto hold = world_->hold();
  auto at = views_.find(session);
  return at == views_.end() ? sessions_.at(session).attached : at->second->attached;
}

bool ClaudeDesktopModel::pinned(const std::string& session, const std::string& message_id) const {
  auto hold = world_->hold();
  auto at = views_.find(session);
  if (at != views_.end()) return at->second->pinned.at(message_id);
  // Before any view exists, the answer is the reply's initial state, and false for an unknown
  // message id.
  for (const ModelReply& reply : sessions_.at(session).replies) {
    if (reply.message_id == message_id) return reply.pinned;
  }
  return false;
}

int ClaudeDesktopModel::load_earlier_presses() const {
  auto hold = world_->hold();
  return load_earlier_presses_;
}

int ClaudeDesktopModel::actions_presses() const {
  auto hold = world_->hold();
  return actions_presses_;
}

int ClaudeDesktopModel::pin_presses() const {
  auto hold = world_->hold();
  return pin_presses_;
}

// Readers return copies taken under the hold, so callers keep no reference into the guarded state.
std::vector<std::string> ClaudeDesktopModel::scrolled_to() const {
  auto hold = world_->hold();
  return scrolled_to_;
}

std::vector<std::string> ClaudeDesktopModel::pasted_file_urls() const {
  auto hold = world_->hold();
  return pasted_file_urls_;
}

}  // namespace quillow_testing
