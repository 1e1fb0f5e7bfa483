/*
 * Tests ScopedStores<Store>, which hands out one shared store for each account and organisation
 * pair. The store is opened lazily through an Open callback given at construction, under the
 * folder root/account/org. Counting wraps that callback to count calls, showing that repeated and
 * concurrent gets reuse one store while a failed open is tried again on the next get. get returns
 * an expected holding a shared pointer, and comparing the raw pointers shows whether two gets
 * share a store. The last cases check how an exception from the callback is handled: bad_alloc
 * becomes an error of that one call, while a runtime_error leads to the process ending on the next
 * get.
 */
#include "json_store/scoped.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "contract/sessions.hpp"
#include "json_store/test_payloads.hpp"
#include "testing/temp_dir.hpp"
#include "testing/values.hpp"

namespace quillow_server::json_store {
namespace {

namespace fs = std::filesystem;
using quillow_testing::TempDir;
using quillow_testing::uuid;
using testing::Names;
using Store = JsonStore<Names>;

const json::Uuid kAccount = uuid("11111111-2222-4333-8444-555555555555");
const json::Uuid kOrg = uuid("66666666-7777-4888-9999-aaaaaaaaaaaa");
const json::Uuid kOtherOrg = uuid("bbbbbbbb-cccc-4ddd-8eee-ffffffffffff");

// Counts calls to the open callback. The counter is atomic because one test calls it from several
// threads. The returned lambda captures this, so a Counting must outlive the ScopedStores that
// holds its callback.
struct Counting {
  std::atomic<int> opens{0};
  ScopedStores<Store>::Open open() {
    return [this](const fs::path& folder) {
      ++opens;
      // Each scope's store lives in names.json inside the folder that ScopedStores passes, with an
      // empty Names as the default value.
      return Store::open(folder / "names.json", Names{});
    };
  }
};

TEST(ScopedStores, FirstGetOpensAnEmptyStoreAndCreatesNothing) {
  TempDir dir;
  Counting counting;
  ScopedStores<Store> stores(dir.path(), counting.open());
  auto store = stores.get(kAccount, kOrg);
  ASSERT_TRUE(store.has_value());
  EXPECT_TRUE((*store)->read([](const Names& n) { return n.names.empty(); }));
  // The path is the root, the account id, the org id (both lowercase and hyphenated), then
  // names.json. is_empty confirms that get created no folder on disk.
  EXPECT_EQ((*store)->path(), dir.path() / "11111111-2222-4333-8444-555555555555" /
                                  "66666666-7777-4888-9999-aaaaaaaaaaaa" / "names.json");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(ScopedStores, TheSameScopeGivesTheSameStoreWhateverTheSpelling) {
  TempDir dir;
  Counting counting;
  ScopedStores<Store> stores(dir.path(), counting.open());
  auto first = stores.get(kAccount, kOrg);
  // The same ids, written in braces and in uppercase without hyphens, resolve to the same scope.
  // No second open happens, and an update through one pointer is seen through the other.
  auto second = stores.get(uuid("{11111111-2222-4333-8444-555555555555}"),
                           uuid("66666666777748889999AAAAAAAAAAAA"));
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(counting.opens, 1);
  ASSERT_TRUE((*first)->update([](Names& n) { n.names.push_back("x"); }).has_value());
  EXPECT_EQ((*second)->read([](const Names& n) { return n.names.size(); }), 1u);
}

TEST(ScopedStores, OrganisationsOfOneAccountGetSeparateFolders) {
  TempDir dir;
  Counting counting;
  ScopedStores<Store> stores(dir.path(), counting.open());
  auto one = stores.get(kAccount, kOrg);
  auto other = stores.get(kAccount, kOtherOrg);
  ASSERT_TRUE(one.has_value() && other.has_value());
  EXPECT_NE(one->get(), other->get());
  // Both stores share the account folder two levels above each file and differ only in the org
  // folder.
  EXPECT_EQ((*one)->path().parent_path().parent_path(),
            (*other)->path().parent_path().parent_path());
}

TEST(ScopedStores, AFailedOpenIsNotRemembered) {
  TempDir dir;
  Counting counting;
  ScopedStores<Store> stores(dir.path(), counting.open());
  const fs::path file = fs::path("11111111-2222-4333-8444-555555555555") /
                        "66666666-7777-4888-9999-aaaaaaaaaaaa" / "names.json";
  // A version-2 file makes the first open fail. After the file is mended, the next get opens again
  // and reaches 2 opens, so the failure was not cached.
  dir.write(file, R"({"v": 2, "names": []})");
  auto failed = stores.get(kAccount, kOrg);
  ASSERT_FALSE(failed.has_value());
  EXPECT_NE(failed.error().message.find("format version 2, expected 1"), std::string::npos);

  dir.write(file, R"({"v": 1, "names": ["mended"]})");
  auto mended = stores.get(kAccount, kOrg);
  ASSERT_TRUE(mended.has_value());
  EXPECT_EQ((*mended)->read([](const Names& n) { return n.names; }),
            std::vector<std::string>{"mended"});
  EXPECT_EQ(counting.opens, 2);
}

TEST(ScopedStores, ConcurrentFirstGetsOpenOnce) {
  TempDir dir;
  Counting counting;
  ScopedStores<Store> stores(dir.path(), counting.open());
  std::vector<std::thread> threads;
  std::vector<Store*> seen(8, nullptr);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Eight threads race on the first get of one scope. All must see the same pointer, and the
    // callback must run only once. Each thread writes only its own slot of seen, so seen needs no
    // lock.
    threads.emplace_back([&, i] { seen[i] = stores.get(kAccount, kOrg)->get(); });
  }
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(counting.opens, 1);
  for (Store* s : seen)
    EXPECT_EQ(s, seen[0]);
}

TEST(ScopedStores, AScopeRecordNamesTheSameStore) {
  TempDir dir;
  Counting counting;
  ScopedStores<Store> stores(dir.path(), counting.open());
  // get also accepts a contract::Scope record and maps it to the same store as the two ids.
  const contract::Scope scope{.account_id = kAccount, .org_id = kOrg};
  auto by_record = stores.get(scope);
  auto by_ids = stores.get(kAccount, kOrg);
  ASSERT_TRUE(by_record.has_value() && by_ids.has_value());
  EXPECT_EQ(by_record->get(), by_ids->get());
}

// An allocation failure while a scope's store is opened (a large file read
// in) fails that call alone: the next one opens the store again, and other
// scopes are served. It poisoned the registry of every scope.
TEST(ScopedStores, AnAllocationFailureOfAnOpenFailsThatCallAlone) {
  TempDir dir;
  int opens = 0;
  ScopedStores<Store> stores(dir.path(), [&](const fs::path& folder) {
    // The first call throws bad_alloc. get turns it into an error that names the scope folder, not
    // the file. The later opens for another scope and for this one run normally, so opens ends at
    // 3.
    if (++opens == 1) throw std::bad_alloc();
    return Store::open(folder / "names.json", Names{});
  });
  std::expected<std::shared_ptr<Store>, IoError> failed;
  ASSERT_NO_THROW(failed = stores.get(kAccount, kOrg));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message,
            "Cannot allocate memory (os error 12) at path \"" +
                (dir.path() / kAccount.to_string() / kOrg.to_string()).string() + "\"");
  EXPECT_TRUE(stores.get(kAccount, kOtherOrg).has_value());
  EXPECT_TRUE(stores.get(kAccount, kOrg).has_value());
  EXPECT_EQ(opens, 3);
}

TEST(ScopedStoresDeathTest, AnOpenThatThrowsPoisonsTheRegistry) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style runs the death-test block in a fresh process. A runtime_error from the
  // callback escapes the first get and is caught here. The second get, for another scope, must
  // then end the process with output containing scoped stores lock.
  EXPECT_DEATH(
      {
        TempDir dir;
        ScopedStores<Store> stores(dir.path(),
                                   [](const fs::path&) -> std::expected<Store, IoError> {
                                     throw std::runtime_error("broken invariant");
                                   });
        try {
          (void)stores.get(kAccount, kOrg);
        } catch (const std::runtime_error&) {
        }
        (void)stores.get(kAccount, kOtherOrg);
      },
      "scoped stores lock");
}

}  // namespace
}  // namespace quillow_server::json_store
