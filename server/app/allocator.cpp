// The settings of the programs' allocator, jemalloc (linked into the server
// and the desktop shell, not into the tests, nor under the sanitizer, which
// brings its own). jemalloc reads them from this symbol when it starts.
//
// A server lives for days and its largest work (a drawn board read or saved,
// an upload, a thousand comments) comes in bursts served by whichever pool
// thread is free; what a burst freed must go back to the system soon after,
// whatever its shape. Freed pages are handed back by jemalloc's own thread
// within a second (not when the next allocation happens to come by, which for
// an idle process is never), returned to the system outright rather than kept
// for a second stage.
extern "C" {
// NOLINTNEXTLINE: the name and form are jemalloc's.
const char* malloc_conf = "background_thread:true,dirty_decay_ms:1000,muzzy_decay_ms:0";
}
