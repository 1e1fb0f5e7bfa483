#pragma once

// The temporary files of write_atomically and of the attachment store, and
// clearing away those that a killed writer left behind. Left alone they pile
// up (an upload's can be as large as the upload), and beside Claude Code's
// settings they are copies of a file that can hold keys.
//
// A temporary must never be mistaken for someone's file. Where a folder holds
// only names of this system's own making (the store files, board files, a
// settings file), a temporary is named ".tmp" and six letters or digits, a
// name none of them has. Where the names are the user's (an attachment's
// name), temporaries live in a folder of their own instead, and nothing of
// the temporary form is ever removed beside the user's files.

#include <time.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace quillow_server::fs {

// A temporary file's name: the prefix and six characters of the alphabet.
inline constexpr std::string_view temporary_prefix = ".tmp";
inline constexpr std::size_t temporary_random_length = 6;
inline constexpr std::string_view temporary_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// True for a name of that form, exactly.
bool is_temporary_name(std::string_view name);

// A fresh random temporary name (thread-safe).
std::string temporary_name();

// What a folder that is swept holds.
enum class Holds {
  // Names of this system's own making: only entries with a temporary's name
  // are temporaries.
  named_temporaries,
  // Nothing but temporaries: every regular file in it is one, whatever its name.
  only_temporaries,
};

// When this process started (the coarse wall clock, as file times are kept):
// a temporary last changed before it was left by an earlier process.
struct timespec process_start();

// The times a sweep judges by.
struct SweepTimes {
  struct timespec started = process_start();  // see process_start
  struct timespec now {};                     // zero: the clock, read at the sweep
};

// Removes from `folder` (not below it) the temporaries (as `holds` says) that
// no writer will finish: regular files (links are not followed) that belong
// to this user and are not locked (a live writer holds an exclusive flock on
// its temporary until the rename, however long it takes), and that either
// were last changed before this process started (nothing of this process can
// be in them: a writer killed with an earlier process left them, whatever
// their age) or more than a minute ago (one that this process, or another
// running one, just made may not be locked yet). Returns how many were
// removed. Never fails: a folder that cannot be listed and an entry that
// cannot be examined or removed are passed over. Blocks on the file system.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder,
                                     Holds holds = Holds::named_temporaries,
                                     const SweepTimes& times = {});

// remove_stale_temporaries, when `folder` (spelled the same) was not swept
// in this process yet or not for the last few minutes; otherwise nothing.
// For the writers and readers that use a folder: the first use after a start
// clears what an earlier process left, later uses what a writer killed
// meanwhile left. Thread-safe.
void remove_stale_temporaries_now_and_then(const std::filesystem::path& folder,
                                           Holds holds = Holds::named_temporaries);

}  // namespace quillow_server::fs
