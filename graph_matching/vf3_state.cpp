// The VF3 search state: candidate generation, the feasibility tests with class-wise look-ahead,
// and the incremental, exactly undone upkeep of the target's in- and out-sets.
#include "graph_matching/vf3_state.hpp"

#include <algorithm>

namespace vflib {

VF3SubState::VF3SubState(const AttributedGraph& pattern, const AttributedGraph& target,
                         const std::vector<uint32_t>& pattern_classes,
                         const std::vector<uint32_t>& target_classes, uint32_t num_classes,
                         const std::vector<uint32_t>& match_order, bool induced)
    : shared(std::make_shared<VF3SearchContext>()) {
    VF3SearchContext& c = *shared;
    c.pattern = &pattern;
    c.target = &target;
    c.match_order = match_order.data();
    c.pattern_classes = pattern_classes.data();
    c.target_classes = target_classes.data();
    c.num_pattern_nodes = pattern.num_nodes;
    c.num_target_nodes = target.num_nodes;
    c.num_classes = num_classes;
    c.induced = induced;

    const size_t np = pattern.num_nodes;
    const size_t nt = target.num_nodes;
    const size_t nc = num_classes;
    c.pattern_to_target.assign(np, NULL_NODE);
    c.target_to_pattern.assign(nt, NULL_NODE);
    c.parent_direction.assign(np, 0);
    c.order_parent.assign(np, NULL_NODE);
    for (auto* counts : {&c.level_in_count, &c.level_both_count, &c.level_out_count}) {
        counts->assign(np + 1, 0);
    }
    for (auto* table : {&c.level_both_by_class, &c.level_in_by_class, &c.level_out_by_class}) {
        table->assign((np + 1) * nc, 0);
    }
    for (auto* table : {&c.ahead_out_by_class, &c.ahead_in_by_class, &c.ahead_new_by_class}) {
        table->assign(np * nc, 0);
    }
    for (auto* counts : {&c.ahead_in_count, &c.ahead_out_count, &c.ahead_new_count}) {
        counts->assign(np, 0);
    }
    for (auto* row : {&c.target_both_by_class, &c.target_in_by_class, &c.target_out_by_class,
                      &c.scratch_out_by_class, &c.scratch_in_by_class, &c.scratch_new_by_class}) {
        row->assign(nc, 0);
    }
    c.target_in_level.assign(nt, 0);
    c.target_out_level.assign(nt, 0);
    c.descendants.reserve(np);
    build_pattern_tables();
}

// A child starts at its parent's depth and records it as parent_depth, so backtrack can tell
// whether this state has added a pair; the target counts are copied so the child can raise its own
// without touching the parent's, and last_pattern_node starts empty until add_pair sets it.
VF3SubState::VF3SubState(const VF3SubState& other)
    : State(other),
      shared(other.shared),
      depth(other.depth),
      parent_depth(other.depth),
      last_pattern_node(NULL_NODE),
      target_in_count(other.target_in_count),
      target_both_count(other.target_both_count),
      target_out_count(other.target_out_count),
      candidate_cursor(other.candidate_cursor) {}

// While other states still use the arrays, they must again hold the source state's mapping.
VF3SubState::~VF3SubState() {
    // With other states still sharing the arrays, this state's pair must be undone so they see
    // their own mapping again; when this is the last user the arrays are freed with it, so no undo
    // is needed.
    if (shared.use_count() > 1) {
        backtrack();
    }
}

// Walks the matching order once, recording per depth the pattern's set sizes, the look-ahead
// needs of the node mapped there, and the earlier node through which each node is first reached.
void VF3SubState::build_pattern_tables() {
    // Rows are laid out flat: row k of a by-class table starts at k * nc, so with nc = 3 row 2
    // occupies entries 6 to 8.
    VF3SearchContext& c = *shared;
    const AttributedGraph& g = *c.pattern;
    const uint32_t np = c.num_pattern_nodes;
    const size_t nc = c.num_classes;
    std::vector<bool> ordered(np, false);
    std::vector<bool> in_set(np, false);
    std::vector<bool> out_set(np, false);

    // At step k the ahead counts are taken before u's neighbours are entered, so they describe the
    // sets as they stand just before depth k is mapped; is_feasible_pair reads row k against the
    // target sets in the same moment.
    for (uint32_t k = 0; k < np; ++k) {
        const uint32_t u = c.match_order[k];
        ordered[u] = true;

        uint32_t* ahead_in = c.ahead_in_by_class.data() + k * nc;
        uint32_t* ahead_out = c.ahead_out_by_class.data() + k * nc;
        uint32_t* ahead_new = c.ahead_new_by_class.data() + k * nc;
        // A neighbour linked both ways is seen once per list, so it is counted twice; the target
        // side in is_feasible_pair also walks both lists, so the two counts stay comparable.
        for (const auto* neighbours : {&g.in_neighbours[u], &g.out_neighbours[u]}) {
            for (const uint32_t v : *neighbours) {
                if (ordered[v]) {
                    continue;
                }
                const uint32_t cv = c.pattern_classes[v];
                if (in_set[v]) {
                    ++c.ahead_in_count[k];
                    ++ahead_in[cv];
                }
                if (out_set[v]) {
                    ++c.ahead_out_count[k];
                    ++ahead_out[cv];
                }
                // A neighbour in both sets adds to both in and out counts but never to new.
                if (!in_set[v] && !out_set[v]) {
                    ++c.ahead_new_count[k];
                    ++ahead_new[cv];
                }
            }
        }

        // Each level row starts as a copy of the previous row, because the sets only grow along
        // the order; row k + 1 then describes the pattern after the first k + 1 nodes are mapped.
        c.level_in_count[k + 1] = c.level_in_count[k];
        c.level_both_count[k + 1] = c.level_both_count[k];
        c.level_out_count[k + 1] = c.level_out_count[k];
        for (auto* table : {&c.level_both_by_class, &c.level_in_by_class, &c.level_out_by_class}) {
            std::copy_n(table->data() + k * nc, nc, table->data() + (k + 1) * nc);
        }
        uint32_t* level_in = c.level_in_by_class.data() + (k + 1) * nc;
        uint32_t* level_out = c.level_out_by_class.data() + (k + 1) * nc;
        uint32_t* level_both = c.level_both_by_class.data() + (k + 1) * nc;
        // Enters v into the in-set (direction 1) or the out-set (direction 2) unless it is there;
        // an unordered node entering through u for the first time gets u as its order parent.
        const auto enter = [&](uint32_t v, uint8_t direction) {
            // Example: if v is both an in- and an out-neighbour of u, enter(v, 1) adds v to the
            // in-set and makes u its order parent with direction 1; enter(v, 2) then adds v to the
            // out-set, finds it already in the in-set and raises the both count, leaving the
            // parent unchanged.
            const bool out = direction == 2;
            std::vector<bool>& own = out ? out_set : in_set;
            if (own[v]) {
                return;
            }
            own[v] = true;
            const uint32_t cv = c.pattern_classes[v];
            ++(out ? c.level_out_count : c.level_in_count)[k + 1];
            ++(out ? level_out : level_in)[cv];
            if ((out ? in_set : out_set)[v]) {
                ++c.level_both_count[k + 1];
                ++level_both[cv];
            }
            // Since u is ordered at step k and v is not, an order parent always comes earlier in
            // the order, so it is already mapped when next_pair reaches v.
            if (!ordered[v] && c.order_parent[v] == NULL_NODE) {
                c.order_parent[v] = u;
                c.parent_direction[v] = direction;
            }
        };

        // u itself is ordered, so it gets no order parent here.
        enter(u, 1);
        enter(u, 2);
        // In-neighbourship is looked at first, so it wins when a node is reached both ways.
        for (const uint32_t v : g.in_neighbours[u]) {
            enter(v, 1);
        }
        for (const uint32_t v : g.out_neighbours[u]) {
            enter(v, 2);
        }
    }
}

bool VF3SubState::next_pair(uint32_t /*prev_pattern_node*/, uint32_t prev_target_node,
                            uint32_t& pattern_node, uint32_t& target_node) {
    const VF3SearchContext& c = *shared;
    // The pattern node is fixed by depth, so prev_pattern_node is not needed; only the target side
    // varies between calls.
    const uint32_t p = c.match_order[depth];
    const uint32_t cls = c.pattern_classes[p];
    const auto is_candidate = [&](uint32_t t) {
        return c.target_to_pattern[t] == NULL_NODE && c.target_classes[t] == cls;
    };

    const uint32_t q = c.order_parent[p];
    // A node with no order parent (the first one, or the first of a part of the pattern not linked
    // to earlier nodes) tries every target node, resuming one past the previous target id, so
    // candidates come in ascending id order.
    if (q == NULL_NODE) {
        for (uint32_t t = prev_target_node == NULL_NODE ? 0 : prev_target_node + 1;
             t < c.num_target_nodes; ++t) {
            if (is_candidate(t)) {
                pattern_node = p;
                target_node = t;
                return true;
            }
        }
        return false;
    }

    // Candidates come from the neighbours of the order parent's image, on the side p was reached
    // from.
    const std::vector<uint32_t>* list = nullptr;
    // The direction names which list of the image holds the candidates: with direction 1 p was an
    // in-neighbour of q, so only in-neighbours of q's image can be its image.
    if (c.parent_direction[p] == 1) {
        list = &c.target->in_neighbours[c.pattern_to_target[q]];
    } else if (c.parent_direction[p] == 2) {
        list = &c.target->out_neighbours[c.pattern_to_target[q]];
    } else {
        return false;
    }
    // The cursor is the index within the list, kept per state; it is valid only when
    // prev_target_node is the pair this state returned last, since the call resumes at the next
    // index instead of searching for that node.
    candidate_cursor = prev_target_node == NULL_NODE ? 0 : candidate_cursor + 1;
    for (; candidate_cursor < static_cast<int64_t>(list->size()); ++candidate_cursor) {
        const uint32_t t = (*list)[static_cast<size_t>(candidate_cursor)];
        if (is_candidate(t)) {
            pattern_node = p;
            target_node = t;
            return true;
        }
    }
    return false;
}

bool VF3SubState::is_feasible_pair(uint32_t p, uint32_t t) {
    VF3SearchContext& c = *shared;
    const AttributedGraph& pg = *c.pattern;
    const AttributedGraph& tg = *c.target;
    // Labels must be equal and the target degrees at least the pattern's before any edge is
    // examined; these checks apply in both matching modes.
    if (pg.node_attrs[p] != tg.node_attrs[t]) {
        return false;
    }
    if (tg.in_degree(t) < pg.in_degree(p) || tg.out_degree(t) < pg.out_degree(p)) {
        return false;
    }

    // Every pattern edge between p and a mapped node must exist between the images.
    for (const uint32_t m : pg.out_neighbours[p]) {
        const uint32_t image = c.pattern_to_target[m];
        if (image != NULL_NODE && !tg.has_edge(t, image)) {
            return false;
        }
    }
    for (const uint32_t m : pg.in_neighbours[p]) {
        const uint32_t image = c.pattern_to_target[m];
        if (image != NULL_NODE && !tg.has_edge(image, t)) {
            return false;
        }
    }
    // Without induced matching an extra target edge is allowed and the look-ahead does not apply.
    if (!c.induced) {
        return true;
    }

    // The scratch rows are shared by all states and hold values from the last call, so they are
    // cleared for the first nc entries each time.
    const size_t nc = c.num_classes;
    std::fill_n(c.scratch_in_by_class.begin(), nc, 0);
    std::fill_n(c.scratch_out_by_class.begin(), nc, 0);
    std::fill_n(c.scratch_new_by_class.begin(), nc, 0);
    uint32_t in_count = 0;
    uint32_t out_count = 0;
    uint32_t new_count = 0;
    // Each unmapped target neighbour is sorted by the current sets, before t itself is added,
    // matching the moment at which the pattern's ahead row for this depth was taken.
    const auto count_unmapped = [&](uint32_t v) {
        const uint32_t cv = c.target_classes[v];
        const bool in = c.target_in_level[v] != 0;
        const bool out = c.target_out_level[v] != 0;
        if (in) {
            ++in_count;
            ++c.scratch_in_by_class[cv];
        }
        if (out) {
            ++out_count;
            ++c.scratch_out_by_class[cv];
        }
        if (!in && !out) {
            ++new_count;
            ++c.scratch_new_by_class[cv];
        }
    };
    // And every target edge between t and a mapped node must exist between the preimages.
    for (const uint32_t v : tg.out_neighbours[t]) {
        const uint32_t m = c.target_to_pattern[v];
        if (m == NULL_NODE) {
            count_unmapped(v);
        } else if (!pg.has_edge(p, m)) {
            return false;
        }
    }
    for (const uint32_t v : tg.in_neighbours[t]) {
        const uint32_t m = c.target_to_pattern[v];
        if (m == NULL_NODE) {
            count_unmapped(v);
        } else if (!pg.has_edge(m, p)) {
            return false;
        }
    }

    // Depth d is also the order position of p, so row d of the ahead tables describes p's unmapped
    // neighbours.
    const uint32_t d = depth;
    const uint32_t* ahead_in = c.ahead_in_by_class.data() + d * nc;
    const uint32_t* ahead_out = c.ahead_out_by_class.data() + d * nc;
    const uint32_t* ahead_new = c.ahead_new_by_class.data() + d * nc;
    // The totals are compared first, so a pair that fails on them is rejected without the
    // class-wise loops.
    if (c.ahead_in_count[d] > in_count || c.ahead_out_count[d] > out_count) {
        return false;
    }
    for (size_t k = 0; k < nc; ++k) {
        if (ahead_in[k] > c.scratch_in_by_class[k] || ahead_out[k] > c.scratch_out_by_class[k]) {
            return false;
        }
    }
    if (c.ahead_new_count[d] > new_count) {
        return false;
    }
    for (size_t k = 0; k < nc; ++k) {
        if (ahead_new[k] > c.scratch_new_by_class[k]) {
            return false;
        }
    }
    return true;
}

void VF3SubState::enter_target_set(TargetSet set, uint32_t node, uint32_t level) {
    VF3SearchContext& c = *shared;
    // A node already in the set keeps its earlier level, so only the first pair that reaches it
    // can remove it later.
    const bool out = set == TargetSet::Out;
    std::vector<uint32_t>& own_level = out ? c.target_out_level : c.target_in_level;
    if (own_level[node] != 0) {
        return;
    }
    const uint32_t cls = c.target_classes[node];
    own_level[node] = level;
    ++(out ? target_out_count : target_in_count);
    ++(out ? c.target_out_by_class : c.target_in_by_class)[cls];
    // The both count rises only on the second of the two entries, so a node in both sets is
    // counted once.
    if ((out ? c.target_in_level : c.target_out_level)[node] != 0) {
        ++target_both_count;
        ++c.target_both_by_class[cls];
    }
}

// Only nodes that entered at the undone level leave, which makes the undo exact.
void VF3SubState::leave_target_set(TargetSet set, uint32_t node, uint32_t level) {
    VF3SearchContext& c = *shared;
    const bool out = set == TargetSet::Out;
    std::vector<uint32_t>& own_level = out ? c.target_out_level : c.target_in_level;
    // A level mismatch means the node entered at an earlier depth and must stay; the per-state
    // totals are not lowered here, as backtrack's comment explains.
    if (own_level[node] != level) {
        return;
    }
    const uint32_t cls = c.target_classes[node];
    own_level[node] = 0;
    --(out ? c.target_out_by_class : c.target_in_by_class)[cls];
    // When t leaves both sets at the same level, In is left first, so the both row is lowered
    // then, while the out level is still set; leaving Out next finds the in level already 0 and
    // does not lower it again.
    if ((out ? c.target_in_level : c.target_out_level)[node] != 0) {
        --c.target_both_by_class[cls];
    }
}

void VF3SubState::add_pair(uint32_t p, uint32_t t) {
    VF3SearchContext& c = *shared;
    // The level is the new depth, at least 1, so 0 can keep meaning "outside the set".
    const uint32_t level = ++depth;
    last_pattern_node = p;
    enter_target_set(TargetSet::In, t, level);
    enter_target_set(TargetSet::Out, t, level);
    c.pattern_to_target[p] = t;
    c.target_to_pattern[t] = p;
    for (const uint32_t v : c.target->in_neighbours[t]) {
        enter_target_set(TargetSet::In, v, level);
    }
    for (const uint32_t v : c.target->out_neighbours[t]) {
        enter_target_set(TargetSet::Out, v, level);
    }
}

// The per-state counts are not lowered: they belong to this state, which is about to be discarded.
void VF3SubState::backtrack() {
    // parent_depth >= depth means this state has added no pair, or has already undone it, so a
    // repeated call, such as the destructor's after an explicit backtrack, changes nothing.
    if (parent_depth >= depth) {
        return;
    }
    VF3SearchContext& c = *shared;
    const uint32_t p = last_pattern_node;
    // The target node is read from the mapping before the mapping entries are cleared at the end.
    const uint32_t t = c.pattern_to_target[p];
    const uint32_t level = depth;
    leave_target_set(TargetSet::In, t, level);
    leave_target_set(TargetSet::Out, t, level);
    for (const uint32_t v : c.target->in_neighbours[t]) {
        leave_target_set(TargetSet::In, v, level);
    }
    for (const uint32_t v : c.target->out_neighbours[t]) {
        leave_target_set(TargetSet::Out, v, level);
    }
    c.pattern_to_target[p] = NULL_NODE;
    c.target_to_pattern[t] = NULL_NODE;
    depth = parent_depth;
    last_pattern_node = NULL_NODE;
}

// The pattern's set sizes at depth d must fit within the target's current sets, first as totals,
// then class by class; if any is larger, no completion of this mapping can embed the remaining
// nodes.
bool VF3SubState::is_dead() const {
    const VF3SearchContext& c = *shared;
    const uint32_t d = depth;
    if (c.level_both_count[d] > target_both_count || c.level_out_count[d] > target_out_count ||
        c.level_in_count[d] > target_in_count) {
        return true;
    }
    const size_t nc = c.num_classes;
    const uint32_t* level_both = c.level_both_by_class.data() + d * nc;
    const uint32_t* level_out = c.level_out_by_class.data() + d * nc;
    const uint32_t* level_in = c.level_in_by_class.data() + d * nc;
    for (size_t k = 0; k < nc; ++k) {
        if (level_both[k] > c.target_both_by_class[k] || level_out[k] > c.target_out_by_class[k] ||
            level_in[k] > c.target_in_by_class[k]) {
            return true;
        }
    }
    return false;
}

}  // namespace vflib
