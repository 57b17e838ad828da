// Float keys and descriptions: setting, parsing, cutoffs, filtering, sorting.
#include "store/confpool.hpp"

#include "store/errors.hpp"
#include "store/python_values.hpp"

#include <fmt/format.h>
#include <boost/lexical_cast.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace molvex {

namespace {

// Moves every element once along the cycles of the permutation: afterwards position i
// holds what was at order[i].
template <class Container>
void apply_permutation(Container& items, const std::vector<std::size_t>& order) {
    std::vector<bool> visited(order.size(), false);
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (visited[start] || order[start] == start) continue;
        auto held = std::move(items[start]);
        std::size_t position = start;
        while (true) {
            visited[position] = true;
            const std::size_t source = order[position];
            if (source == start) {
                items[position] = std::move(held);
                break;
            }
            items[position] = std::move(items[source]);
            position = source;
        }
    }
}

// A predicate that adds or removes structures of the ensemble it is applied to would leave
// the positions still to be visited pointing at other structures or past the end.
void check_size_kept(const Confpool& pool, int expected) {
    if (pool.size() != expected)
        throw_runtime("Confpool size has changed during filtering to {} (expected size is {})",
                      pool.size(), expected);
}

// Removes, from the last structure to the first, those the test marks; returns their count.
// A test that runs Python code must leave every structure where it stands.
template <class Test>
int remove_from_the_end(Confpool& pool, const char* operation, Test&& remove_it) {
    int removed = 0;
    int expected = pool.size();
    for (int i = expected - 1; i >= 0; --i) {
        const std::uint64_t order = pool.order_revision;
        const bool remove = remove_it(i);
        check_size_kept(pool, expected);
        Confpool::require_unchanged(order, pool.order_revision, operation);
        if (remove) {
            pool.remove_structure(i);
            ++removed;
            --expected;
        }
    }
    pool.sync_containers();
    return removed;
}

// With inplace false the operation runs in place on a copy, which is returned under "Object".
template <class Operation>
py::object removal_result(Confpool& pool, bool inplace, Operation&& operation) {
    if (inplace) return py::int_(operation(pool));
    OwnedPool copy = Confpool::own_copy(pool);
    const int removed = operation(copy.object.cast<Confpool&>());
    py::dict result;
    result["DelCount"] = removed;
    result["Object"] = copy.object;
    return std::move(result);
}

int cutoff_removal(Confpool& pool, const std::string& keyname, double cutoff, bool upper) {
    if (!(cutoff > 0)) throw_runtime("Cutoff value must be > 0. {} given.", cutoff);
    const std::vector<double>& values = pool.key_values(keyname);
    if (pool.size() == 0) return 0;
    // The reference value is taken once, before any removal; a later value replaces it only
    // when strictly better, so a NaN is never taken.
    double reference = values[0];
    for (const double value : values)
        if (upper ? value < reference : value > reference) reference = value;
    // Removals erase from this same vector, below which the scan never reads again.
    return remove_from_the_end(pool, upper ? "upper_cutoff" : "lower_cutoff", [&](int i) {
        const double value = values[static_cast<std::size_t>(i)];
        return upper ? value - reference > cutoff : reference - value > cutoff;
    });
}

}  // namespace

std::vector<double>& Confpool::key_values(const std::string& keyname) {
    const auto found = keys.find(keyname);
    if (found == keys.end()) throw std::out_of_range("_Map_base::at");
    return found->second;
}

std::vector<double>& Confpool::key_values_or_create(const std::string& keyname) {
    const auto found = keys.find(keyname);
    if (found != keys.end()) return found->second;
    note_change();
    return keys.emplace(keyname, std::vector<double>(coords.size(), 0.0)).first->second;
}

void Confpool::__setitem__(const py::object& key, const py::object& value) {
    if (!py::isinstance<py::str>(key)) throw_runtime("Expected str as key. Got a {}", repr_of(key));
    if (!PyCallable_Check(value.ptr()))
        throw_runtime("Expected a function for keyvalue modification. Got a {}", repr_of(value));
    const std::string name = key.cast<std::string>();
    key_values_or_create(name);
    const py::object owner = self_object();
    for (int i = 0; i < size(); ++i) {
        const std::uint64_t order = order_revision;
        const double result = value(hand_out(i, owner)).cast<double>();
        require_unchanged(order, order_revision, "__setitem__");
        // The callable may have changed the key table, so the key is looked up afresh.
        key_values(name).at(static_cast<std::size_t>(i)) = result;
        note_change();
    }
}

void Confpool::float_from_descr(const py::str& keyname, const py::int_& float_index) {
    const std::string name = keyname.cast<std::string>();
    key_values_or_create(name);
    const int wanted = float_index.cast<int>();
    if (wanted < 1) throw_runtime("Index must be 1 or greater. {} was given.", wanted);

    const py::str number_pattern(R"([-+]?(?:\d*\.\d+|\d+))");
    const py::str unsigned_integer_pattern(R"(^\d+$)");
    for (int i = 0; i < size(); ++i) {
        const std::uint64_t order = order_revision;
        const auto get_matches = [&] { return utils_module.attr("get_matches"); };
        const py::list tokens = as_list(
            get_matches()(number_pattern, py::str(descriptions[static_cast<std::size_t>(i)])));
        int qualifying = 0;
        // A description with fewer numbers gets NaN: a 0.0 left standing would pass for a real
        // energy and, say, keep that structure in an energy window while real ones go.
        double value = std::numeric_limits<double>::quiet_NaN();
        for (const auto& token : tokens) {
            // Plain unsigned integers (counters, step numbers) are not values.
            if (!as_list(get_matches()(unsigned_integer_pattern, token)).empty()) continue;
            if (qualifying == wanted - 1) {
                value = boost::lexical_cast<double>(token.cast<std::string>());
                break;
            }
            ++qualifying;
        }
        require_unchanged(order, order_revision, "float_from_descr");
        key_values(name).at(static_cast<std::size_t>(i)) = value;
        note_change();
    }
}

py::object Confpool::upper_cutoff(const py::str& keyname, const py::float_& cutoff, bool inplace) {
    const std::string name = keyname.cast<std::string>();
    const double limit = cutoff.cast<double>();
    return removal_result(*this, inplace,
                          [&](Confpool& pool) { return cutoff_removal(pool, name, limit, true); });
}

py::object Confpool::lower_cutoff(const py::str& keyname, const py::float_& cutoff, bool inplace) {
    const std::string name = keyname.cast<std::string>();
    const double limit = cutoff.cast<double>();
    return removal_result(*this, inplace,
                          [&](Confpool& pool) { return cutoff_removal(pool, name, limit, false); });
}

py::object Confpool::filter(const py::function& filter_function, bool inplace) {
    return removal_result(*this, inplace, [&](Confpool& pool) {
        const py::object owner = pool.self_object();
        return remove_from_the_end(pool, "filter", [&](int i) {
            return !filter_function(pool.hand_out(i, owner)).cast<bool>();
        });
    });
}

py::int_ Confpool::count(const py::function& accept_function) const {
    const py::object owner = self_object();
    const int expected = size();
    int accepted = 0;
    for (int i = expected - 1; i >= 0; --i) {
        const std::uint64_t order = order_revision;
        if (accept_function(hand_out(i, owner)).cast<bool>()) ++accepted;
        check_size_kept(*this, expected);
        require_unchanged(order, order_revision, "count");
    }
    return py::int_(accepted);
}

py::object Confpool::sort(const py::str& keyname, bool ascending, bool inplace) {
    if (!inplace) {
        OwnedPool copy = own_copy(*this);
        copy.object.cast<Confpool&>().sort(keyname, ascending, true);
        return copy.object;
    }
    const std::vector<double>& values = key_values(keyname.cast<std::string>());
    std::vector<std::size_t> order(values.size());
    std::iota(order.begin(), order.end(), 0);
    // NaN compares false both ways, which is no ordering at all and lets the sort run out of
    // its range; NaN values are therefore ranked after every number.
    const auto before = [&](std::size_t a, std::size_t b) {
        const double x = values[a], y = values[b];
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return ascending ? x < y : x > y;
    };
    // Stable, so that equal values keep their current order and sorting twice changes nothing.
    std::stable_sort(order.begin(), order.end(), before);
    // The permutation moves a structure unless it is still the identity.
    if (!std::is_sorted(order.begin(), order.end())) note_reorder();
    apply_permutation(descriptions, order);
    apply_permutation(coords, order);
    for (auto& [name, key_vector] : keys) apply_permutation(key_vector, order);
    return py::none();
}

py::dict Confpool::as_table() const {
    py::dict table;
    for (const auto& [name, values] : keys) table[py::str(name)] = py::cast(values);
    return table;
}

py::list Confpool::descr_get() const {
    py::list texts;
    for (const auto& text : descriptions) texts.append(py::str(text));
    return texts;
}

void Confpool::descr_set(const py::function& value) {
    const py::object owner = self_object();
    for (int i = 0; i < size(); ++i) {
        const std::uint64_t order = order_revision;
        std::string text = value(hand_out(i, owner)).cast<std::string>();
        require_unchanged(order, order_revision, "descr");
        descriptions.at(static_cast<std::size_t>(i)) = std::move(text);
        note_change();
    }
}

}  // namespace molvex
