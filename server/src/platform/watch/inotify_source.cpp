#include "watch/inotify_source.hpp"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

namespace quillow_server::watch {

namespace {

constexpr std::uint32_t event_mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF;

// What the folder above a missing watched path is watched for: an entry made
// or moved in (the next folder on the way down, or the path itself) and the
// folder itself going away. Added to what the folder may be watched for
// already, never narrowing it.
constexpr std::uint32_t wait_mask =
    IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// How often a missing watched path whose coming cannot be heard of is looked
// for again.
constexpr std::chrono::milliseconds lost_root_poll{100};

// Bounds the walk down a path whose folders are being made while it is
// followed: each step goes at least one folder deeper.
constexpr int max_wait_steps = 64;

WatchError system_error(std::string_view what, int error,
                        std::optional<std::filesystem::path> path = std::nullopt) {
  return WatchError{std::string(what) + ": " + std::strerror(error), std::move(path)};
}

// True when `folder` is `path` or one of its ancestors, component by component.
bool contains(const std::filesystem::path& folder, const std::filesystem::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || f->native() != p->native()) return false;
  }
  return true;
}

bool is_folder(const std::filesystem::path& path, dev_t* device = nullptr, ino_t* inode = nullptr) {
  struct stat metadata {};
  if (::stat(path.c_str(), &metadata) != 0 || !S_ISDIR(metadata.st_mode)) return false;
  if (device != nullptr) *device = metadata.st_dev;
  if (inode != nullptr) *inode = metadata.st_ino;
  return true;
}

// The nearest existing folder above the missing `path`, where its coming (or
// that of the first missing folder on its way) is heard of. None when a
// component on the way exists but cannot be followed (a link whose target is
// missing, a file where a folder is needed): what makes it whole happens
// elsewhere.
std::optional<std::filesystem::path> nearest_existing_folder(const std::filesystem::path& path) {
  std::filesystem::path below = path;
  for (;;) {
    struct stat metadata {};
    if (::lstat(below.c_str(), &metadata) == 0) return std::nullopt;
    std::filesystem::path above = below.parent_path();
    if (above.empty()) above = ".";
    if (is_folder(above)) return above;
    if (above.native() == below.native()) return std::nullopt;
    below = std::move(above);
  }
}

// The kernel's watch table is full or memory ran out: events will be missed,
// so this is a failure of the watch; anything else (a folder that vanished or
// cannot be read) just leaves that folder unwatched.
bool is_fatal_watch_error(int error) {
  return error == ENOSPC || error == ENOMEM;
}

}  // namespace

std::expected<std::unique_ptr<EventSource>, WatchError> platform_event_source() {
  auto source = InotifySource::open();
  if (!source) return std::unexpected(std::move(source.error()));
  return std::unique_ptr<EventSource>(std::move(*source));
}

std::expected<std::unique_ptr<InotifySource>, WatchError> InotifySource::open() {
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return std::unexpected(system_error("inotify_init1", errno));
  const int stop = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (stop < 0) {
    const int error = errno;
    ::close(inotify);
    return std::unexpected(system_error("eventfd", error));
  }
  return std::unique_ptr<InotifySource>(new InotifySource(inotify, stop));
}

InotifySource::InotifySource(int inotify, int stop) : inotify_(inotify), stop_fd_(stop) {}

InotifySource::~InotifySource() {
  const std::uint64_t one = 1;
  (void)!::write(stop_fd_, &one, sizeof one);
  if (reader_.joinable()) reader_.join();
  ::close(inotify_);
  ::close(stop_fd_);
}

std::expected<void, WatchError> InotifySource::add(const std::filesystem::path& path,
                                                   bool recursive) {
  roots_.push_back(Root{path, recursive, false});
  return watch_root(roots_.size() - 1, nullptr);
}

void InotifySource::await(const std::filesystem::path& path, bool recursive) {
  roots_.push_back(Root{path, recursive, true});
  look_for(roots_.size() - 1, nullptr);
}

void InotifySource::start(EventSink& sink) {
  sink_ = &sink;
  reader_ = std::thread([this] { read_loop(); });
}

std::expected<void, WatchError> InotifySource::watch_root(
    std::size_t root, std::vector<std::filesystem::path>* found) {
  const Root& r = roots_[root];
  if (r.recursive && is_folder(r.path)) return watch_tree(root, r.path, found);
  const int wd = ::inotify_add_watch(inotify_, r.path.c_str(), event_mask);
  if (wd < 0) return std::unexpected(system_error("inotify_add_watch", errno, r.path));
  watched_[wd] = Watched{r.path, root};
  if (found != nullptr && is_folder(r.path)) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(r.path, ec), end; !ec && it != end;
         it.increment(ec)) {
      found->push_back(r.path / it->path().filename());
    }
  }
  return {};
}

std::expected<void, WatchError> InotifySource::watch_tree(
    std::size_t root, const std::filesystem::path& top, std::vector<std::filesystem::path>* found) {
  // A link to a folder is followed, like the platform's own recursive watch
  // does, but each folder (device, inode) only once: a link loop or a link to
  // "/" cannot make the walk endless.
  std::set<std::pair<dev_t, ino_t>> visited;
  std::vector<std::filesystem::path> stack{top};
  while (!stack.empty()) {
    std::filesystem::path folder = std::move(stack.back());
    stack.pop_back();
    dev_t device = 0;
    ino_t inode = 0;
    if (!is_folder(folder, &device, &inode) || !visited.emplace(device, inode).second) continue;
    const int wd = ::inotify_add_watch(inotify_, folder.c_str(), event_mask);
    if (wd < 0) {
      const int error = errno;
      const bool is_root_path = folder.native() == roots_[root].path.native();
      if (is_root_path || is_fatal_watch_error(error)) {
        return std::unexpected(system_error("inotify_add_watch", error, folder));
      }
      continue;
    }
    // Already watched under another spelling (reached again through a link):
    // keep the first spelling, its subtree is watched already.
    const auto [known, inserted] = watched_.try_emplace(wd, Watched{folder, root});
    if (!inserted && known->second.path.native() != folder.native()) continue;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::filesystem::path child = folder / name;
      const bool maybe_folder =
          entry->d_type == DT_DIR || entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
      if (maybe_folder && is_folder(child)) {
        stack.push_back(std::move(child));
      } else if (found != nullptr) {
        found->push_back(std::move(child));
      }
    }
    ::closedir(dir);
  }
  return {};
}

void InotifySource::forget_below(const std::filesystem::path& folder) {
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (contains(folder, it->second.path)) {
      ::inotify_rm_watch(inotify_, it->first);
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
}

void InotifySource::lose_root(std::size_t root) {
  Root& r = roots_[root];
  if (r.lost) return;
  r.lost = true;
  for (auto it = watched_.begin(); it != watched_.end();) {
    if (it->second.root == root) {
      ::inotify_rm_watch(inotify_, it->first);
      it = watched_.erase(it);
    } else {
      ++it;
    }
  }
  sink_->changed({r.path});
}

bool InotifySource::look_for(std::size_t root, std::vector<std::filesystem::path>* found) {
  Root& r = roots_[root];
  for (int step = 0; step < max_wait_steps; ++step) {
    struct stat metadata {};
    if (::stat(r.path.c_str(), &metadata) == 0) {
      if (auto watched = watch_root(root, found); !watched) {
        if (sink_ != nullptr) sink_->failed(std::move(watched.error()));
        break;
      }
      r.lost = false;
      r.wait = -1;
      return true;
    }
    // Listen above it, then look again: a folder made on the way down
    // between the look and the watch is heard of no more from the folder
    // above it.
    const auto folder = nearest_existing_folder(r.path);
    const int wait = folder ? ::inotify_add_watch(inotify_, folder->c_str(), wait_mask) : -1;
    if (wait < 0) {
      r.wait = -1;
      break;
    }
    waits_.insert(wait);
    const bool settled = wait == r.wait;
    r.wait = wait;
    if (settled) break;
  }
  return false;
}

void InotifySource::drop_unneeded_waits() {
  std::set<int> needed;
  for (const Root& root : roots_) {
    if (root.lost && root.wait >= 0) needed.insert(root.wait);
  }
  for (auto it = waits_.begin(); it != waits_.end();) {
    if (needed.contains(*it)) {
      ++it;
      continue;
    }
    // A folder watched for its own sake keeps its watch.
    if (!watched_.contains(*it)) ::inotify_rm_watch(inotify_, *it);
    it = waits_.erase(it);
  }
}

void InotifySource::retry_lost_roots() {
  for (std::size_t root = 0; root < roots_.size(); ++root) {
    if (!roots_[root].lost) continue;
    std::vector<std::filesystem::path> found;
    if (!look_for(root, &found)) continue;
    sink_->changed({roots_[root].path});
    for (auto& path : found)
      sink_->changed({std::move(path)});
  }
  drop_unneeded_waits();
}

void InotifySource::read_loop() {
  alignas(struct inotify_event) char buffer[64 * 1024];
  for (;;) {
    bool any_lost = false;
    bool any_unheard = false;
    for (const auto& root : roots_) {
      any_lost = any_lost || root.lost;
      any_unheard = any_unheard || (root.lost && root.wait < 0);
    }
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    const int timeout = any_unheard ? static_cast<int>(lost_root_poll.count()) : -1;
    const int ready = ::poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) {
      sink_->failed(system_error("poll", errno));
      return;
    }
    if ((fds[1].revents & POLLIN) != 0) return;
    if ((fds[0].revents & POLLIN) != 0) {
      for (;;) {
        const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
          const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
          handle(*event);
          at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        }
      }
      // A rename half without its partner moved in from or out to an
      // unwatched place: report the one path.
      for (auto& [cookie, path] : moved_from_)
        sink_->changed({std::move(path)});
      moved_from_.clear();
    }
    // A root lost in this batch is listened for at once.
    for (const auto& root : roots_)
      any_lost = any_lost || root.lost;
    if (any_lost) retry_lost_roots();
  }
}

void InotifySource::handle(const struct inotify_event& event) {
  if ((event.mask & IN_Q_OVERFLOW) != 0 || (event.mask & IN_UNMOUNT) != 0) {
    sink_->lost_events();
    // Folders made while events were lost have no watch yet: walk the trees
    // again so that later changes in them are seen.
    if ((event.mask & IN_Q_OVERFLOW) != 0) {
      for (std::size_t root = 0; root < roots_.size(); ++root) {
        if (!roots_[root].recursive || roots_[root].lost) continue;
        if (auto walked = watch_tree(root, roots_[root].path, nullptr); !walked) {
          sink_->failed(std::move(walked.error()));
        }
      }
    }
    return;
  }
  if ((event.mask & IN_IGNORED) != 0 && waits_.erase(event.wd) > 0) {
    // The folder listened at went away: listen further up.
    for (Root& root : roots_) {
      if (root.wait == event.wd) root.wait = -1;
    }
  }
  const auto it = watched_.find(event.wd);
  if (it == watched_.end()) return;  // a watch already forgotten, or only a wait
  const Watched watched = it->second;
  const Root& root = roots_[watched.root];
  const bool is_root = watched.path.native() == root.path.native();

  if ((event.mask & IN_IGNORED) != 0) {
    watched_.erase(it);
    if (is_root) lose_root(watched.root);
    return;
  }
  if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
    // A moved watched folder keeps its watch but no longer has this path.
    if (is_root) lose_root(watched.root);
    return;
  }

  const bool named = event.len > 0 && event.name[0] != '\0';
  std::filesystem::path path = named ? watched.path / event.name : watched.path;
  const bool folder = (event.mask & IN_ISDIR) != 0;

  if (folder && root.recursive && (event.mask & IN_MOVED_FROM) != 0) forget_below(path);

  std::vector<std::filesystem::path> found;
  if (folder && root.recursive && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
    if (auto watched_tree = watch_tree(watched.root, path, &found); !watched_tree) {
      sink_->failed(std::move(watched_tree.error()));
    }
  }

  if ((event.mask & IN_MOVED_FROM) != 0) {
    moved_from_[event.cookie] = std::move(path);
  } else if ((event.mask & IN_MOVED_TO) != 0) {
    if (auto from = moved_from_.find(event.cookie); from != moved_from_.end()) {
      sink_->changed({std::move(from->second), std::move(path)});
      moved_from_.erase(from);
    } else {
      sink_->changed({std::move(path)});
    }
  } else {
    sink_->changed({std::move(path)});
  }
  for (auto& file : found)
    sink_->changed({std::move(file)});
}

}  // namespace quillow_server::watch
