// Output files written through a temporary file in the target's directory and renamed over
// the target once complete, so that a full disk or a killed process never leaves a
// truncated or half-written file behind. Where a rename would change what the file system
// says about the file (its other hard links, a folder closed to new files) the file itself
// is written instead.
#include "store/file_writer.hpp"

#include "store/errors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>

namespace molvex {

namespace {

namespace fs = std::filesystem;

// The kernel gives up on a path after following this many symbolic links.
constexpr int max_link_hops = 40;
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

fs::path directory_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

// The file the name stands for: every symbolic link is followed, also one whose target does
// not exist yet, so a link stays a link and the file it names is what gets written. Nothing
// for a loop.
std::optional<fs::path> resolved_target(const fs::path& filename) {
    fs::path current = filename;
    for (int hop = 0; hop <= max_link_hops; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(current, error))) return current;
        const fs::path link = fs::read_symlink(current, error);
        if (error) return current;
        // A relative link is read from the link's own folder; an absolute one replaces it.
        current = current.parent_path() / link;
    }
    return std::nullopt;
}

// A new file next to the target, created with mode 0666 so that the umask decides its
// permissions as it would for the target itself. On failure errno tells why.
FileDescriptor create_temporary(const fs::path& target, fs::path& temporary_name) {
    // Part of the target's name tells a leftover of a killed process apart, short enough
    // that the temporary name fits wherever the target's name does.
    const std::string prefix = "." + target.filename().string().substr(0, 100) + ".";
    std::random_device entropy;
    std::mt19937_64 generator(entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_name =
            directory_of(target) / (prefix + std::to_string(generator() % 1000000000) + ".tmp");
        const int fd =
            ::open(temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return FileDescriptor(fd);
    }
    errno = EEXIST;
    return FileDescriptor(-1);
}

// Devices and pipes take the text as a stream; nothing about them is replaced or kept.
bool write_stream(const fs::path& target, std::string_view text) {
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
    return file.valid() && write_all(file.get(), text) && file.close();
}

// The regular file itself rewritten through a descriptor open for writing. The set-id bits
// go before the new content arrives: the kernel drops them on write only for callers
// without the right to keep them.
bool overwrite(FileDescriptor& file, std::string_view text, const struct stat& existing) {
    if ((existing.st_mode & (S_ISUID | S_ISGID)) != 0 &&
        ::fchmod(file.get(), existing.st_mode & kept_mode_bits) != 0)
        return false;
    return ::ftruncate(file.get(), 0) == 0 && write_all(file.get(), text) &&
           ::fsync(file.get()) == 0 && file.close();
}

enum class Replacement { done, failed, no_temporary_allowed };

Replacement replace_through_temporary(const fs::path& target, std::string_view text,
                                      const struct stat* existing) {
    fs::path temporary_name;
    FileDescriptor file = create_temporary(target, temporary_name);
    if (!file.valid())
        return errno == EACCES || errno == EPERM ? Replacement::no_temporary_allowed
                                                 : Replacement::failed;
    if (existing != nullptr) {
        // Keeping owner and group needs privileges the caller may lack; the file is still the
        // caller's to replace, so only the permission bits are a condition.
        [[maybe_unused]] const int kept_owner =
            ::fchown(file.get(), existing->st_uid, existing->st_gid);
    }
    const bool complete =
        (existing == nullptr || ::fchmod(file.get(), existing->st_mode & kept_mode_bits) == 0) &&
        write_all(file.get(), text) && ::fsync(file.get()) == 0 && file.close() &&
        ::rename(temporary_name.c_str(), target.c_str()) == 0;
    if (!complete) {
        ::unlink(temporary_name.c_str());
        return Replacement::failed;
    }
    // The rename itself reaches the disk with the directory; a failure here loses nothing.
    FileDescriptor directory(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY));
    if (directory.valid()) ::fsync(directory.get());
    return Replacement::done;
}

bool write_to(const fs::path& target, std::string_view text) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0)
        return errno == ENOENT &&
               replace_through_temporary(target, text, nullptr) == Replacement::done;
    // A folder is refused there too: it cannot be opened for writing.
    if (!S_ISREG(existing.st_mode)) return write_stream(target, text);

    // What open(name, "w") refuses (the permission bits for the effective ids, a read-only
    // mount, a running program) is refused whichever way the file would be written.
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return false;
    // A rename would give only this name the new content and leave the old one to the others.
    if (existing.st_nlink > 1) return overwrite(file, text, existing);
    switch (replace_through_temporary(target, text, &existing)) {
        case Replacement::done:
            return true;
        case Replacement::no_temporary_allowed:
            // A folder closed to new files still lets its writable files be written.
            return overwrite(file, text, existing);
        case Replacement::failed:
            break;
    }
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
    const std::optional<fs::path> target = resolved_target(filename);
    if (!target || !write_to(*target, text))
        throw_runtime("Could not write the {} file '{}'", format, filename);
}

}  // namespace molvex
