// The API routes under load, over real HTTP on loopback:
//  - POST /api/comments with 8 attachments of 30 MiB: time, and the peak
//    resident memory it adds compared with the body's size (target: within
//    4 s and 2x the body); two at once stay within the body budget;
//  - GET a 100 MB transcript's newest and an older conversation page
//    (target: p50 within 15 ms).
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

#include "../tools/desktop-fixture/desktop_fixture.cpp"
#include "api/router.hpp"
#include "api/server.hpp"
#include "api/state.hpp"
#include "claude_app/desktop.hpp"
#include "testing/temp_dir.hpp"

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

class Server {
 public:
  Server() {
    fixture::write_desktop_folder(dir_.path() / "claude");
    std::filesystem::create_directories(dir_.path() / "projects" / "p");
    std::filesystem::create_directories(dir_.path() / "data");
    auto activity = activity::ActivityLog::open(dir_.path() / "data" / "activity.json");
    auto settings = settings::Settings::open(dir_.path() / "data");
    auto artifacts = std::make_shared<artifact_history::store::ArtifactHistory>();
    auto messages = std::make_shared<message_search::store::MessageIndex>();
    auto tail = std::make_shared<transcripts::tail::Tail>(
        dir_.path() / "projects",
        std::vector<std::shared_ptr<transcripts::tail::LinesIndex>>{artifacts, messages});
    app_ = api::state::make_app(api::state::AppParts{
        .desktop = claude_desktop::ClaudeDesktop(
            claude_desktop::paths::DesktopPaths::under(dir_.path() / "claude")),
        .automation = claude_app::system_desktop(),
        .data_dir = dir_.path() / "data",
        .activity = std::move(*activity),
        .settings = std::move(*settings),
        .claude_code_hooks = claude_code_hooks::ClaudeCodeHooks::in_dir(dir_.path() / "cc", 4317),
        .artifacts = std::move(artifacts),
        .messages = std::move(messages),
        .tail = std::move(tail),
        .projects_dir = dir_.path() / "projects",
        .changes = changes::Changes("changed"),
    });
    tcp::acceptor listener(io_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    port_ = listener.local_endpoint().port();
    asio::co_spawn(io_, api::serve(std::move(listener), api::router(app_), {}), asio::detached);
    for (int i = 0; i < 4; ++i)
      threads_.emplace_back([this] { io_.run(); });
  }
  ~Server() {
    io_.stop();
    for (auto& t : threads_)
      t.join();
  }
  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  quillow_testing::TempDir dir_;
  api::state::AppHandle app_;
  asio::io_context io_;
  std::uint16_t port_ = 0;
  std::vector<std::thread> threads_;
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
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, "127.0.0.1");
  http::write(socket, request);
  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  http::read(socket, buffer, parser);
  return parser.get().result_int();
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
  write_big_transcript(server.dir() / "projects" / "p" /
                       (std::string(fixture::kParserAssistantCli) + ".jsonl"));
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

}  // namespace

BENCHMARK_MAIN();
