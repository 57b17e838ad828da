// XYZ text as the reader sees it: the file's lines with non-printable bytes deleted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace molvex {

// The lines are views into one buffer holding the whole file, so a large file costs
// little more than its own size in memory.
struct XyzLines {
    std::string text;
    std::vector<std::string_view> lines;
};

XyzLines read_lines(const std::string& filename);

}  // namespace molvex
