// The one way output files are written: as open(name, "w") would write them, but where it
// changes nothing else that can be seen, through a temporary file next to the target that
// replaces it only once complete, so a failed save never destroys or truncates the file.
#pragma once

#include <string>
#include <string_view>

namespace molvex {

// File names reach the system as C strings, where a NUL would silently cut the name short:
// refused with std::invalid_argument "embedded null byte" (a ValueError in Python, as from
// Python's own open).
void refuse_embedded_null(const std::string& filename);

// A line break inside one line of a line-based format would shift every later line.
// Refused with the runtime error "{what} holds a line break; {format} lines cannot hold a
// line break", e.g. what = "The description of structure 3", format = "XYZ".
void refuse_line_break(std::string_view text, std::string_view what, std::string_view format);

// Writes text to the file as open(name, "w") would: what that open refuses is refused, what
// it allows is written, and afterwards the file system says what it would say after such an
// open (the kernel follows the links, with its protections; a dangling link creates the file
// it names; a new file gets the permission bits the umask allows), except that set-user-id
// and set-group-id bits are never kept. A regular file is replaced through a complete
// temporary copy, owner, group and mode kept, so that a failure never leaves it half written.
// It is written in place instead where a replacement would show: a file with several hard
// links, a file reached through a descriptor (/dev/stdout, /proc/self/fd/N, also of an
// unlinked file), an owner or group the caller cannot give, a folder closed to new files or a
// sticky folder refusing the rename. Devices and pipes take the text as a stream. On any
// failure an existing target is left byte for byte (except a failure while writing in place),
// a file the save created and its temporary are removed, and the runtime error "Could not
// write the {format} file '{filename}'" is raised.
void write_file_safely(const std::string& filename, std::string_view text, std::string_view format);

}  // namespace molvex
