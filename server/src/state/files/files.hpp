#pragma once

// The attachment store: the files of comments, kept once per content.
//
// A stored file lies at <data directory>/files/<id>/<name>, where <id> is the
// SHA-256 digest of its bytes in 64 lower-case hexadecimal digits and <name>
// the name it was attached under: equal bytes under equal names share one
// file, equal bytes under two names give two files in one folder. Files are
// written once (0600) and never changed or removed by this store. No lock and
// no state beyond the folder's path.
//
// A file is first written whole into <data directory>/files/.incoming, the
// folder of the store's temporary files, then renamed to its place, so a
// reader never sees part of one. Temporaries never stand beside the stored
// files: an attachment may have any name, a temporary's too.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "contract/records.hpp"
#include "contract/validated.hpp"
#include "json_store/io_error.hpp"

namespace quillow_server::files {

// The error of storing a file: input that cannot be stored (`invalid`, with
// the refusal text shown to the user) or a failure of the disk (`io`).
struct PutError {
  enum class Kind { invalid, io };
  Kind kind = Kind::io;
  std::string text;        // kind invalid: "<name>: not valid base64", ...
  json_store::IoError io;  // kind io

  static PutError invalid(std::string text) { return {Kind::invalid, std::move(text), {}}; }
  static PutError from_io(json_store::IoError error) { return {Kind::io, {}, std::move(error)}; }
};

class Files {
 public:
  // The store for `data_dir`/files. Reads and creates nothing; cannot fail.
  static Files open(const std::filesystem::path& data_dir);

  // Stores the bytes of the file's Base64 data URL ("data") under its name:
  //  - the bytes are everything after the first ";base64," (what stands
  //    before it is not examined), decoded as strict standard Base64 (padding
  //    required, no white space, unused low bits zero; "" gives no bytes);
  //  - no ";base64,": invalid "<name>: not a base64 data URL"; bad Base64:
  //    invalid "<name>: not valid base64"; a name that is not one plain path
  //    component (a NUL byte in it): invalid "<name>: not a plain file name";
  //  - when anything already exists at the target path, nothing is written
  //    (below the data folder no link is followed: a link on the way makes
  //    the write fail, see fs/beneath.hpp); otherwise the bytes are written
  //    to a temporary file and renamed to their place, making the folders; a
  //    failure is `io` and leaves no partial file.
  // Returns the digest ("id") and the name. Holds the decoded bytes in memory once.
  // Blocks on disk I/O; any number of calls may run at once.
  std::expected<contract::FileRef, PutError> put(const contract::NewFile& file) const;

  // The same for a file whose Base64 text (what follows ";base64,") is given
  // apart, for uploads of many megabytes: the text is decoded and hashed a
  // slice at a time straight into a temporary file (0600), which is then
  // renamed to its place, or removed when a file is already
  // there. Memory stays at one slice whatever the file's size. Same refusals
  // and outcomes as `put`; a C0 control character in the name is refused too
  // ("<name>: not a plain file name").
  std::expected<contract::FileRef, PutError> put_base64(const contract::FileName& name,
                                                        std::string_view base64) const;

  // The path of the stored file `ref` when a regular file is there; none
  // when it is missing, is a folder, cannot be examined, is reached through
  // a link below the data folder, or the name is not a plain path component.
  std::optional<std::filesystem::path> existing(const contract::FileRef& ref) const;

  // Removes the temporary files that writers killed with an earlier process
  // (or stalled for a minute in this one) left, as fs::remove_stale_temporaries
  // judges them: every such file of the folder of temporaries, and in the
  // store's folder the names of the temporary form that earlier versions
  // made there. Never a file in a content folder, whatever its name. Returns
  // how many were removed. Writes (`put`, `put_base64`) do the same now and
  // then; the server also does it at start. Blocks on the file system.
  std::size_t remove_stale_temporaries() const;

  const std::filesystem::path& folder() const { return folder_; }

 private:
  explicit Files(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

// Strict standard Base64 (RFC 4648 section 4) decoding: the bytes, or none
// when `text` is not canonical padded Base64.
std::optional<std::string> decode_base64(std::string_view text);

// The SHA-256 digest of `bytes` in 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace quillow_server::files
