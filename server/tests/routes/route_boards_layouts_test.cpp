// The board and layout routes over HTTP: answers, versions and what each
// announces.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "boards/boards.hpp"
#include "routes/route_testing.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace quillow_testing;
using namespace quillow_testing::routes;

// A request the route refuses: the status and the whole answer.
struct Refusal {
  Verb verb;
  std::string target;
  std::string body;
  unsigned status;
  std::string answer;
};

void expect_refused(RouteServer& server, const Refusal& r) {
  const auto answer = server.call(r.verb, r.target, r.body);
  EXPECT_EQ(answer.status, r.status) << r.target;
  EXPECT_EQ(answer.body, r.answer) << r.target;
}

constexpr std::string_view kClient = "0c0c0c0c-0000-4000-8000-00000000000c";
constexpr std::string_view kUnknown = "0d0d0d0d-0000-4000-8000-00000000000d";

// Each test gets its own server and an event stream on that server's port, so every event a call
// in the test announces, a board's creation included, reaches `events`.
class BoardRoutes : public testing::Test {
 protected:
  RouteServer server;
  // Members are built in declaration order, so the server is already up when the stream asks for
  // its port.
  EventStream events{server.port()};

  // The name is sent as given, spaces and all; the route trims it, as the rename below shows. The
  // id is taken from the 201 answer's "id" member.
  std::string create(std::string_view name) {
    auto answer = server.call(Verb::post, "/api/boards" + scope1_query(),
                              R"({"name":")" + std::string(name) + R"("})");
    EXPECT_EQ(answer.status, 201u) << answer.body;
    return member(answer.body, "id");
  }
  // One element and a zoom of 1. A read gives the elements and files back exactly as saved, which
  // the versions test checks.
  std::string scene_save(std::string_view client) {
    return R"({"clientId":")" + std::string(client) +
           R"(","scene":{"appState":{"zoom":1},"elements":[{"id":"e1","type":"rect","x":3}],"files":{}}})";
  }
};

// Create, rename and delete each announce one "changed" event whose data is an empty object;
// refused requests announce nothing.
TEST_F(BoardRoutes, CreateRenameDeleteAnnounceChanged) {
  const std::string id = create("  Plan  ");
  const std::string board = "/api/boards/" + id + scope1_query();
  auto renamed = server.call(Verb::patch, board, R"({"name":" Better "})");
  EXPECT_EQ(renamed.status, 200u);
  EXPECT_EQ(member(renamed.body, "name"), "Better");
  EXPECT_EQ(server.call(Verb::delete_, board).status, 204u);
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"changed", "{}"}, {"changed", "{}"}, {"changed", "{}"}}));

  // Without the scope query, and on a board already deleted. Each call with a valid body on this
  // route answers 404.
  const std::string gone = "/api/boards/" + id;
  // The body is checked before the board is looked up. A blank name on the unknown id answers 400,
  // while a valid name on the deleted board answers 404.
  for (const auto& r : std::vector<Refusal>{
           {Verb::post, "/api/boards", R"({"name":"   "})", 400,
            R"({"error":"shorter than 1 characters"})"},
           {Verb::patch, "/api/boards/" + std::string(kUnknown), R"({"name":" "})", 400,
            R"({"error":"shorter than 1 characters"})"},
           {Verb::patch, gone, R"({"name":"x"})", 404, R"({"error":"Not Found"})"},
           {Verb::delete_, gone, "", 404, R"({"error":"Not Found"})"},
           {Verb::get, gone + "/scene", "", 404, R"({"error":"Not Found"})"},
           {Verb::get, gone + "/files", "", 404, R"({"error":"Not Found"})"},
           {Verb::put, gone + "/scene", scene_save(kClient), 404, R"({"error":"Not Found"})"},
       })
    expect_refused(server, r);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

// The version counts a board's saves, and each save is announced with the saving client and the
// new version.
TEST_F(BoardRoutes, SceneVersionsCountSavesAndAnnounceBoardScene) {
  const std::string id = create("Scene");
  (void)events.until(server.mark());
  const std::string scene = "/api/boards/" + id + "/scene" + scope1_query();
  // A board never saved reads as version 0, with an empty scene and null savedBy and updatedAt.
  EXPECT_EQ(
      server.get(scene).body,
      R"({"savedBy":null,"scene":{"appState":{},"elements":[]},"updatedAt":null,"version":0})");
  // Each save answers the version it made, counting from 1. The same body saved twice still counts
  // twice.
  EXPECT_EQ(server.call(Verb::put, scene, scene_save(kClient)).body, R"({"version":1})");
  EXPECT_EQ(server.call(Verb::put, scene, scene_save(kClient)).body, R"({"version":2})");
  const auto read = server.get(scene);
  EXPECT_NE(read.body.find(R"("elements":[{"id":"e1","type":"rect","x":3}],"files":{}})"),
            std::string::npos)
      << read.body;
  // savedBy in a read is the clientId of the last save.
  EXPECT_EQ(member(read.body, "savedBy"), kClient);
  const std::string event = R"({"boardId":")" + id + R"(","savedBy":")" + std::string(kClient);
  // The two saves are announced in save order as "board-scene" events, each carrying the board,
  // the client and the version it made.
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"board-scene", event + R"(","version":1})"},
                                {"board-scene", event + R"(","version":2})"}}));
}

// A file's first stored form is the one kept: a later put of the same id answers 204 and changes
// nothing.
TEST_F(BoardRoutes, FilesAreKeptAsFirstStored) {
  const std::string id = create("Files");
  (void)events.until(server.mark());
  const std::string files = "/api/boards/" + id + "/files";
  // A board with no files lists as an empty array.
  EXPECT_EQ(server.get(files + scope1_query()).body, "[]");
  // Members are written out of alphabetical order, plus an unknown "extra" member, so the
  // exact-text comparison below shows the file is kept as sent.
  const auto file = [](std::string_view id_text, std::string_view url) {
    return R"({"created":1.5,"dataURL":")" + std::string(url) + R"(","id":")" +
           std::string(id_text) + R"(","mimeType":"image/png","extra":true})";
  };
  EXPECT_EQ(server.call(Verb::put, files + "/f1" + scope1_query(), file("f1", "data:a")).status,
            204u);
  EXPECT_EQ(server.call(Verb::put, files + "/f1" + scope1_query(), file("f1", "data:b")).status,
            204u);
  // The list holds the first dataURL ("data:a"), with the file's text byte for byte as first sent.
  EXPECT_EQ(server.get(files + scope1_query()).body, "[" + file("f1", "data:a") + "]");
  // An unknown board and no scope query, and still 400: the body's id is compared with the path's
  // before any board is found.
  const auto mismatch = server.call(Verb::put, "/api/boards/" + std::string(kUnknown) + "/files/f2",
                                    file("f1", "data:c"));
  EXPECT_EQ(mismatch.status, 400u);
  EXPECT_EQ(mismatch.body, R"({"error":"The file id does not match the path"})");
  EXPECT_EQ(server.call(Verb::put, files + "/bad%00id", file("bad", "data:c")).status, 400u);
  // File puts, accepted or refused, announce no events.
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});

  // Deleting the board removes its whole folder, stored files included.
  EXPECT_EQ(server.call(Verb::delete_, "/api/boards/" + id + scope1_query()).status, 204u);
  EXPECT_FALSE(std::filesystem::exists(server.folders().data() / fixture::kAccount1 /
                                       fixture::kOrg1 / "boards" / id));
}

// A board operation held at one step, for one board: the hook runs on the
// pool thread serving it, while the operation holds the board removal lock.
struct HeldStep {
  HeldStep(quillow_server::boards::Boards::Step held, std::string id, bool fails = false)
      : step(held), board(std::move(id)), fail(fails) {}

  // The step at which the hook blocks, or throws when `fail` is set.
  quillow_server::boards::Boards::Step step;
  std::string board;
  // Throws at the step instead of waiting.
  bool fail = false;
  // Set by the hook on the pool thread once the held step is reached; the test waits on it before
  // starting the competing request.
  std::promise<void> reached;
  std::promise<void> release;
  // Made when the struct is built, so the hook can wait on it from whatever thread serves the
  // request. The test sets `release` to let that thread go on.
  std::shared_future<void> released = release.get_future().share();
  // What happened, in order: "<step> held", what the test noted, "removing".
  std::mutex log_mutex;
  // Written by both the hook's thread and the test's thread, hence the mutex in note() and
  // noted().
  std::vector<std::string> log;

  void note(std::string what) {
    const std::lock_guard hold(log_mutex);
    log.push_back(std::move(what));
  }
  // Returns a copy taken under the lock, so the test can compare it while the hook may still
  // write.
  std::vector<std::string> noted() {
    const std::lock_guard hold(log_mutex);
    return log;
  }
};

// The hook is a plain function pointer, so it finds the test's HeldStep through this global. It is
// atomic because pool threads read it while the test stores it.
std::atomic<HeldStep*> held_step{nullptr};

void hold_at_step(quillow_server::boards::Boards::Step step,
                  const quillow_server::json::Uuid& board) {
  HeldStep* held = held_step.load();
  // Steps of other boards, or any step while no test is holding one, pass through at once.
  if (held == nullptr || board.to_string() != held->board) return;
  using Step = quillow_server::boards::Boards::Step;
  // While a save is held, the delete's later arrival at its removal step is still logged. That
  // entry's place in the log, after "save let go", shows the delete waited.
  if (step == Step::removing && held->step != Step::removing) held->note("removing");
  if (step != held->step) return;
  held->note(step == Step::removing ? "removing held" : "saving held");
  // The exception leaves the board operation at its removal step; the delete test checks it
  // answers 500 and the scope stays usable.
  if (held->fail) throw std::runtime_error("removal cut short");
  held->reached.set_value();
  // Blocks the serving thread, with the board removal lock held, until the test sets `release`.
  held->released.wait();
}

// Sets the hook for the test's length.
class Holding {
 public:
  // The pointer is stored before the hook is set, so a hook call made while it is set always finds
  // the step.
  explicit Holding(HeldStep& step) {
    held_step.store(&step);
    quillow_server::boards::Boards::set_step_hook(&hold_at_step);
  }
  // The hook is unset before the pointer is cleared. A Holding is declared after its HeldStep, so
  // it is destroyed first and no hook runs on a destroyed step.
  ~Holding() {
    quillow_server::boards::Boards::set_step_hook(nullptr);
    held_step.store(nullptr);
  }
  // Not copyable, so only one destructor unsets the hook.
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;
};

// How long a request that is free to end is given to end before a test
// lets a held one go on (it ends at once where the lock lets it through; a
// request the lock holds back never ends within it, whatever the machine).
constexpr auto kFreeToEnd = std::chrono::milliseconds(400);

// A delete waits for a save that is writing: the save holds the removal lock
// while it writes, so the delete takes the board off the list only once the
// save has ended, and no folder of the deleted board is left behind.
TEST_F(BoardRoutes, ADeleteWaitsForASaveBeingWritten) {
  const std::string id = create("Held");
  // The save of this board stops at its saving step, while it holds the removal lock.
  HeldStep held(quillow_server::boards::Boards::Step::saving, id);
  const Holding holding(held);
  const std::string board = "/api/boards/" + id + scope1_query();
  const std::string scene = "/api/boards/" + id + "/scene" + scope1_query();
  auto save = std::async(std::launch::async,
                         [&] { return server.call(Verb::put, scene, scene_save(kClient)); });
  // Waits until the save is inside the lock, so the delete below is certain to meet it there.
  held.reached.get_future().wait();
  auto removal = std::async(std::launch::async, [&] { return server.call(Verb::delete_, board); });
  // The delete is still running after kFreeToEnd: the save's lock holds it back.
  EXPECT_EQ(removal.wait_for(kFreeToEnd), std::future_status::timeout);
  // Noted before release, so a delete that had removed anything before the save was let go would
  // log "removing" ahead of this entry.
  held.note("save let go");
  held.release.set_value();
  EXPECT_EQ(save.get().body, R"({"version":1})");
  EXPECT_EQ(removal.get().status, 204u);
  // The save's hold, then its release, then the delete's removal step: the delete reached removal
  // only after the save ended.
  EXPECT_EQ(held.noted(), (std::vector<std::string>{"saving held", "save let go", "removing"}));
  EXPECT_FALSE(std::filesystem::exists(server.folders().data() / fixture::kAccount1 /
                                       fixture::kOrg1 / "boards" / id));
  // The scene written by the save went with the board.
  EXPECT_EQ(server.get(scene).status, 404u);
}

// Reads of a board whose delete has begun answer 404 (never the scene or the
// files of a board being deleted, nor an empty scene of one already gone).
TEST_F(BoardRoutes, ReadsAfterADeleteBeganAnswerNotFound) {
  const std::string id = create("Going");
  const std::string scene = "/api/boards/" + id + "/scene" + scope1_query();
  const std::string files = "/api/boards/" + id + "/files";
  // The board has a saved scene and a stored file, so a read let through during the delete would
  // have content to answer with.
  ASSERT_EQ(server.call(Verb::put, scene, scene_save(kClient)).status, 200u);
  ASSERT_EQ(server
                .call(Verb::put, files + "/f1" + scope1_query(),
                      R"({"created":1,"dataURL":"data:,a","id":"f1","mimeType":"m"})")
                .status,
            204u);
  // The delete stops at its removal step, holding the lock that the reads then meet.
  HeldStep held(quillow_server::boards::Boards::Step::removing, id);
  const Holding holding(held);
  auto removal = std::async(std::launch::async, [&] {
    return server.call(Verb::delete_, "/api/boards/" + id + scope1_query());
  });
  held.reached.get_future().wait();
  std::vector<std::future<HttpAnswer>> reads;
  for (const std::string& target : {scene, files + scope1_query()})
    reads.push_back(std::async(std::launch::async, [&, target] { return server.get(target); }));
  for (auto& read : reads)
    EXPECT_EQ(read.wait_for(kFreeToEnd), std::future_status::timeout);
  held.release.set_value();
  EXPECT_EQ(removal.get().status, 204u);
  // Once released, both reads answer 404 with the standard body, not the content saved above.
  for (auto& read : reads) {
    const auto answer = read.get();
    EXPECT_EQ(answer.status, 404u) << answer.body;
    EXPECT_EQ(answer.body, R"({"error":"Not Found"})");
  }
  EXPECT_EQ(server.get(scene).status, 404u);
}

// An error thrown inside a delete fails that request alone: later calls on
// the scope's boards, deletes included, are served.
TEST_F(BoardRoutes, AnErrorInsideADeleteFailsThatRequestOnly) {
  const std::string id = create("Kept");
  const std::string board = "/api/boards/" + id + scope1_query();
  const std::string scene = "/api/boards/" + id + "/scene" + scope1_query();
  {
    // `fail` is set, so the hook throws at the delete's removal step instead of waiting.
    HeldStep held(quillow_server::boards::Boards::Step::removing, id, true);
    const Holding holding(held);
    const auto failed = server.call(Verb::delete_, board);
    EXPECT_EQ(failed.status, 500u) << failed.body;
  }
  // The board survived the failed delete: its first save makes version 1 and a read is served.
  EXPECT_EQ(server.call(Verb::put, scene, scene_save(kClient)).body, R"({"version":1})");
  EXPECT_EQ(server.get(scene).status, 200u);
  EXPECT_EQ(server.call(Verb::delete_, board).status, 204u);
  EXPECT_EQ(server.get(scene).status, 404u);
  // A board created after the failure can also be deleted, so the scope's boards keep being
  // served.
  const std::string other = create("Next");
  EXPECT_EQ(server.call(Verb::delete_, "/api/boards/" + other + scope1_query()).status, 204u);
}

// A link planted where a board file would be stored is not taken for the
// stored file: the file is written in its place and the list reads it.
TEST(BoardFiles, ALinkAtTheFilesPlaceIsReplacedByTheStoredFile) {
  RouteServer server;
  TempDir outside;
  // A file outside the server's folders, with the same id and a different dataURL ("data:x").
  outside.write("elsewhere.json",
                R"({"created":1.5,"dataURL":"data:x","id":"f1","mimeType":"image/png"})");
  const auto created = server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"b"})");
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string files = "/api/boards/" + member(created.body, "id") + "/files";
  const auto folder = server.folders().data() / fixture::kAccount1 / fixture::kOrg1 / "boards" /
                      member(created.body, "id") / "files";
  std::filesystem::create_directories(folder);
  // The link sits where the server stores file f1 of this board.
  std::filesystem::create_symlink(outside.path() / "elsewhere.json", folder / "f1.json");

  const std::string file = R"({"created":1.5,"dataURL":"data:a","id":"f1","mimeType":"image/png"})";
  EXPECT_EQ(server.call(Verb::put, files + "/f1" + scope1_query(), file).status, 204u);
  const auto listed = server.get(files + scope1_query());
  EXPECT_EQ(listed.status, 200u);
  // The list shows the dataURL just put ("data:a"), not the linked file's "data:x".
  EXPECT_EQ(listed.body, "[" + file + "]");
  // The link itself was replaced by a regular file.
  EXPECT_FALSE(std::filesystem::is_symlink(folder / "f1.json"));
}

class LayoutRoutes : public testing::Test {
 protected:
  RouteServer server;
  EventStream events{server.port()};
  // Layouts are tested in scope 2, boards in scope 1.
  const std::string layouts = "/api/layouts" + scope2_query();
};

TEST_F(LayoutRoutes, SeedCreateChangeAndDelete) {
  // A scope with no layouts lists none, and lastUsed is null.
  EXPECT_EQ(server.get(layouts).body, R"({"lastUsed":null,"layouts":[]})");
  const auto seeded = server.call(Verb::post, "/api/layouts/default" + scope2_query(), "{}");
  EXPECT_EQ(seeded.status, 200u);
  const std::string first = member(seeded.body, "lastUsed");
  EXPECT_EQ(member(seeded.body, "name"), "Default");
  // Seeding a second time answers the same layout and announces nothing, so only one "changed"
  // event follows.
  EXPECT_EQ(server.call(Verb::post, "/api/layouts/default" + scope2_query(), "{}").body,
            seeded.body);
  EXPECT_EQ(events.until(server.mark()), (std::vector<Event>{{"changed", "{}"}}));

  // The created layout has its name trimmed, version 0, a null savedBy and a null shown.
  const auto created = server.call(Verb::post, layouts, R"({"name":"  Wide  "})");
  EXPECT_EQ(created.status, 201u);
  EXPECT_NE(created.body.find(R"("keepOutOfShelf":false,)"), std::string::npos);
  EXPECT_NE(created.body.find(R"("name":"Wide","savedBy":null,"shown":null,"version":0})"),
            std::string::npos)
      << created.body;
  const std::string second = member(created.body, "id");
  // Creating a layout does not change lastUsed.
  EXPECT_EQ(member(server.get(layouts).body, "lastUsed"), first);

  const std::string one = "/api/layouts/" + second + scope2_query();
  // An empty patch answers the layout exactly as created.
  EXPECT_EQ(server.call(Verb::patch, one, "{}").body, created.body);
  EXPECT_EQ(server.call(Verb::post, "/api/layouts/" + second + "/use" + scope2_query()).status,
            204u);
  EXPECT_EQ(server.call(Verb::delete_, one).status, 204u);
  // After the layout last used is deleted, lastUsed is the seeded layout's id again.
  EXPECT_EQ(member(server.get(layouts).body, "lastUsed"), first);
  // Between them, the create, the empty patch, the use and the delete announce three "changed"
  // events.
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"changed", "{}"}, {"changed", "{}"}, {"changed", "{}"}}));

  const std::string only = "/api/layouts/" + first + scope2_query();
  const std::string unknown = "/api/layouts/" + std::string(kUnknown) + scope2_query();
  // Checked in order: the sole remaining layout cannot be deleted (409), and a blank name is
  // refused (400) before the unknown id is looked up. The default route takes no DELETE and
  // answers 405 with an empty body.
  for (const auto& r : std::vector<Refusal>{
           {Verb::delete_, only, "", 409, R"({"error":"the last layout cannot be deleted"})"},
           {Verb::delete_, unknown, "", 404, R"({"error":"Not Found"})"},
           {Verb::patch, unknown, R"({"name":"  "})", 400,
            R"({"error":"shorter than 1 characters"})"},
           {Verb::patch, unknown, R"({"name":"x"})", 404, R"({"error":"Not Found"})"},
           {Verb::post, "/api/layouts/" + std::string(kUnknown) + "/use" + scope2_query(), "", 404,
            R"({"error":"Not Found"})"},
           {Verb::post, layouts, R"({"name":" "})", 400,
            R"({"error":"shorter than 1 characters"})"},
           {Verb::delete_, "/api/layouts/default", "", 405, ""},
       })
    expect_refused(server, r);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

// Model saves count versions from 1 and are announced as "layout-saved" with the saving client.
TEST_F(LayoutRoutes, ModelSavesCountAndAnnounceLayoutSaved) {
  const std::string id = member(
      server.call(Verb::post, "/api/layouts/default" + scope2_query(), "{}").body, "lastUsed");
  (void)events.until(server.mark());
  const std::string model = "/api/layouts/" + id + "/model" + scope2_query();
  const std::string save =
      R"({"clientId":")" + std::string(kClient) +
      R"(","model":{"root":{"type":"split","kids":[]},"version":1},"shown":"/s"})";
  // Saving the same model twice makes versions 1 and 2.
  EXPECT_EQ(server.call(Verb::put, model, save).body, R"({"version":1})");
  EXPECT_EQ(server.call(Verb::put, model, save).body, R"({"version":2})");
  const std::string event = R"({"layoutId":")" + id + R"(","savedBy":")" + std::string(kClient);
  EXPECT_EQ(events.until(server.mark()),
            (std::vector<Event>{{"layout-saved", event + R"(","version":1})"},
                                {"layout-saved", event + R"(","version":2})"}}));
  // This model's own version member is 2, where the accepted saves carry 1. It is refused with 400
  // and no event.
  const auto bad_version =
      server.call(Verb::put, model,
                  R"({"clientId":")" + std::string(kClient) +
                      R"(","model":{"root":{"type":"split"},"version":2},"shown":null})");
  EXPECT_EQ(bad_version.status, 400u);
  // A valid save on an unknown layout answers 404.
  EXPECT_EQ(server
                .call(Verb::put,
                      "/api/layouts/" + std::string(kUnknown) + "/model" + scope2_query(), save)
                .status,
            404u);
  EXPECT_EQ(events.until(server.mark()), std::vector<Event>{});
}

}  // namespace

namespace {

// `levels` arrays, each inside the one before.
std::string nested(std::size_t levels) {
  // For example, 3 gives "[[[]]]". Each pair adds one level to whatever value holds it.
  return std::string(levels, '[') + std::string(levels, ']');
}

// A store file wraps what a body carried deeper than the body had it (a
// layout's model sits in the file's object, its list and the layout): the
// deepest body each route takes is still there after a restart, and with it
// every other record of its file.
TEST(StoresAfterARestart, HoldTheDeepestBodyEachRouteTook) {
  RouteServer server;
  const std::string layouts2 = "/api/layouts" + scope2_query();
  // The reader reads 127 levels: the body's object, "model" and "root" are three.
  const auto layout_create = [](std::size_t levels) {
    return R"({"name":"Deep","model":{"root":{"type":"tabset","x":)" + nested(levels) +
           R"(},"version":1}})";
  };
  // The body's object, "model" and "root" are three levels; 125 arrays under them make 128, one
  // over the reader's 127, and 124 make exactly 127.
  EXPECT_EQ(server.call(Verb::post, layouts2, layout_create(125)).status, 400u);
  const auto created = server.call(Verb::post, layouts2, layout_create(124));
  ASSERT_EQ(created.status, 201u) << created.body;
  const std::string saved_id = member(created.body, "id");
  const auto other = server.call(Verb::post, layouts2, R"({"name":"Plain"})");
  ASSERT_EQ(other.status, 201u);
  const auto layout_save = [](std::size_t levels) {
    return R"({"clientId":")" + std::string(kClient) +
           R"(","model":{"root":{"type":"split","kids":)" + nested(levels) +
           R"(},"version":1},"shown":null})";
  };
  // The body object, "model" and "root", plus 124 arrays under "kids", is 127 levels, the deepest
  // a model save takes.
  const auto saved = server.call(Verb::put, "/api/layouts/" + saved_id + "/model" + scope2_query(),
                                 layout_save(124));
  ASSERT_EQ(saved.status, 200u) << saved.body;
  // Seeding scope 1's default layout with a model under "x" that is 124 arrays deep also makes 127
  // levels in the body.
  const auto seeded =
      server.call(Verb::post, "/api/layouts/default" + scope1_query(),
                  R"({"model":{"root":{"type":"tabset","x":)" + nested(124) + R"(},"version":1}})");
  ASSERT_EQ(seeded.status, 200u) << seeded.body;

  const std::string board =
      "/api/boards/" +
      member(server.call(Verb::post, "/api/boards" + scope1_query(), R"({"name":"Deep"})").body,
             "id");
  const auto scene_save = [](std::size_t levels) {
    return R"({"clientId":")" + std::string(kClient) + R"(","scene":{"appState":{"x":)" +
           nested(levels) + R"(},"elements":[]}})";
  };
  // The body, "scene" and "appState" are three levels; 125 arrays under "x" make 128 and are
  // refused, while 124 make 127.
  EXPECT_EQ(server.call(Verb::put, board + "/scene" + scope1_query(), scene_save(125)).status,
            400u);
  ASSERT_EQ(server.call(Verb::put, board + "/scene" + scope1_query(), scene_save(124)).status,
            200u);
  const auto board_file = [](std::size_t levels) {
    return R"({"created":1.5,"dataURL":"data:a","id":"f1","mimeType":"image/png","x":)" +
           nested(levels) + "}";
  };
  // A file's body object is one level: 127 arrays make 128 and are refused, 126 make 127.
  EXPECT_EQ(server.call(Verb::put, board + "/files/f1" + scope1_query(), board_file(127)).status,
            400u);
  ASSERT_EQ(server.call(Verb::put, board + "/files/f1" + scope1_query(), board_file(126)).status,
            204u);

  // After the restart every answer below is read back from the stored files, where each body sits
  // deeper than it did when sent.
  server.restart();
  const auto layouts_after = server.get(layouts2);
  ASSERT_EQ(layouts_after.status, 200u) << layouts_after.body;
  // The 124-deep kids of the saved model are still there.
  EXPECT_NE(layouts_after.body.find(R"("kids":)" + nested(124)), std::string::npos);
  // The other layout in the same store file reads back too.
  EXPECT_NE(layouts_after.body.find(member(other.body, "id")), std::string::npos);
  const auto seeded_after = server.get("/api/layouts" + scope1_query());
  ASSERT_EQ(seeded_after.status, 200u) << seeded_after.body;
  EXPECT_NE(seeded_after.body.find(R"("x":)" + nested(124)), std::string::npos);
  const auto scene_after = server.get(board + "/scene" + scope1_query());
  ASSERT_EQ(scene_after.status, 200u) << scene_after.body;
  EXPECT_NE(scene_after.body.find(R"("x":)" + nested(124)), std::string::npos);
  const auto files_after = server.get(board + "/files" + scope1_query());
  ASSERT_EQ(files_after.status, 200u) << files_after.body;
  // The stored file reads back byte for byte as it was put.
  EXPECT_EQ(files_after.body, "[" + board_file(126) + "]");
}

}  // namespace
