#pragma once

// The error of a store's disk work is the file layer's one I/O error (see
// fs/io_error.hpp): the stores and their callers name it through here.

#include "fs/io_error.hpp"

namespace quillow_server::json_store {

using IoError = fs::IoError;
using IoErrorKind = fs::IoErrorKind;
using fs::at_path;

}  // namespace quillow_server::json_store
