// Reading and writing multi-structure XYZ files.
#include "store/xyz_format.hpp"

#include "store/confpool.hpp"
#include "store/errors.hpp"
#include "store/file_writer.hpp"

#include <fmt/format.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>
#include <boost/range/iterator_range.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

namespace molvex {

namespace {

using Field = boost::iterator_range<std::string_view::const_iterator>;

// Deleting every non-printable byte leaves the space as the only whitespace, so
// trimming spaces is the whole of the trim.
std::string_view trim(std::string_view line) {
    const auto first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    const auto last = line.find_last_not_of(' ');
    return line.substr(first, last - first + 1);
}

template <class Number>
Number to_number(std::string_view text) {
    return boost::lexical_cast<Number>(text.data(), text.size());
}

// Coordinates are the bulk of a file: the standard library's exact parser takes the plain
// decimal forms, and everything else (a leading plus, the spelled-out non-finite values,
// malformed text) goes to lexical_cast, which decides and reports as everywhere else.
double to_coordinate(const Field& field) {
    const char* first = &*field.begin();
    const char* last = first + field.size();
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value);
    if (error == std::errc() && end == last && std::isfinite(value)) return value;
    return boost::lexical_cast<double>(first, static_cast<std::size_t>(field.size()));
}

}  // namespace

XyzLines read_lines(const std::string& filename) {
    refuse_embedded_null(filename);
    std::ifstream file(filename, std::ios::in | std::ios::binary);
    if (!file) throw_runtime("File not found {}", filename);
    XyzLines result;
    result.text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());

    // Compact each line in place, dropping its non-printable bytes; the line feeds
    // themselves are never kept.
    std::string& text = result.text;
    std::size_t read = 0, write = 0;
    while (read < text.size()) {
        const std::size_t start = write;
        while (read < text.size() && text[read] != '\n') {
            const char c = text[read++];
            if (std::isprint(static_cast<unsigned char>(c))) text[write++] = c;
        }
        result.lines.emplace_back(text.data() + start, write - start);
        ++read;  // past the line feed
    }
    return result;
}

int Confpool::parse_xyz_file(const std::string& filename) {
    const XyzLines file = read_lines(filename);
    const auto& lines = file.lines;
    const std::size_t total = lines.size();

    int blocks = 0;
    bool provisional_count = false;
    std::vector<Field> fields;
    try {
        std::size_t s = 0;
        while (s < total) {
            const int n = to_number<int>(trim(lines[s]));
            if (n < 0)
                throw_runtime("Negative number of atoms ({}) in a count line. Check {}", n,
                              filename);
            if (atom_count_fixed()) {
                if (static_cast<std::uint32_t>(n) != natoms) throw_runtime("Wrong numer of atoms");
            } else {
                natoms = static_cast<std::uint32_t>(n);
                provisional_count = true;
            }
            const auto short_of_lines = [&] {
                throw_runtime("Unexpected number of atoms (expected {}, nlines={}). Check {}",
                              natoms, total, filename);
            };
            // A block whose atom lines cannot all be there fails before anything is allocated
            // for it, so a huge count in a tiny file costs nothing.
            if (total - s < 2 + static_cast<std::size_t>(n)) short_of_lines();
            const std::string_view description = lines[s + 1];

            Coordinates block(static_cast<std::size_t>(n));
            std::vector<std::string> symbols;
            symbols.reserve(static_cast<std::size_t>(n));
            for (int k = 0; k < n; ++k) {
                const std::size_t line_index = s + 2 + static_cast<std::size_t>(k);
                boost::algorithm::split(fields, trim(lines[line_index]),
                                        boost::algorithm::is_any_of(" "),
                                        boost::algorithm::token_compress_on);
                if (fields.size() != 4)
                    throw_runtime("Unexpected number of parts in line. Check {}", filename);
                symbols.emplace_back(fields[0].begin(), fields[0].end());
                double* row = block.row(k);
                for (int axis = 0; axis < 3; ++axis) row[axis] = to_coordinate(fields[axis + 1]);
            }

            if (atom_symbols.empty()) {
                atom_symbols = std::move(symbols);
            } else if (atom_symbols != symbols) {
                throw_runtime("Unexpected atom types. Check {}", filename);
            }
            coords.push_back(std::move(block));
            descriptions.emplace_back(description);
            note_change();
            provisional_count = false;
            ++blocks;
            s += static_cast<std::size_t>(n) + 2;
        }
    } catch (...) {
        // A failing block leaves nothing behind, not even the atom count it proposed.
        if (provisional_count) natoms = 0;
        sync_containers();
        throw;
    }
    sync_containers();
    return blocks;
}

int Confpool::include_from_file(const std::string& filename) {
    constexpr const char* advice =
        "XYZ parsing failed for '{}'. Make sure these are conformations of the same molecule "
        "and there are no extra spaces at the end of the file. ";
    // A bad name is the caller's error, not a parsing failure of some file.
    refuse_embedded_null(filename);
    try {
        return parse_xyz_file(filename);
    } catch (const std::exception& error) {
        throw ParsingError(fmt::format(fmt::runtime(advice), filename) +
                           fmt::format("Error: {}", error.what()));
    } catch (...) {
        throw ParsingError(fmt::format(fmt::runtime(advice), filename) + "Unknown exception.");
    }
}

void Confpool::save_xyz(const std::string& filename) const {
    refuse_embedded_null(filename);
    constexpr std::string_view format = "XYZ";
    if (!coords.empty())
        for (std::uint32_t i = 0; i < natoms; ++i)
            refuse_line_break(atom_symbols[i], fmt::format("The symbol of atom {}", i), format);
    const std::string count_text = boost::lexical_cast<std::string>(natoms);
    std::string text;
    auto out = std::back_inserter(text);
    bool first_line = true;
    const auto begin_line = [&] {
        if (!first_line) text += '\n';
        first_line = false;
    };
    for (std::size_t s = 0; s < coords.size(); ++s) {
        refuse_line_break(descriptions[s], fmt::format("The description of structure {}", s),
                          format);
        begin_line();
        text += count_text;
        begin_line();
        text += descriptions[s];
        for (std::uint32_t i = 0; i < natoms; ++i) {
            const double* row = coords[s].row(static_cast<int>(i));
            begin_line();
            // Explicitly right-aligned: fmt puts nan and inf at the left of a field otherwise.
            fmt::format_to(out, "{:>2}  {:>12.8f}  {:>12.8f}  {:>12.8f}", atom_symbols[i], row[0],
                           row[1], row[2]);
        }
    }
    text += '\n';

    // The text is complete before the file is touched, so a failure above leaves an
    // existing file as it was.
    write_file_safely(filename, text, format);
}

}  // namespace molvex
