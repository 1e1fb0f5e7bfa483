/*
 * Builds the page-side bridge script for a window and answers the messages it posts.
 * handle_message parses each message, checks the window's secret, looks the operation name up in
 * the table in main, checks the page address, and only then acts through Host or changes the
 * page's Listening set. The text it returns resolves the page's promise and its error rejects it.
 * delivery_script goes the other way, calling the bridge's hidden _deliver with an event and its
 * payload.
 */
#include "bridge.hpp"

#include <fmt/format.h>
#include <random>

#include "context.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace quillow_desktop::window {

namespace json = quillow_server::json;

std::string bridge_script(std::string_view secret) {
  std::string quoted;
  // The secret enters the script as a JSON string literal, which JavaScript reads as a string.
  json::write_string(quoted, secret);
  // Every frame can reach the message handler, so the shell takes only the
  // calls that carry the window's secret, which lives in this closure alone.
  // Each message is an object literal (whose members no setter a page puts
  // on Object.prototype can see) posted through the handler's own function as
  // it was before any page script ran.
  return R"JS((() => {
  if (window.top !== window || window.__VELQUIN_DESKTOP__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.velquin;
  if (!handler) return;
  const secret = )JS" +
         quoted + R"JS(;
  const post = handler.postMessage.bind(handler);
  const listeners = new Map();
  let next = 1;
  const unlistenOf = (event, id) => () => {
    const handlers = listeners.get(event);
    if (!handlers || !handlers.delete(id)) return;
    if (handlers.size === 0) listeners.delete(event);
    post({ secret, op: "unlisten", event }).catch(() => {});
  };
  const bridge = {
    listen(event, handler) {
      event = String(event);
      return post({ secret, op: "listen", event }).then(() => {
        const id = next++;
        if (!listeners.has(event)) listeners.set(event, new Map());
        listeners.get(event).set(id, handler);
        return unlistenOf(event, id);
      });
    },
    emit(event, payload) {
      return post({ secret, op: "emit", event: String(event), payload: payload === undefined ? null : payload }).then(() => undefined);
    },
    invoke(command) {
      return post({ secret, op: "invoke", command: String(command) }).then(() => undefined);
    },
    windows: Object.freeze({
      labels: () => post({ secret, op: "windows.labels" }),
      unminimize: (label) => post({ secret, op: "windows.unminimize", label: String(label) }).then(() => undefined),
      show: (label) => post({ secret, op: "windows.show", label: String(label) }).then(() => undefined),
      focus: (label) => post({ secret, op: "windows.focus", label: String(label) }).then(() => undefined),
    }),
  };
  Object.defineProperty(bridge, "_deliver", {
    value(event, payload) {
      const handlers = listeners.get(event);
      if (!handlers) return;
      for (const h of [...handlers.values()]) {
        try { h(payload); } catch (e) { console.error(e); }
      }
    },
  });
  Object.defineProperty(window, "__VELQUIN_DESKTOP__", { value: Object.freeze(bridge) });
  const open = (url, name, features) => {
    let absolute;
    try { absolute = new URL(url === undefined || url === null ? "" : String(url), document.baseURI).href; }
    catch (e) { return null; }
    post({ secret, op: "open", url: absolute, features: features === undefined ? "" : String(features) }).catch(() => {});
    return null;
  };
  Object.defineProperty(window, "open", { value: open, writable: false, configurable: false });
})();)JS";
}

// Four draws, each printed as at least eight zero-padded hex digits, make up the secret; a draw of
// 0x1f becomes 0000001f.
std::string new_secret() {
  // The system's random source (getrandom) on this platform.
  std::random_device source;
  std::string out;
  for (int i = 0; i < 4; ++i)
    out += fmt::format("{:08x}", source());
  return out;
}

namespace {

// Gives the member only when it is a string; a missing member or one of another type gives null,
// which the callers refuse as malformed.
const std::string* string_member(const json::Value& message, std::string_view name) {
  const auto* v = message.find(name);
  return v && v->is_string() ? &v->as_string() : nullptr;
}

// Turns a Host window call's result into the answer: "null" when a window had the label, else an
// error naming the label.
std::expected<std::string, std::string> done(bool found, std::string_view label) {
  if (!found) return std::unexpected(fmt::format("window not found: {}", label));
  return "null";
}

}  // namespace

std::expected<std::string, std::string> handle_message(std::string_view page_url,
                                                       std::string_view server_origin,
                                                       std::string_view secret,
                                                       std::string_view message_json,
                                                       Listening& listening, Host& host) {
  // Text that is not JSON, or JSON that is not an object, is refused before any member is read.
  auto parsed = json::parse(message_json);
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string("malformed call"));
  const auto& message = *parsed;
  // Not the bridge of the window's top frame: a frame inside the page, of
  // whatever origin, posting to the handler itself. It may call nothing, not
  // even "open".
  const auto* sent_secret = string_member(message, "secret");
  // An empty window secret refuses every message, so a window whose secret is empty accepts none.
  if (secret.empty() || !sent_secret || *sent_secret != secret)
    return std::unexpected(std::string("not allowed from this frame"));
  const auto* op = string_member(message, "op");
  if (!op) return std::unexpected(std::string("malformed call"));

  // "open" is handled before the operation table is consulted, as the table has no entry for it.
  if (*op == "open") {
    // Not one of the page's operations (the same request a page makes with a
    // link to a new window), but it opens windows all the same: only for the
    // server's own pages, as the operations are.
    if (!main::page_may_call(page_url, server_origin))
      return std::unexpected(std::string("open not allowed on this page"));
    const auto* url = string_member(message, "url");
    const auto* features = string_member(message, "features");
    if (!url) return std::unexpected(std::string("malformed call"));
    // A missing features member is passed to requested_size as "".
    host.open_requested(*url, requested_size(features ? *features : ""));
    return "null";
  }

  // An "invoke" is looked up as "invoke:" plus its command, so
  // {"op":"invoke","command":"restart_to_update"} maps to Operation::restart_to_update; with no
  // command the name is "invoke:", which matches nothing.
  std::string name = *op;
  const auto* command = string_member(message, "command");
  if (*op == "invoke") name = "invoke:" + (command ? *command : std::string{});
  const auto operation = main::operation_named(name);
  // An unknown name is refused before the page check, with an error that names the command for an
  // invoke or the op otherwise.
  if (!operation) {
    if (*op == "invoke")
      return std::unexpected(fmt::format("command {} not found", command ? *command : ""));
    return std::unexpected(fmt::format("{} not allowed", *op));
  }
  // One check for every known operation, made with the top frame's address and the server origin.
  if (!main::page_may_call(page_url, server_origin))
    return std::unexpected(fmt::format("{} not allowed on this page", name));

  const auto* event = string_member(message, "event");
  const auto* label = string_member(message, "label");
  using main::Operation;
  switch (*operation) {
    case Operation::listen:
      if (!event) return std::unexpected(std::string("malformed call"));
      // Each listen adds one entry to the multiset, so after two listens to the same event, two
      // unlistens are needed before the event is gone.
      listening.events.insert(*event);
      return "null";
    case Operation::unlisten:
      if (!event) return std::unexpected(std::string("malformed call"));
      // Erases a single copy, not every one; an unlisten without a matching listen still answers
      // "null".
      if (const auto it = listening.events.find(*event); it != listening.events.end())
        listening.events.erase(it);
      return "null";
    case Operation::emit: {
      if (!event) return std::unexpected(std::string("malformed call"));
      const auto* payload = message.find("payload");
      // A message without a payload passes "null"; any payload is serialized again in compact
      // form, not passed on as the page sent it.
      host.event_from_page(*event, payload ? json::to_compact(*payload) : "null");
      return "null";
    }
    case Operation::window_labels: {
      json::Array labels;
      for (auto& l : host.labels())
        labels.emplace_back(json::Value(std::move(l)));
      // Answers with a JSON array of the labels, such as ["main","settings"].
      return json::to_compact(json::Value(std::move(labels)));
    }
    case Operation::window_unminimize:
      if (!label) return std::unexpected(std::string("malformed call"));
      return done(host.unminimize(*label), *label);
    case Operation::window_show:
      if (!label) return std::unexpected(std::string("malformed call"));
      return done(host.show(*label), *label);
    case Operation::window_focus:
      if (!label) return std::unexpected(std::string("malformed call"));
      return done(host.focus(*label), *label);
    case Operation::restart_to_update:
      host.restart_to_update();
      return "null";
  }
  // Reached only when operation holds a value outside the enumerators handled above, since every
  // case returns.
  return std::unexpected(std::string("malformed call"));
}

std::string delivery_script(std::string_view event, std::string_view payload_json) {
  std::string name;
  // The event name is JSON-quoted, while payload_json is put into the script as it is given, so it
  // has to be JSON text already.
  json::write_string(name, event);
  // The guard makes the script do nothing on a page where the bridge was not defined.
  return fmt::format("window.__VELQUIN_DESKTOP__ && window.__VELQUIN_DESKTOP__._deliver({}, {});",
                     name, payload_json);
}

}  // namespace quillow_desktop::window
