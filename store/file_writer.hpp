// The one way output files are written: the whole text goes to a temporary file next to the
// target, which replaces the target only once it is complete, so a failed save never
// destroys or truncates an existing file, while the file keeps what the file system says
// about it (permissions, links).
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

// Replaces the file with text. A new file gets the permission bits the umask allows, an
// existing one keeps its own except set-user-id and set-group-id; symbolic links are
// followed (a dangling one creates the file it names) and the file they name is replaced. A
// file that open(name, "w") would refuse is refused. A file with several hard links, or in a
// folder the caller cannot create files in, is written in place so that it stays the same
// file; so are targets that are not regular files (a device, a pipe). On any failure an
// existing target is left byte for byte (except a failure while writing in place), no
// temporary file is left, and the runtime error "Could not write the {format} file
// '{filename}'" is raised; a symbolic link loop is such a failure.
void write_file_safely(const std::string& filename, std::string_view text, std::string_view format);

}  // namespace molvex
