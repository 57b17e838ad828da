// Output files written through a temporary file in the target's directory and renamed over
// the target once complete, so that a full disk or a killed process never leaves a
// truncated or half-written file behind.
#include "store/file_writer.hpp"

#include "store/errors.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace molvex {

namespace {

// Closes the descriptor it holds unless it was closed on purpose, where errors count.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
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

std::string directory_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file the name stands for: a symbolic link is followed, so the link stays a link.
std::string resolved_target(const std::string& filename) {
    struct stat link_status {};
    if (::lstat(filename.c_str(), &link_status) != 0 || !S_ISLNK(link_status.st_mode))
        return filename;
    char resolved[PATH_MAX];
    if (::realpath(filename.c_str(), resolved) == nullptr) return filename;
    return resolved;
}

// A new file next to the target, created with mode 0666 so that the umask decides its
// permissions as it would for the target itself.
FileDescriptor create_temporary(const std::string& target, std::string& temporary_name) {
    // Part of the target's name tells a leftover of a killed process apart, short enough
    // that the temporary name fits wherever the target's name does.
    const std::string prefix =
        directory_of(target) + "/." + base_name_of(target).substr(0, 100) + ".";
    std::random_device entropy;
    std::mt19937_64 generator(entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary_name = prefix + std::to_string(generator() % 1000000000) + ".tmp";
        const int fd =
            ::open(temporary_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return FileDescriptor(fd);
    }
    return FileDescriptor(-1);
}

bool write_in_place(const std::string& target, std::string_view text) {
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    return file.valid() && write_all(file.get(), text) && file.close();
}

bool replace_through_temporary(const std::string& target, std::string_view text,
                               const struct stat* existing) {
    std::string temporary_name;
    FileDescriptor file = create_temporary(target, temporary_name);
    if (!file.valid()) return false;
    if (existing != nullptr) {
        // Keeping owner and group needs privileges the caller may lack; the file is still the
        // caller's to replace, so only the permission bits are a condition.
        [[maybe_unused]] const int kept_owner =
            ::fchown(file.get(), existing->st_uid, existing->st_gid);
    }
    const bool complete =
        (existing == nullptr || ::fchmod(file.get(), existing->st_mode & 07777) == 0) &&
        write_all(file.get(), text) && ::fsync(file.get()) == 0 && file.close() &&
        ::rename(temporary_name.c_str(), target.c_str()) == 0;
    if (!complete) {
        ::unlink(temporary_name.c_str());
        return false;
    }
    // The rename itself reaches the disk with the directory; a failure here loses nothing.
    FileDescriptor directory(::open(directory_of(target).c_str(), O_RDONLY | O_DIRECTORY));
    if (directory.valid()) ::fsync(directory.get());
    return true;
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
    const std::string target = resolved_target(filename);
    struct stat status {};
    const bool exists = ::stat(target.c_str(), &status) == 0;
    const bool written = exists && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode)
                             ? write_in_place(target, text)
                             : replace_through_temporary(target, text, exists ? &status : nullptr);
    if (!written) throw_runtime("Could not write the {} file '{}'", format, filename);
}

}  // namespace molvex
