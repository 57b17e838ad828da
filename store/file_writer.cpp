// Output files are written as open(name, "w") would write them, with one difference that
// nothing else can see: where a regular file can be swapped for a complete copy (a temporary
// next to it, renamed over it), it is, so that a full disk or a killed process never leaves a
// truncated or half-written file behind. The kernel resolves the name, with its protections;
// where a swap would change what the file system says (another name of the file, its owner, a
// descriptor the name passes through, a folder closed to new files) the file itself is
// written.
#include "store/file_writer.hpp"

#include "store/errors.hpp"

#include <fcntl.h>
#include <linux/openat2.h>  // RESOLVE_NO_MAGICLINKS
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>

namespace molvex {

namespace {

namespace fs = std::filesystem;

// New content is never run with another user's or group's rights.
constexpr mode_t kept_mode_bits = 07777 & ~(S_ISUID | S_ISGID);

// Closes the descriptor it holds unless it was closed on purpose, where errors count.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The target as open(name, "w") opens it, without cutting it yet: the kernel follows every link
// and applies its protections (permissions, read-only mounts, running programs, links and
// files planted in sticky folders), and a missing file is created. `created` tells whether
// this open made the file.
FileDescriptor open_target(const std::string& filename, bool& created) {
    struct stat before {};
    const bool absent = ::stat(filename.c_str(), &before) != 0 && errno == ENOENT;
    FileDescriptor file(
        ::open(filename.c_str(), O_WRONLY | O_CREAT | O_NOCTTY | O_CLOEXEC, 0666));
    created = absent && file.valid();
    return file;
}

// Whether the kernel reached the file through one of /proc's links that stand for an open
// file rather than a path (/dev/stdout, /dev/fd/N, /proc/self/fd/N, or a process's cwd): the
// file is then that descriptor's, whatever name its link text shows. A kernel without openat2
// cannot tell; the name is then taken as it reads.
bool reached_through_descriptor(const std::string& filename, const struct stat& file) {
    struct open_how how {};
    how.flags = O_PATH | O_CLOEXEC;
    how.resolve = RESOLVE_NO_MAGICLINKS;
    FileDescriptor probe(
        static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, filename.c_str(), &how, sizeof how)));
    if (!probe.valid()) return errno == ELOOP;
    struct stat found {};
    // Another file under the name by now: only the descriptor is sure to be the target.
    return ::fstat(probe.get(), &found) != 0 || !same_file(found, file);
}

// Where an open regular file sits: its folder, held open, and its name there.
struct Location {
    FileDescriptor folder;
    std::string name;

    // Whether the name still stands for the file itself, not for a link to it or another file.
    bool holds(const struct stat& file) const {
        struct stat found {};
        return ::fstatat(folder.get(), name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 &&
               same_file(found, file);
    }
};

// The folder and name under which the kernel found the open file, as /proc tells; nothing for a
// file without a name (unlinked) or where /proc cannot tell.
std::optional<Location> location_of(int fd, const struct stat& file) {
    if (file.st_nlink == 0) return std::nullopt;
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length <= 0 || length == static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/')
        return std::nullopt;
    const fs::path path(std::string(buffer, static_cast<std::size_t>(length)));
    Location location{
        FileDescriptor(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        path.filename().string()};
    if (!location.folder.valid() || !location.holds(file)) return std::nullopt;
    return location;
}

// A new file next to the target that only its creator can open, so that no one who may not
// read the target reads the new text before the file gets the target's owner and mode. On
// failure errno tells why.
FileDescriptor create_temporary(const Location& target, std::string& temporary_name) {
    // Part of the target's name tells a leftover of a killed process apart, short enough
    // that the temporary name fits wherever the target's name does.
    const std::string prefix = "." + target.name.substr(0, 100) + ".";
    std::random_device entropy;
    std::mt19937_64 generator(entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_name = prefix + std::to_string(generator() % 1000000000) + ".tmp";
        const int fd = ::openat(target.folder.get(), temporary_name.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return FileDescriptor(fd);
    }
    errno = EEXIST;
    return FileDescriptor(-1);
}

// Set-user-id, or set-group-id on a file its group may run: rights a write must not keep.
bool grants_rights(mode_t mode) {
    return (mode & S_ISUID) != 0 || (mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP);
}

// The regular file itself rewritten through the descriptor the kernel opened. The set-id bits
// go before the new content arrives where the caller may change the mode; for any other
// caller the kernel drops them on the first change of content, which is checked at the end.
bool overwrite(FileDescriptor& file, std::string_view text, const struct stat& existing) {
    if ((existing.st_mode & (S_ISUID | S_ISGID)) != 0) {
        [[maybe_unused]] const int dropped =
            ::fchmod(file.get(), existing.st_mode & kept_mode_bits);
    }
    struct stat written {};
    return ::ftruncate(file.get(), 0) == 0 && write_all(file.get(), text) &&
           ::fsync(file.get()) == 0 && ::fstat(file.get(), &written) == 0 &&
           !grants_rights(written.st_mode) && file.close();
}

enum class Replacement { done, failed, write_in_place };

// Refusals that only the swap meets, never a write of the file itself: a folder closed to new
// files, another user's file in a sticky folder, a mount point.
bool swap_refused(int error) { return error == EACCES || error == EPERM || error == EBUSY; }

Replacement replace_through_temporary(const Location& target, std::string_view text,
                                      const struct stat& existing) {
    std::string temporary_name;
    FileDescriptor file = create_temporary(target, temporary_name);
    if (!file.valid())
        return swap_refused(errno) ? Replacement::write_in_place : Replacement::failed;
    const auto discard = [&](Replacement outcome) {
        ::unlinkat(target.folder.get(), temporary_name.c_str(), 0);
        return outcome;
    };
    // Owner and group first, then the mode, so that the new text is never open to anyone the
    // target is closed to. An owner the caller cannot give stays by writing the file itself.
    struct stat made {};
    if (::fstat(file.get(), &made) != 0) return discard(Replacement::failed);
    if ((made.st_uid != existing.st_uid || made.st_gid != existing.st_gid) &&
        ::fchown(file.get(), existing.st_uid, existing.st_gid) != 0)
        return discard(Replacement::write_in_place);
    const bool complete = ::fchmod(file.get(), existing.st_mode & kept_mode_bits) == 0 &&
                          write_all(file.get(), text) && ::fsync(file.get()) == 0 &&
                          file.close();
    if (!complete) return discard(Replacement::failed);
    // Moved or replaced meanwhile: the file the kernel opened is still the one to write.
    if (!target.holds(existing)) return discard(Replacement::write_in_place);
    if (::renameat(target.folder.get(), temporary_name.c_str(), target.folder.get(),
                   target.name.c_str()) != 0)
        return discard(swap_refused(errno) ? Replacement::write_in_place : Replacement::failed);
    // The rename itself reaches the disk with the folder; a failure here loses nothing.
    FileDescriptor folder(::openat(target.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.valid()) ::fsync(folder.get());
    return Replacement::done;
}

bool write_regular(FileDescriptor& file, const std::optional<Location>& location,
                   std::string_view text, const struct stat& existing) {
    // A rename would give only this name the new content and leave the old one to the others.
    if (location && existing.st_nlink == 1) {
        switch (replace_through_temporary(*location, text, existing)) {
            case Replacement::done:
                return true;
            case Replacement::failed:
                return false;
            case Replacement::write_in_place:
                break;
        }
    }
    return overwrite(file, text, existing);
}

bool write_to(const std::string& filename, std::string_view text) {
    bool created = false;
    FileDescriptor file = open_target(filename, created);
    struct stat existing {};
    if (!file.valid() || ::fstat(file.get(), &existing) != 0) return false;
    // Devices and pipes take the text as a stream; nothing about them is replaced or kept.
    if (!S_ISREG(existing.st_mode)) return write_all(file.get(), text) && file.close();
    const std::optional<Location> location =
        reached_through_descriptor(filename, existing) ? std::nullopt
                                                       : location_of(file.get(), existing);
    if (write_regular(file, location, text, existing)) return true;
    // A file this save made goes again, as if the save had never started.
    if (created && location && location->holds(existing))
        ::unlinkat(location->folder.get(), location->name.c_str(), 0);
    return false;
}

}  // namespace

void refuse_embedded_null(const std::string& filename) {
    if (filename.find('\0') != std::string::npos) throw std::invalid_argument("embedded null byte");
}

void refuse_line_break(std::string_view text, std::string_view what, std::string_view format) {
    if (text.find_first_of("\n\r") != std::string_view::npos)
        throw_runtime("{} holds a line break; {} lines cannot hold a line break", what, format);
}

void write_file_safely(const std::string& filename, std::string_view text,
                       std::string_view format) {
    refuse_embedded_null(filename);
    if (!write_to(filename, text)) throw_runtime("Could not write the {} file '{}'", format, filename);
}

}  // namespace molvex
