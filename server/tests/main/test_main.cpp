// The main of every module's test program: GoogleTest's own, except for how
// the program ends.
//
// A server a test started is stopped but never destroyed (a server has no
// orderly stop: serve/serve_fixture.hpp), so its file watchers keep their
// threads until the program ends. Ending through `exit` would destroy the
// program's static objects while such a thread may still use them (a
// watcher woken by the test's folders being removed), which aborts a run
// whose tests all passed. So the program leaves with `_Exit` once the
// results are written: nothing is destroyed under those threads. The leak
// check that the sanitizers run at exit is run here first.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::fflush(nullptr);
  std::_Exit(status);
}
