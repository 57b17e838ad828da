// The one way output files are written: the whole text goes to a temporary file next to the
// target, which replaces the target only once it is complete, so a failed save never
// destroys or truncates an existing file.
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
// existing one keeps its own; a symbolic link is followed and the file it names replaced.
// Targets that are not regular files (a device, a pipe) are written in place. On any
// failure the temporary file is removed, an existing target is left byte for byte, and the
// runtime error "Could not write the {format} file '{filename}'" is raised.
void write_file_safely(const std::string& filename, std::string_view text, std::string_view format);

}  // namespace molvex
