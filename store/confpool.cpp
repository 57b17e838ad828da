// Construction, copies and the size rule that keeps the per-structure containers in step.
#include "store/confpool.hpp"

#include "store/errors.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace molvex {

namespace {

// Fills the braces of each module pattern, so "{}.pyutils.utils" becomes molvex.pyutils.utils.
constexpr const char* package_name = "molvex";

// fmt::runtime is needed because the pattern is not a compile-time string; a failed import raises
// a Python error out of the constructor that asked for it.
py::object import_support_module(const char* pattern) {
    return py::module_::import(fmt::format(fmt::runtime(pattern), package_name).c_str());
}

// Stable compaction; keep needs one entry per item. With items {a, b, c} and keep {true, false,
// true}, a stays, c moves to slot 1, and the erase cuts the tail, leaving {a, c}.
template <class Container>
void erase_unmarked(Container& items, const std::vector<bool>& keep) {
    std::size_t next = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (keep[i]) {
            if (next != i) items[next] = std::move(items[i]);
            ++next;
        }
    }
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(next), items.end());
}

}  // namespace

Confpool::Confpool()
    : molgraph(py::none()),
      moltopology_module(import_support_module("{}.pyutils.moltopology")),
      utils_module(import_support_module("{}.pyutils.utils")) {}

// The copy shares the same graph and module objects but takes no proxy records and no change
// counters, so it starts at revision 0 with records renumbered for its own structures.
Confpool::Confpool(const Confpool& other)
    : atom_symbols(other.atom_symbols),
      coords(other.coords),
      descriptions(other.descriptions),
      keys(other.keys),
      isomorphisms(other.isomorphisms),
      simple_reorder(other.simple_reorder),
      natoms(other.natoms),
      molgraph(other.molgraph),
      charges(other.charges),
      moltopology_module(other.moltopology_module),
      utils_module(other.utils_module) {
    refresh_proxies();
}

// natoms, molgraph and the modules are copied rather than moved, so the source keeps them; its
// keys are cleared below.
Confpool::Confpool(Confpool&& other) noexcept
    : atom_symbols(std::move(other.atom_symbols)),
      coords(std::move(other.coords)),
      descriptions(std::move(other.descriptions)),
      keys(std::move(other.keys)),
      proxies(std::move(other.proxies)),
      isomorphisms(std::move(other.isomorphisms)),
      simple_reorder(std::move(other.simple_reorder)),
      natoms(other.natoms),
      molgraph(other.molgraph),
      charges(std::move(other.charges)),
      moltopology_module(other.moltopology_module),
      utils_module(other.utils_module) {
    other.keys.clear();
    refresh_proxies();
}

// Descriptions must match coords exactly; a key may be shorter and is padded with 0.0, but never
// longer. With 3 structures, a key {1.5} becomes {1.5, 0.0, 0.0}.
void Confpool::sync_containers() {
    const std::size_t n = coords.size();
    if (descriptions.size() != n)
        throw_runtime("Mismatch of container sizes (coord and descr): {} vs. {}", n,
                      descriptions.size());
    for (auto& [name, values] : keys) {
        if (values.size() > n)
            throw_runtime("Mismatch of container sizes (key container > coord): {} < {}", n,
                          values.size());
        values.resize(n, 0.0);
    }
    if (proxies.size() != n) refresh_proxies();
}

void Confpool::refresh_proxies() {
    proxies.resize(coords.size());
    for (std::size_t i = 0; i < proxies.size(); ++i) proxies[i].idx = static_cast<int>(i);
}

// The index must lie in [0, size()). With 3 structures, removing index 2 only bumps revision;
// removing index 0 also bumps order_revision, since two structures shift down.
void Confpool::remove_structure(int index) {
    // Removing the last structure moves no other one.
    if (index + 1 < size())
        note_reorder();
    else
        note_change();
    coords.erase(coords.begin() + index);
    descriptions.erase(descriptions.begin() + index);
    for (auto& [name, values] : keys) values.erase(values.begin() + index);
}

void Confpool::remove_by_mask(const std::vector<bool>& keep) {
    // Every size is checked before anything is erased, so a mismatch changes nothing, even when
    // the size rule was already broken.
    constexpr const char* mismatch = "Vectors must have the same size.";
    if (keep.size() != coords.size() || keep.size() != descriptions.size()) throw_runtime(mismatch);
    for (const auto& [name, values] : keys)
        if (keep.size() != values.size()) throw_runtime(mismatch);
    // A reorder is only noted when a kept structure follows a removed one: {true, false, true} is
    // one, {true, true, false} is only a change, and all-true is neither.
    const auto first_removed = std::find(keep.begin(), keep.end(), false);
    if (std::find(first_removed, keep.end(), true) != keep.end())
        note_reorder();
    else if (first_removed != keep.end())
        note_change();
    erase_unmarked(coords, keep);
    erase_unmarked(descriptions, keep);
    for (auto& [name, values] : keys) erase_unmarked(values, keep);
    sync_containers();
}

void Confpool::require_unchanged(std::uint64_t seen, std::uint64_t now, const char* operation) {
    if (now != seen) throw_runtime("The ensemble changed during the call to {}", operation);
}

py::object Confpool::self_object() const {
    // Every ensemble Python can reach is owned by exactly one Python object, which
    // the binding layer keeps registered under the ensemble's address.
    const auto* type = py::detail::get_type_info(typeid(Confpool));
    const py::handle owner =
        py::detail::find_registered_python_instance(const_cast<Confpool*>(this), type);
    // An ensemble that no Python object owns, such as a local copy, ends here.
    if (!owner) throw_runtime("Ensemble is not owned by a Python object");
    return py::reinterpret_steal<py::object>(owner);  // the lookup returns a new reference
}

py::object Confpool::own(std::unique_ptr<Confpool> ensemble) {
    return py::cast(std::move(ensemble));
}

OwnedPool Confpool::own_copy(const Confpool& source) {
    return OwnedPool{own(std::make_unique<Confpool>(source))};
}

MolProxy Confpool::hand_out(int index) const { return hand_out(index, self_object()); }

// Copies the stored record and points it at the owner, which the proxy then keeps alive; at()
// throws std::out_of_range for any index outside the records, negatives included.
MolProxy Confpool::hand_out(int index, const py::object& owner) const {
    MolProxy proxy = proxies.at(static_cast<std::size_t>(index));
    proxy.pool = owner;
    return proxy;
}

std::string Confpool::__repr__() const {
    return fmt::format("Confpool with {} structures and {} atoms", coords.size(), natoms);
}

}  // namespace molvex
