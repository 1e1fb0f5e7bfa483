// ClaudeUi::send against the scripted Claude Desktop, in virtual time.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "claude_app/claude_ui.hpp"
#include "claude_app/composer.hpp"
#include "macos_ax/access.hpp"
#include "testing/claude_desktop_model/model.hpp"
#include "testing/eventually.hpp"
#include "testing/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using quillow_server::claude_app::ClaudeUi;
using quillow_server::claude_composer::ComposeError;
using quillow_server::contract::SessionId;
using quillow_server::desktop_os::KeyEvent;
using quillow_server::desktop_os::PasteboardEntry;
using quillow_server::desktop_os::PasteboardItem;
using quillow_testing::claude_pid;
using quillow_testing::ClaudeDesktopModel;
using quillow_testing::ModelKnobs;
using quillow_testing::ModelSession;

// Runs ClaudeUi::send against the scripted app model. The model's virtual clock makes every wait
// measurable, and its pasteboard, keyboard, URL opener and submission log record what happened.
// The SendTest fixture fills the pasteboard with a two-item clipboard, adds one session under a
// fixed id, and builds ClaudeUi on first use with the store's files folder. Files to attach are
// written under files/<64-character folder>/<name>. Tests check the keys posted, what was
// submitted, the virtual time waited, and that the user's clipboard is back whether the send
// succeeds, fails or throws.
constexpr std::string_view session_text = "local_0b7c4a5e-3f3e-4a8e-9d55-1f2e3d4c5b6a";
// Sixty-four characters, the default folder name that kept files live under; the refusal test
// shows a short folder name such as abc is rejected.
const std::string digest(64, 'a');

// Dereferences without a check, so session_text must stay a form that try_from accepts.
SessionId session_id() {
  return *SessionId::try_from(session_text);
}

// Two items, one with two text representations and one with binary data. Restoration must keep
// every item and type. The explicit length keeps the trailing zero byte in the string.
const std::vector<PasteboardItem> users_clipboard = {
    {{"public.utf8-plain-text", "the user's copy"}, {"public.html", "<b>copy</b>"}},
    {{"public.png", std::string("\x89PNG\0", 5)}}};

// Expected events as the model records them: the app's pid, a key code, flags and whether the key
// goes down. The names give which codes send uses for its paste and for Return.
const KeyEvent paste_down{claude_pid, 9, 0x100000, true};
const KeyEvent paste_up{claude_pid, 9, 0x100000, false};
const KeyEvent return_down{claude_pid, 36, 0, true};
const KeyEvent return_up{claude_pid, 36, 0, false};

class SendTest : public ::testing::Test {
 protected:
  // SendFailure passes each case's knobs through here, because the model is built in the
  // constructor, before any test body runs.
  explicit SendTest(ModelKnobs knobs = {}) : model(knobs) {}

  // The clipboard is filled before any send, so that restoration can be compared against it. The
  // default session has all of ModelSession's default settings.
  void SetUp() override {
    model.pasteboard().write_items(users_clipboard);
    add_session({});
  }

  // Whatever the caller sets, the id is overwritten with session_text, so the session always
  // matches session_id().
  void add_session(ModelSession session) {
    session.id = std::string(session_text);
    model.add_session(std::move(session));
  }

  // Writes files/<id>/<name> with contents derived from the name and returns the path store.write
  // gives back. id defaults to the valid digest.
  std::filesystem::path kept(const std::string& name, std::string id = digest) {
    return store.write("files/" + id + "/" + name, "bytes of " + name);
  }

  // Created on first call and reused, so every send in one test goes through the same ClaudeUi
  // instance.
  ClaudeUi& ui() {
    if (!ui_) ui_ = std::make_unique<ClaudeUi>(model.desktop(), store.path() / "files");
    return *ui_;
  }

  std::expected<void, ComposeError> send(std::string_view text,
                                         std::vector<std::filesystem::path> files = {}) {
    return ui().send(session_id(), text, files);
  }

  std::vector<KeyEvent> keys() { return model.keyboard().posted(); }

  quillow_testing::TempDir store;
  ClaudeDesktopModel model;
  std::unique_ptr<ClaudeUi> ui_;
};

// A plain send gives one submission with the text and no files, and one link opened. It posts one
// paste and then one Return. The clipboard comes back as it was, no virtual time passes, and the
// world shows exactly one prompt.
TEST_F(SendTest, TypesTheTextPressesReturnAndGivesThePasteboardBack) {
  ASSERT_TRUE(send("Please rerun the tests"));

  ASSERT_EQ(model.submitted().size(), 1u);
  EXPECT_EQ(model.submitted()[0].session, session_text);
  EXPECT_EQ(model.submitted()[0].text, "Please rerun the tests");
  EXPECT_TRUE(model.submitted()[0].files.empty());
  EXPECT_EQ(model.urls().opened(),
            std::vector<std::string>{"claude://claude.ai/epitaxy/" + std::string(session_text)});
  EXPECT_EQ(keys(), (std::vector<KeyEvent>{paste_down, paste_up, return_down, return_up}));
  EXPECT_EQ(model.pasteboard().items(), users_clipboard);
  EXPECT_EQ(model.clock().elapsed(), 0ms) << "nothing had to be waited for";
  EXPECT_EQ(model.world().prompts(), 1) << "the trust question asks with the prompt";
}

// Two files in different folders give three paste pairs, one per file and then the text, before
// Return. The submission lists file names in the order given.
TEST_F(SendTest, AttachesEachFileAloneThenTypesTheText) {
  const auto a = kept("a b.txt");
  const auto b = kept("report.pdf", std::string(64, 'f'));
  ASSERT_TRUE(send("See the files", {a, b}));

  ASSERT_EQ(model.submitted().size(), 1u);
  EXPECT_EQ(model.submitted()[0].files, (std::vector<std::string>{"a b.txt", "report.pdf"}));
  EXPECT_EQ(model.submitted()[0].text, "See the files");
  EXPECT_EQ(keys(), (std::vector<KeyEvent>{paste_down, paste_up, paste_down, paste_up, paste_down,
                                           paste_up, return_down, return_up}));
  EXPECT_EQ(model.pasteboard().items(), users_clipboard);
}

// A pasteboard that was empty before the send must still be empty after it, and not left holding
// the pasted file.
TEST_F(SendTest, AnEmptyPasteboardIsLeftEmpty) {
  model.pasteboard().clear();
  ASSERT_TRUE(send("hello", {kept("x.txt")}));
  EXPECT_TRUE(model.pasteboard().items().empty());
}

// The time waited equals the show delay exactly, so the wait ends as soon as the session appears.
TEST_F(SendTest, WaitsForAClaudeDesktopThatComesUpLate) {
  model.knobs().show_delay = 4s;
  ASSERT_TRUE(send("late"));
  EXPECT_EQ(model.clock().elapsed(), 4s);
  EXPECT_EQ(model.submitted().size(), 1u);
}

// With trust off, the error text is the platform's access message for this action plus a closing
// instruction. No link is opened and no key is posted, so the check comes before any action.
TEST_F(SendTest, AnUntrustedProcessGetsTheAccessTextAndNothingHappens) {
  model.world().set_trusted(false);
  auto sent = send("hi", {kept("x.txt")});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), ComposeError::Kind::needs_access);
  EXPECT_EQ(sent.error().text(),
            macos_ax::needs_access("type into Claude Desktop") + ", then send again.");
  EXPECT_TRUE(
      sent.error().text().starts_with("claude_app_tests needs Accessibility access to "
                                      "type into Claude Desktop: turn it on in System "
                                      "Settings \u2192 Privacy & Security \u2192 "
                                      "Accessibility, then send again."));
  EXPECT_TRUE(model.urls().opened().empty());
  EXPECT_TRUE(keys().empty());
}

// One failing scenario: the knobs to apply, how many files to attach, the expected kind and text,
// the virtual time the send must take, and whether any key was posted.
struct Failure {
  std::string name;
  ModelKnobs knobs;
  std::size_t files;
  ComposeError::Kind kind;
  std::string text;
  std::chrono::milliseconds waited;
  bool pasteboard_touched;
};

class SendFailure : public SendTest, public ::testing::WithParamInterface<Failure> {
 protected:
  // GetParam is usable in the constructor, so the model is created with the case's knobs.
  SendFailure() : SendTest(GetParam().knobs) {}
};

// Every failure must submit nothing, never press Return and leave the clipboard as the user had
// it. Keys were posted exactly when pasteboard_touched is set.
TEST_P(SendFailure, EndsWithItsTextAfterItsWaitAndSubmitsNothing) {
  const Failure& f = GetParam();
  std::vector<std::filesystem::path> files;
  for (std::size_t i = 0; i < f.files; ++i)
    files.push_back(kept("f" + std::to_string(i)));

  auto sent = send("the text", files);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), f.kind);
  EXPECT_EQ(sent.error().text(), f.text);
  EXPECT_EQ(model.clock().elapsed(), f.waited);
  EXPECT_TRUE(model.submitted().empty());
  EXPECT_EQ(model.pasteboard().items(), users_clipboard) << "given back, or never touched";
  for (const KeyEvent& key : keys())
    EXPECT_NE(key.key_code, 36) << "Return was pressed";
  EXPECT_EQ(!keys().empty(), f.pasteboard_touched);
}

const std::string no_box = "Claude Desktop did not show this session's message box.";
const std::string not_typed =
    "The text did not reach the session's message box, so nothing was sent.";
const std::string not_attached =
    "A file did not reach the session's message box, so nothing was sent.";

// The four cases where the box never appears each wait 10 s, so 10100 ms of show delay just misses
// the deadline. A lost text paste gives up after 2 s. Dropping the second of three files also ends
// at 10 s.
INSTANTIATE_TEST_SUITE_P(Knobs, SendFailure,
                         ::testing::Values(Failure{"never answers",
                                                   {.answers = false},
                                                   0,
                                                   ComposeError::Kind::no_message_box,
                                                   no_box,
                                                   10s,
                                                   false},
                                           Failure{"comes up too late",
                                                   {.show_delay = 10100ms},
                                                   0,
                                                   ComposeError::Kind::no_message_box,
                                                   no_box,
                                                   10s,
                                                   false},
                                           Failure{"shows another page",
                                                   {.shows_session = false},
                                                   0,
                                                   ComposeError::Kind::no_message_box,
                                                   no_box,
                                                   10s,
                                                   false},
                                           Failure{"never takes the focus",
                                                   {.takes_focus = false},
                                                   0,
                                                   ComposeError::Kind::no_message_box,
                                                   no_box,
                                                   10s,
                                                   false},
                                           Failure{"drops the paste",
                                                   {.takes_paste = false},
                                                   0,
                                                   ComposeError::Kind::text_not_typed,
                                                   not_typed,
                                                   2s,
                                                   true},
                                           Failure{"drops the second file",
                                                   {.drop_file = 1},
                                                   3,
                                                   ComposeError::Kind::file_not_attached,
                                                   not_attached,
                                                   10s,
                                                   true}),
                         [](const auto& param_info) {
                           // Test names may hold only letters, digits and underscores, so blanks
                           // become underscores.
                           std::string name = param_info.param.name;
                           std::replace(name.begin(), name.end(), ' ', '_');
                           return name;
                         });

// Each bad path is sent after a good one, and all eight attempts must fail with no link opened and
// no key posted. The bad paths are a file outside files, a folder whose name is not 64 characters,
// a linked file, and a file through a linked folder. The rest are a .. path leaving the store, a
// missing file, a folder, and files itself.
TEST_F(SendTest, AFileOutsideTheStoreOrALinkIsRefusedBeforeAnythingHappens) {
  const auto good = kept("ok.txt");
  const auto outside = store.write("elsewhere/" + digest + "/x.txt", "x");
  const auto not_a_digest = store.write("files/abc/x.txt", "x");
  const auto link = store.path() / "files" / digest / "link.txt";
  std::filesystem::create_symlink(good, link);
  const auto linked_folder = store.path() / "files" / std::string(64, 'b');
  std::filesystem::create_directory_symlink(store.path() / "files" / digest, linked_folder);
  const auto up_and_out =
      store.path() / "files" / digest / ".." / ".." / "elsewhere" / digest / "x.txt";

  for (const auto& bad : {outside, not_a_digest, link, linked_folder / "ok.txt", up_and_out,
                          store.path() / "files" / digest / "missing.txt",
                          store.path() / "files" / digest, store.path() / "files"}) {
    auto sent = send("text", {good, bad});
    ASSERT_FALSE(sent) << bad;
    EXPECT_EQ(sent.error().kind(), ComposeError::Kind::file_not_attached) << bad;
  }
  EXPECT_TRUE(model.urls().opened().empty());
  EXPECT_TRUE(keys().empty());
}

// The pasted URL must be that of good, the lexically normalised spelling that was checked, not any
// spelling that reaches the file through the link.
TEST_F(SendTest, TheCheckedSpellingOfAPathIsTheOnePasted) {
  const auto good = kept("ok.txt");
  // Through a link, ".." would leave the store; the lexical form stays in it.
  store.write("elsewhere/inner/" + digest + "/ok.txt", "another file");
  std::filesystem::create_directory_symlink(store.path() / "elsewhere" / "inner",
                                            store.path() / "files" / std::string(64, 'c'));
  const auto tricky = store.path() / "files" / std::string(64, 'c') / ".." / digest / "ok.txt";
  ASSERT_TRUE(send("t", {tricky}));
  EXPECT_EQ(model.pasted_file_urls(),
            std::vector<std::string>{quillow_server::desktop_os::file_url(good.string())});
}

TEST_F(SendTest, AStoreFolderNamedWithDotsStillHoldsItsFiles) {
  const auto good = kept("ok.txt");
  // The root is given with a dot part and a trailing empty part. How the root is spelled must not
  // change which files count as inside it.
  ClaudeUi dotted(model.desktop(), store.path() / "." / "files" / "");
  EXPECT_TRUE(dotted.send(session_id(), "t", std::vector{good}));
}

// Leaves out the default session, so each test adds its own with attachments, a draft or other
// settings.
class SendWithComposer : public SendTest {
 protected:
  void SetUp() override { model.pasteboard().write_items(users_clipboard); }
};

// Two attachments are already shown and the model drops the first paste, so the send must fail.
// The count must rise with each new file's own paste, not from the attachments shown before.
TEST_F(SendWithComposer, EachFileMustRaiseTheCountOfItsOwnPaste) {
  add_session({.attached = {"old1.txt", "old2.txt"}});
  model.knobs().drop_file = 0;  // the two shown before must not count for the first paste
  auto sent = send("t", {kept("new.txt")});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), ComposeError::Kind::file_not_attached);
}

// The attachments shown before come first in the submission, then the new file.
TEST_F(SendWithComposer, AttachmentsShownBeforeStaySentWithTheNewOnes) {
  add_session({.attached = {"old1.txt", "old2.txt"}});
  ASSERT_TRUE(send("t", {kept("new.txt")}));
  EXPECT_EQ(model.submitted().at(0).files,
            (std::vector<std::string>{"old1.txt", "old2.txt", "new.txt"}));
}

// With no add control there is no composer, so the count stays at zero. The send waits the full 10
// s for a count that never rises, then fails.
TEST_F(SendWithComposer, WithoutComposerTheCountIsZeroAndTheComposerMustAppear) {
  add_session({.has_add_control = false});
  auto sent = send("t", {kept("x.txt")});
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), ComposeError::Kind::file_not_attached);
  EXPECT_EQ(model.clock().elapsed(), 10s);
}

// The composer shows up only after the file's paste, and its count then satisfies the wait.
TEST_F(SendWithComposer, AComposerThatAppearsWithTheFirstFileCounts) {
  add_session({.has_add_control = false, .add_appears_with_file = true});
  ASSERT_TRUE(send("t", {kept("x.txt")}));
  EXPECT_EQ(model.submitted().at(0).files, std::vector<std::string>{"x.txt"});
}

// By default the model puts the paste after the draft, so the box holds the draft and then the
// text.
TEST_F(SendWithComposer, ADraftLeftInTheBoxIsSentWithTheText) {
  add_session({.draft = "Draft: "});
  ASSERT_TRUE(send("the comment"));
  EXPECT_EQ(model.submitted().at(0).text, "Draft: the comment");
}

// With caret_at_start the paste lands before the draft, and holds_pasted still accepts it.
TEST_F(SendWithComposer, TextPastedBeforeTheDraftCountsToo) {
  add_session({.draft = " (draft)"});
  model.knobs().caret_at_start = true;
  ASSERT_TRUE(send("the comment"));
  EXPECT_EQ(model.submitted().at(0).text, "the comment (draft)");
}

// The box already holds exactly the text to send and the paste is lost, so the box looks finished.
// send must still fail with text_not_typed, submit nothing and leave the box as it was.
TEST_F(SendWithComposer, LeftoversOfAnEarlierSendAreNotSubmittedWhenThePasteIsLost) {
  // An earlier send's paste arrived after it gave up: the box holds that text.
  add_session({.draft = "the comment"});
  model.knobs().takes_paste = false;
  auto sent = send("the comment");
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), ComposeError::Kind::text_not_typed);
  EXPECT_TRUE(model.submitted().empty());
  EXPECT_EQ(model.message_box(std::string(session_text)), "the comment");
}

// The model's web area URL carries a query and fragment after the session id.
TEST_F(SendWithComposer, AWebAreaUrlWithQueryOrFragmentStillShowsTheSession) {
  add_session({.url_tail = "?tab=chat#bottom"});
  EXPECT_TRUE(send("t"));
}

// A keyboard that fails the way a broken event source would.
class ThrowingKeyboard final : public quillow_server::desktop_os::Keyboard {
 public:
  // Every post throws, so the first key the send posts ends it.
  void post(const KeyEvent&) override { throw std::runtime_error("no event source"); }
};

// The exception leaves send, yet the clipboard must be back as it was.
TEST_F(SendTest, ThePasteboardComesBackWhenAnExceptionEndsTheSend) {
  auto desktop = model.desktop();
  desktop.keyboard = std::make_shared<ThrowingKeyboard>();
  ClaudeUi throwing(desktop, store.path() / "files");
  EXPECT_THROW((void)throwing.send(session_id(), "x", {}), std::runtime_error);
  EXPECT_EQ(model.pasteboard().items(), users_clipboard);

  // The lock is usable again: the next send runs (and fails the same way).
  EXPECT_THROW((void)throwing.send(session_id(), "x", {}), std::runtime_error);
}

// The model's clock behind a gate: every sleep waits until the test opens it.
class GatedClock final : public quillow_server::desktop_os::Clock {
 public:
  // Wraps another clock, keeping its time and blocking sleeps until open is called.
  explicit GatedClock(std::shared_ptr<Clock> inner) : inner_(std::move(inner)) {}
  Instant now() const override { return inner_->now(); }
  // Counts the sleep under the mutex and blocks while closed. The inner sleep runs after the mutex
  // is released, so sleeps and open are never held up by it.
  void sleep(std::chrono::milliseconds duration) override {
    {
      std::unique_lock hold(mutex_);
      ++sleeps_;
      // The predicate guards against spurious wakeups and lets sleeps that come after open pass
      // straight through.
      changed_.wait(hold, [&] { return open_; });
    }
    inner_->sleep(duration);
  }
  int sleeps() {
    std::lock_guard hold(mutex_);
    return sleeps_;
  }
  // notify_all wakes every sleeper, since more than one thread may be waiting at the gate.
  void open() {
    std::lock_guard hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::shared_ptr<Clock> inner_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int sleeps_ = 0;
};

// The model's keyboard, noting how many times a session had been opened
// whenever Return goes down.
class ReturnWatch final : public quillow_server::desktop_os::Keyboard {
 public:
  ReturnWatch(std::shared_ptr<Keyboard> inner, quillow_server::desktop_os::RecordingUrlOpener& urls)
      : inner_(std::move(inner)), urls_(urls) {}
  // For each Return press, records how many links had been opened so far, then forwards every
  // event to the wrapped keyboard.
  void post(const KeyEvent& event) override {
    if (event.key_code == return_down.key_code && event.down) {
      std::lock_guard hold(mutex_);
      opened_.push_back(urls_.opened().size());
    }
    inner_->post(event);
  }
  std::vector<std::size_t> opened_at_each_return() {
    std::lock_guard hold(mutex_);
    return opened_;
  }

 private:
  std::shared_ptr<Keyboard> inner_;
  quillow_server::desktop_os::RecordingUrlOpener& urls_;
  std::mutex mutex_;
  std::vector<std::size_t> opened_;
};

// The first send sleeps at the closed gate while it waits through the 1 s show delay. The second
// send is started before the gate opens. The expected 1, 2 means that only one link had been
// opened when the first pressed Return.
TEST_F(SendTest, ASecondSendWaitsUntilTheFirstIsDone) {
  model.knobs().show_delay = 1s;
  auto desktop = model.desktop();
  auto gate = std::make_shared<GatedClock>(desktop.clock);
  desktop.clock = gate;
  auto returns = std::make_shared<ReturnWatch>(desktop.keyboard, model.urls());
  desktop.keyboard = returns;
  ClaudeUi gated(desktop, store.path() / "files");

  auto first =
      std::async(std::launch::async, [&] { return gated.send(session_id(), "first", {}); });
  // The first send holds the lock, waiting for Claude Desktop to show the
  // session, when the second is called.
  ASSERT_TRUE(quillow_testing::eventually([&] { return gate->sleeps() > 0; }));
  std::promise<void> calling;
  auto second = std::async(std::launch::async, [&] {
    calling.set_value();
    return gated.send(session_id(), "second", {});
  });
  // The gate opens only after the second thread has signalled that it is about to call send.
  calling.get_future().wait();
  gate->open();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  // The second opened its session only once the first had pressed Return.
  EXPECT_EQ(returns->opened_at_each_return(), (std::vector<std::size_t>{1, 2}));
  ASSERT_EQ(model.submitted().size(), 2u);
  EXPECT_EQ(model.submitted()[0].text, "first");
  EXPECT_EQ(model.submitted()[1].text, "second");
}

// A task posted to the executor records its thread id, which must differ from the test's own
// thread.
TEST_F(SendTest, RunsOnItsOwnWorkerThread) {
  std::promise<std::thread::id> ran;
  boost::asio::post(ui().executor(), [&] { ran.set_value(std::this_thread::get_id()); });
  EXPECT_NE(ran.get_future().get(), std::this_thread::get_id());
}

}  // namespace
