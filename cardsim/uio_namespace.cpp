/*
 * Gives the calling process a private view of the file system in which a UIO device appears.
 * show_uio_device detaches the mounts, then has shadow_folder rebuild /sys/class and /dev as fresh
 * tmpfs folders. copy_entry fills each with links and bind mounts of the old entries, and a
 * callback adds the new ones. Each step returns an error text or nothing, and the first error ends
 * the work.
 */
#include "cardsim/uio_namespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

using Error = std::optional<std::string>;

Error failed(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// One entry of the old folder (open as old_fd) made again in the new one at path.
Error copy_entry(int old_fd, const char* name, const std::string& path) {
    struct stat status {};
    if (::fstatat(old_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;  // gone meanwhile
    const std::string target = path + "/" + name;
    if (S_ISLNK(status.st_mode)) {
        char link[4096];
        // readlinkat writes no terminator, so one byte is kept free for it.
        const ssize_t length = ::readlinkat(old_fd, name, link, sizeof link - 1);
        if (length < 0) return failed("readlink " + target);
        link[length] = '\0';
        return ::symlink(link, target.c_str()) == 0 ? Error{} : failed("symlink " + target);
    }
    if (S_ISDIR(status.st_mode)) {
        if (::mkdir(target.c_str(), status.st_mode & 07777) != 0) return failed("mkdir " + target);
    } else {
        // A bind mount needs a target of matching kind: a directory for a directory, and an empty
        // file for anything else, devices included.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return failed("create " + target);
        ::close(fd);
    }
    // The tmpfs now hides the old folder's path, so the source is reached through the descriptor
    // opened before the mount.
    const std::string source = fd_path(old_fd) + "/" + name;
    return ::mount(source.c_str(), target.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 ? Error{}
                                                                                           : failed("bind " + target);
}

// A fresh tmpfs over path holding the old entries, then add(path) for the new ones.
Error shadow_folder(const std::string& path, const std::function<Error(const std::string&)>& add) {
    const int old_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (old_fd < 0) return failed("open " + path);
    // closedir closes the descriptor it was given, and copy_entry needs old_fd for itself, hence
    // the duplicate.
    const int list_fd = ::dup(old_fd);
    DIR* entries = list_fd >= 0 ? ::fdopendir(list_fd) : nullptr;
    Error error;
    if (!entries) error = failed("list " + path);
    else if (::mount("cardsim", path.c_str(), "tmpfs", MS_NOSUID, "mode=0755") != 0) error = failed("mount tmpfs on " + path);
    else {
        while (!error) {
            const dirent* entry = ::readdir(entries);
            if (!entry) break;
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            error = copy_entry(old_fd, entry->d_name, path);
        }
        if (!error) error = add(path);
        // Detaching uncovers the old folder and takes the binds made inside the tmpfs with it.
        if (error) ::umount2(path.c_str(), MNT_DETACH);
    }
    if (entries) ::closedir(entries);
    ::close(old_fd);
    return error;
}

Error write_file(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0444);
    if (fd < 0) return failed("create " + path);
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok ? Error{} : failed("write " + path);
}

}  // namespace

std::optional<std::string> show_uio_device(const std::string& device_path, const std::string& name) {
    if (::unshare(CLONE_NEWNS) != 0) return failed("unshare a mount namespace");
    // Mounts may be shared with the parent namespace, so without this step the ones below could
    // spread to the rest of the system.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("private mounts");
    Error error = shadow_folder("/sys/class", [&](const std::string& path) -> Error {
        // An existing uio folder, copied from the old /sys/class, makes mkdir fail and ends the
        // call with an error; O_EXCL does the same for uio0 in /dev.
        const std::string folder = path + "/uio";
        if (::mkdir(folder.c_str(), 0755) != 0 || ::mkdir((folder + "/uio0").c_str(), 0755) != 0) {
            return failed("mkdir " + folder + "/uio0");
        }
        return write_file(folder + "/uio0/name", name + "\n");
    });
    if (error) return error;
    error = shadow_folder("/dev", [&](const std::string& path) -> Error {
        // The kernel finds a new pseudo-terminal's devpts next to the ptmx opened, which a
        // bound node no longer has: the usual link into devpts instead.
        const std::string ptmx = path + "/ptmx";
        // A mount point cannot be unlinked, so the bind goes first. If nothing is mounted there,
        // as when ptmx was copied as a link, umount2 fails and the entry stays as it is.
        if (::umount2(ptmx.c_str(), MNT_DETACH) == 0 && (::unlink(ptmx.c_str()) != 0 || ::symlink("pts/ptmx", ptmx.c_str()) != 0)) {
            return failed("link " + ptmx);
        }
        const std::string node = path + "/uio0";
        const int fd = ::open(node.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return failed("create " + node);
        ::close(fd);
        // /dev is already the new tmpfs here, so a path under /dev/pts resolves through the pts
        // entry bound into it.
        return ::mount(device_path.c_str(), node.c_str(), nullptr, MS_BIND, nullptr) == 0 ? Error{} : failed("bind " + node);
    });
    // Takes back the first folder as well, so a failure leaves neither shadowed; the process stays
    // in its new mount namespace.
    if (error) ::umount2("/sys/class", MNT_DETACH);
    return error;
}
