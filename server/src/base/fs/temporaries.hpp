#pragma once

// The temporary files of write_atomically, and clearing away those that a
// killed writer left behind. Left alone they pile up, and beside Claude Code's
// settings they are copies of a file that can hold keys.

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

// Removes from `folder` (not below it) the temporary files a killed writer
// left: entries with a temporary file's name that are regular files (links
// are not followed), belong to this user, were last changed more than a
// minute ago and are not locked: a live writer holds an exclusive flock on
// its temporary file until the rename, so one that is merely slow is never
// removed. Returns how many were removed. Never fails: a folder that cannot
// be listed and an entry that cannot be examined or removed are passed over.
// Blocks on the file system.
std::size_t remove_stale_temporaries(const std::filesystem::path& folder);

// remove_stale_temporaries, the first time it is asked for `folder` (spelled
// the same) in this process; later calls do nothing. For the readers that
// first use a store's or the settings' folder. Thread-safe.
void remove_stale_temporaries_once(const std::filesystem::path& folder);

}  // namespace quillow_server::fs
