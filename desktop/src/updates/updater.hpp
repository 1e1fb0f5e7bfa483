#pragma once

// The self-updater: asks the release endpoint for the manifest and, when it
// names a newer release, downloads it, verifies it against the built-in
// public key and puts it in place of the running executable.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace quillow_desktop::updates {

// What a check found: the installed release's version text, or none when
// nothing newer is published; an error text otherwise.
using InstallResult = std::expected<std::optional<std::string>, std::string>;

class Installer {
 public:
  virtual ~Installer() = default;
  // Blocks on the network and the disk; safe to call from several threads.
  virtual InstallResult install_update() = 0;
};

struct UpdaterConfig {
  std::string endpoint;              // HTTPS address of the manifest
  std::string public_key;            // Base64 of minisign's two-line public-key text
  std::string running_version;       // "0.6.0"
  std::filesystem::path executable;  // the file a release replaces
  std::string platform;              // the manifest's platform key
  // A certificate trusted besides the system's authorities: test builds only.
  std::optional<std::filesystem::path> extra_authority;
};

class Updater final : public Installer {
 public:
  explicit Updater(UpdaterConfig config) : config_(std::move(config)) {}

  // 1. reads the configured key and version; 2. fetches the manifest (at most
  // 1 MiB); 3. stops with nothing when its version does not come after the
  // running one; 4. requires this platform's release with an HTTPS address;
  // 5. downloads it (at most 512 MiB) and verifies its signature and the
  // trusted comment's signature; 6. only then writes it next to the
  // executable, flushes it, makes it executable (0755), renames it over the
  // executable and flushes the folder. Any failure is an error and leaves
  // the executable as it was; nothing is retried.
  InstallResult install_update() override;

 private:
  const UpdaterConfig config_;
};

}  // namespace quillow_desktop::updates
