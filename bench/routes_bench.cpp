// The API routes under load, over real HTTP on loopback:
//  - POST /api/comments with 8 attachments of 30 MiB: time, and the peak
//    resident memory it adds compared with the body's size (target: within
//    4 s and 2x the body); two at once stay within the body budget;
//  - GET a 100 MB transcript's newest and an older conversation page
//    (target: p50 within 15 ms);
//  - POST /api/hook while four such uploads run and 16 requests wait on a
//    Claude Desktop that never brings the session up (target: p99 within
//    50 ms);
//  - GET /api/search/messages over 100,000 messages from 8 clients at once
//    (target: at least 5x one client's throughput).
// The body is streamed to the server from a file, so the client's memory
// does not count.

#include "runtime/asio.hpp"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop_fixture.hpp"
#include "desktop_os/clock.hpp"
#include "http/http_testing.hpp"
#include "routes/table.hpp"
#include "serve/serve_app.hpp"
#include "serve/serve_fixture.hpp"
#include "testing/claude_desktop_model/model.hpp"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
namespace fixture = quillow_tools::desktop_fixture;
using namespace quillow_server;

constexpr std::size_t kFileBytes = 30u << 20;
constexpr int kFiles = 8;

std::size_t status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size()));
  }
  return 0;
}

void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6)
      out += kAlphabet[(v >> s) & 63];
  }
  return out;  // callers pass a multiple of 3 bytes
}

// The routes over the desktop fixture's folders, served on four I/O threads.
class Server {
 public:
  explicit Server(claude_app::Desktop automation = claude_app::system_desktop())
      : app_(quillow_testing::make_test_app(pools_, folders_, std::move(automation))),
        http_(api::router(app_), {}, 4) {
    std::filesystem::create_directories(folders_.projects() / "p");
  }
  std::uint16_t port() const { return http_.port(); }
  const std::filesystem::path& dir() const { return folders_.root().path(); }
  std::filesystem::path transcript(std::string_view cli_id) const {
    return folders_.projects() / "p" / (std::string(cli_id) + ".jsonl");
  }
  // The first read of every transcript, as the follow task does at start.
  void read_transcripts() { app_->tail->read_all(); }

 private:
  quillow_testing::ServerFolders folders_;
  api::Pools pools_;
  api::state::AppHandle app_;
  quillow_testing::TestServer http_;
};

// Sends a request whose body is the file at `body`, a slice at a time; returns the status.
unsigned post_file(std::uint16_t port, const std::string& target,
                   const std::filesystem::path& body) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  const auto size = std::filesystem::file_size(body);
  const std::string head = "POST " + target +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                           "Content-Type: application/json\r\nContent-Length: " +
                           std::to_string(size) + "\r\n\r\n";
  asio::write(socket, asio::buffer(head));
  std::ifstream in(body, std::ios::binary);
  std::vector<char> slice(1 << 20);
  while (in) {
    in.read(slice.data(), static_cast<std::streamsize>(slice.size()));
    asio::write(socket, asio::buffer(slice.data(), static_cast<std::size_t>(in.gcount())));
  }
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  http::read(socket, buffer, response);
  return response.result_int();
}

unsigned get(std::uint16_t port, const std::string& target) {
  return quillow_testing::http_get(port, target).status;
}

std::filesystem::path comment_body(const std::filesystem::path& dir, int seed) {
  const auto path = dir / ("body-" + std::to_string(seed) + ".json");
  std::ofstream out(path, std::ios::binary);
  out << R"({"body":"big","files":[)";
  std::string bytes(kFileBytes, '\0');
  for (int f = 0; f < kFiles; ++f) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<char>((i * 2654435761u + static_cast<unsigned>(f * 97 + seed)) >> 13);
    out << (f ? "," : "") << R"({"data":"data:application/octet-stream;base64,)" << base64(bytes)
        << R"(","name":"f)" << f << R"(.bin"})";
  }
  out << R"(],"target":{"kind":"session","id":")" << fixture::kParser << R"("}})";
  return path;
}

void BM_CommentUpload8x30MiB(benchmark::State& state) {
  Server server;
  const int parallel = static_cast<int>(state.range(0));
  std::vector<std::filesystem::path> bodies;
  for (int i = 0; i < parallel; ++i)
    bodies.push_back(comment_body(server.dir(), i));
  const double body_mib = static_cast<double>(std::filesystem::file_size(bodies[0])) / (1 << 20);
  double worst_seconds = 0, worst_ratio = 0, worst_peak_mib = 0;
  for (auto _ : state) {
    reset_peak();
    const std::size_t before = status_kib("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> senders;
    for (const auto& body : bodies) {
      senders.emplace_back([&, body] {
        if (post_file(server.port(), "/api/comments", body) != 201) state.SkipWithError("not 201");
      });
    }
    for (auto& s : senders)
      s.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double peak_mib = static_cast<double>(status_kib("VmHWM:") - before) / 1024;
    worst_seconds = std::max(worst_seconds, seconds);
    worst_peak_mib = std::max(worst_peak_mib, peak_mib);
    worst_ratio = std::max(worst_ratio, peak_mib / body_mib);
  }
  state.counters["body_MiB"] = body_mib;
  state.counters["worst_s"] = worst_seconds;
  state.counters["peak_added_MiB"] = worst_peak_mib;
  state.counters["peak_over_body"] = worst_ratio;
}
BENCHMARK(BM_CommentUpload8x30MiB)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A transcript of about 100 MB: prompts and replies with tool output.
void write_big_transcript(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string output(4000, 'o');
  std::string parent = "null";
  std::size_t written = 0;
  for (int turn = 0; written < (100u << 20); ++turn) {
    const std::string p = "p" + std::to_string(turn);
    std::string line =
        R"({"parentUuid":)" + parent + R"(,"type":"user","promptId":"pr)" + std::to_string(turn) +
        R"(","origin":{"kind":"human"},"timestamp":"2026-01-01T10:00:00.000Z","message":{"role":"user","content":"question )" +
        std::to_string(turn) + R"("},"uuid":")" + p + "\"}\n";
    std::string prev = p;
    for (int k = 0; k < 5; ++k) {
      const std::string a = "a" + std::to_string(turn) + "_" + std::to_string(k);
      line += R"({"parentUuid":")" + prev +
              R"(","type":"assistant","timestamp":"2026-01-01T10:00:01.000Z","message":{"id":"m)" +
              std::to_string(turn) + R"(","role":"assistant","content":[{"type":"text","text":")" +
              output + R"("}]},"uuid":")" + a + "\"}\n";
      prev = a;
    }
    parent = "\"" + prev + "\"";
    out << line;
    written += line.size();
  }
}

void BM_ConversationPage100MB(benchmark::State& state) {
  Server server;
  write_big_transcript(server.transcript(fixture::kParserAssistantCli));
  const std::string base = "/api/sessions/" + std::string(fixture::kParser) + "/conversation";
  const std::string target = state.range(0) == 0 ? base : base + "?before=a600_4";
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (get(server.port(), target) != 200) state.SkipWithError("not 200");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
}
BENCHMARK(BM_ConversationPage100MB)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- The hook endpoint while the blocking pool and the automation are busy.

std::string scope_query() {
  return "scope=" + std::string(fixture::kAccount1) + "%2F" + std::string(fixture::kOrg1);
}

// A request whose answer nobody waits for: errors (the server going away)
// are ignored.
void put_ignoring_answer(std::uint16_t port, const std::string& target) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), ec);
  if (ec) return;
  const std::string request =
      "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n";
  asio::write(socket, asio::buffer(request), ec);
  char sink[4096];
  while (!ec)
    (void)socket.read_some(asio::buffer(sink), ec);
}

void BM_HookWhileUploadsAndSendsWait(benchmark::State& state) {
  quillow_testing::ClaudeDesktopModel model;
  model.knobs().answers = false;
  auto automation = model.desktop();
  // Real waits: each "show" holds the automation's thread for its 10 s.
  automation.clock = std::make_shared<desktop_os::SystemClock>();
  auto server = std::make_unique<Server>(automation);
  const auto port = server->port();
  std::vector<std::filesystem::path> bodies;
  for (int i = 0; i < 4; ++i)
    bodies.push_back(comment_body(server->dir(), i));

  std::vector<std::thread> shows;
  for (int i = 0; i < 16; ++i) {
    shows.emplace_back([port, i] {
      put_ignoring_answer(port, "/api/sessions/" + std::string(fixture::kParser) + "/messages/m" +
                                    std::to_string(i) + "/show");
    });
  }
  std::atomic<int> uploading{4};
  std::vector<std::thread> uploads;
  for (const auto& body : bodies) {
    uploads.emplace_back([&, body] {
      (void)post_file(port, "/api/comments", body);
      --uploading;
    });
  }

  // Hook posts one after another for as long as the uploads run.
  std::vector<double> ms;
  for (auto _ : state) {
    for (int n = 0; uploading > 0; ++n) {
      const std::string body = R"({"session_id":")" + std::string(fixture::kParserCli) +
                               R"(","hook_event_name":")" + (n % 2 ? "PreToolUse" : "Stop") +
                               R"("})";
      const auto start = std::chrono::steady_clock::now();
      if (quillow_testing::http_post_json(port, "/api/hook", body).status != 204)
        state.SkipWithError("not 204");
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count());
    }
  }
  for (auto& t : uploads)
    t.join();
  // The shows still queued are dropped with the server; the one running ends
  // within its 10 s.
  server.reset();
  for (auto& t : shows)
    t.join();
  if (ms.empty()) {
    state.SkipWithError("the uploads ended before any hook post");
    return;
  }
  std::sort(ms.begin(), ms.end());
  state.counters["hook_posts"] = static_cast<double>(ms.size());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p99_ms"] = ms[ms.size() * 99 / 100];
  state.counters["max_ms"] = ms.back();
}
BENCHMARK(BM_HookWhileUploadsAndSendsWait)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// ---- Message search throughput, one client against eight.

// About 100,000 messages: prompts and replies of a few sentences, one in
// fifty naming the word searched for.
void write_searchable_transcript(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  std::string parent = "null";
  for (int i = 0; i < 50'000; ++i) {
    const std::string turn = std::to_string(i);
    const std::string topic = i % 50 == 0 ? "tokenizer" : "parser";
    out << R"({"parentUuid":)" << parent << R"(,"type":"user","promptId":"pr)" << turn
        << R"(","origin":{"kind":"human"},"timestamp":"2026-01-01T10:00:00.000Z","message":{"role":"user","content":"Please look at the )"
        << topic << " loop number " << turn
        << R"( and tell me why it reads each byte twice when the input ends early"},"uuid":"u)"
        << turn << "\"}\n";
    out << R"({"parentUuid":"u)" << turn
        << R"(","type":"assistant","timestamp":"2026-01-01T10:00:01.000Z","message":{"id":"m)"
        << turn << R"(","role":"assistant","content":[{"type":"text","text":"The )" << topic
        << R"( loop keeps a cursor per line; when the input ends early it rewinds once, so every byte is read twice. Reading ahead one byte fixes it."}]},"uuid":"a)"
        << turn << "\"}\n";
    parent = "\"a" + turn + "\"";
  }
}

double searches_per_second(std::uint16_t port, int clients, std::chrono::seconds span) {
  const std::string target = "/api/search/messages?q=tokenizer%20byte&" + scope_query();
  std::atomic<long> done{0};
  std::atomic<bool> failed{false};
  const auto until = std::chrono::steady_clock::now() + span;
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&] {
      while (std::chrono::steady_clock::now() < until) {
        if (get(port, target) != 200) failed = true;
        ++done;
      }
    });
  }
  for (auto& t : threads)
    t.join();
  if (failed) return 0;
  return static_cast<double>(done) / static_cast<double>(span.count());
}

void BM_MessageSearchScaling(benchmark::State& state) {
  Server server;
  write_searchable_transcript(server.transcript(fixture::kParserAssistantCli));
  server.read_transcripts();
  if (get(server.port(), "/api/search/messages?q=tokenizer&" + scope_query()) != 200)
    state.SkipWithError("search does not answer");
  double one = 0, eight = 0;
  for (auto _ : state) {
    one = searches_per_second(server.port(), 1, std::chrono::seconds(3));
    eight = searches_per_second(server.port(), 8, std::chrono::seconds(3));
  }
  if (one == 0 || eight == 0) state.SkipWithError("a search failed");
  state.counters["one_client_per_s"] = one;
  state.counters["eight_clients_per_s"] = eight;
  state.counters["ratio"] = one > 0 ? eight / one : 0;
}
BENCHMARK(BM_MessageSearchScaling)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

// BENCHMARK_MAIN, with the allocator velquin-server has (linked in): the
// upload's peak memory depends on it.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
