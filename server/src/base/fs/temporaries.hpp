#pragma once

// The temporary files of write_atomically and of the attachment store, and
// clearing away those that a killed writer left behind. Left alone they pile
// up (an upload's can be as large as the upload), and beside Claude Code's
// settings they are copies of a file that can hold keys.
//
// A temporary must never be mistaken for someone's file. Every temporary this
// system makes is named ".tmp-quillow-" and six letters or digits, a name
// that says whose it is; only that name is taken for a temporary in a folder
// that other programs write too (Claude Code's settings folder, the folder a
// linked settings file points into). Earlier versions named theirs ".tmp" and
// six letters or digits, which is also what common temporary-file libraries
// name theirs: that name is taken for a temporary only in the data folder's
// own store folders, where no other program writes. Where the names are the
// user's (an attachment's name), temporaries live in a folder of their own
// instead, and nothing of a temporary's form is ever removed beside the
// user's files.

#include <time.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace quillow_server::fs {

// A temporary file's name: the prefix and six characters of the alphabet.
// It begins with ".tmp", as the earlier one did, so whatever passes over
// names beginning so (a listing of board files) passes over both.
inline constexpr std::string_view temporary_prefix = ".tmp-quillow-";
inline constexpr std::size_t temporary_random_length = 6;
inline constexpr std::string_view temporary_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// The prefix of the name earlier versions gave their temporaries (followed
// by six characters of the alphabet too).
inline constexpr std::string_view earlier_temporary_prefix = ".tmp";

// True for a name of this system's temporary form, exactly.
bool is_temporary_name(std::string_view name);

// True for a name of the earlier versions' form, exactly.
bool is_earlier_temporary_name(std::string_view name);

// A fresh random temporary name (thread-safe).
std::string temporary_name();

// What a folder that is swept holds.
enum class Holds {
  // Other programs' files too: only entries with this system's temporary
  // name are temporaries.
  others_files,
  // Names of this system's own making only (a store folder of the data
  // folder): entries with this system's temporary name or the earlier
  // versions' are temporaries.
  own_names,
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
std::size_t remove_stale_temporaries(const std::filesystem::path& folder, Holds holds,
                                     const SweepTimes& times = {});

// remove_stale_temporaries, when `folder` (spelled the same) was not swept
// in this process yet or not for the last few minutes; otherwise nothing.
// For the writers and readers that use a folder: the first use after a start
// clears what an earlier process left, later uses what a writer killed
// meanwhile left. Thread-safe.
void remove_stale_temporaries_now_and_then(const std::filesystem::path& folder, Holds holds);

}  // namespace quillow_server::fs
