// Docstrings of the Python classes, kept together so that the registrations stay short.
#pragma once

namespace molvex::docs {

// Class docstring given to py::class_ for Confpool. The text starts right after the raw-string
// opener, so this docstring has no leading blank line. Its example shows Confpool() taking no
// arguments, matching py::init<>().
inline constexpr const char* confpool_class =
    R"doc(The core class of Molvex library responsible for storing and manipulating conformer ensembles.

.. code-block:: python

    from molvex import Confpool
    p = Confpool()  # Empty ensemble, ready to use
)doc";

// Doc of include_from_file, whose only keyword is filename. The raw literal begins with a line
// break, so the docstring opens with an empty line, which inspect.cleandoc removes. It states that
// appended conformers must match the stored atoms and that the read count is returned.
inline constexpr const char* include_from_file = R"doc(
Load all conformers of a multi-structure XYZ file into the ensemble.

The conformers are appended after the ones already stored; they must have the same
atoms, in the same order, as the ensemble. Returns the number of conformers read
from ``filename``.

.. code-block:: python

    p = Confpool()
    n = p.include_from_file("structures.xyz")
    print(n)  # 701
)doc";

// Doc of save_xyz, bound with the single keyword filename. It refuses line breaks in descriptions
// and symbols, since an XYZ file gives each description one line of its own. It also promises the
// file is replaced only when complete.
inline constexpr const char* save_xyz = R"doc(
Save all conformers with their descriptions to the XYZ file ``filename``, in the order
of the ensemble. The file is replaced only once it is complete; a description or element
symbol holding a line break is refused.

.. code-block:: python

    p.save_xyz("my_conformers.xyz")
)doc";

// A plain literal, not a raw string, used for the read-only size property. It tells users that
// size and len(p) give the same count.
inline constexpr const char* size =
    "Read-only. Get the number of stored conformers as integer. Equivalent to ``len(p)``";

// Doc of the read-only natoms property; the two adjacent literals are joined at compile time into
// one line.
inline constexpr const char* natoms =
    "Read-only. Get the number of atoms in a single stored conformer (all conformers have the "
    "same number of atoms).";

// Doc of include_from_xyz with its two required keywords. The example traces a first include into
// an empty Confpool: a 2 x 3 array sets natoms to 2, and the symbols stay empty until atom_symbols
// is assigned.
inline constexpr const char* include_from_xyz = R"doc(
Add one conformer with the coordinates ``xyz_nparray`` (a numpy array of shape
``(natoms, 3)``) and the description ``description``.

An empty ensemble takes its atom count from the array and gets empty element symbols,
which can be set afterwards through ``atom_symbols``.

.. code-block:: python

    import numpy as np
    p = Confpool()
    p.include_from_xyz(np.array([[0.0, 0.0, 0.0], [1.1, 0.0, 0.0]]), "Two atoms")
    # The object is initialized with 2 atoms and empty element symbols.
    p.atom_symbols = ['H', 'C']
)doc";

// Doc of include_subset(other, indices). Its examples pass both a list and a range as indices, and
// it states that a key absent on either side reads 0.0.
inline constexpr const char* include_subset = R"doc(
Append the conformers of another ``Confpool`` chosen by ``indices`` (counted from 0).
Both ensembles must hold the same atoms; keys missing on either side read 0.0.

.. code-block:: python

    p.include_subset(p2, [0, 1])           # the first two conformers of p2
    p.include_subset(p2, range(len(p2)))   # all of p2
)doc";

// Doc of clone_subset, bound with one keyword, indices. It calls the copy shallow and keeps the
// listed order, so clone_subset([2, 0]) would put old conformer 2 first.
inline constexpr const char* clone_subset = R"doc(
Construct a (shallow) copy of Confpool that contains only conformations with given indices in required order.

.. code-block:: python

    q = p.clone_subset([0, 1])  # p itself is unaffected
)doc";

// Doc of float_from_descr(keyname, float_index), where the index counts from 1 and skips unsigned
// integers. By that rule, for the description 'Step 3 E=-1.5 G=2.0' index 1 gives -1.5, index 2
// gives 2.0 and index 3 gives NaN. It also warns how NaN behaves in the cutoffs and in sort.
inline constexpr const char* float_from_descr = R"doc(
Create the key ``keyname`` whose value for each conformer is the ``float_index``-th
floating-point number (counted from 1) of its description. Plain integers without a sign
or a decimal point are not counted. A conformer whose description holds fewer such numbers
gets NaN, so a missing value never passes for a real one: ``upper_cutoff`` and
``lower_cutoff`` never remove a NaN (and remove nothing when the first conformer holds NaN,
so sort by the key first) and ``sort`` puts NaN last.

.. code-block:: python

    # description 'Energy=-1.23'
    p.float_from_descr("Energy", 1)
    p["Energy"]  # [-1.23]
)doc";

// Doc of filter(filter_function, inplace=True). The return type depends on inplace: an int in
// place, or otherwise a dict with 'Object' and 'DelCount'. Its numbers agree with the count
// example below: removing 85 of 701 leaves 616.
inline constexpr const char* filter = R"doc(
Remove the conformers for which ``filter_function`` (called with a ``MolProxy``) returns
False. With ``inplace=True`` the ensemble changes and the number of removed conformers is
returned; otherwise the ensemble is left alone and a dict with the filtered copy under
'Object' and the count under 'DelCount' is returned.

.. code-block:: python

    result = p.filter(lambda m: m["Energy"] <= -46.55, inplace=False)
    print(result["DelCount"])  # 85 of 701
    p.filter(lambda m: m["Energy"] <= -46.55)  # 85, now in place
)doc";

// Doc of count(accept_function). Unlike filter it has no inplace keyword and only reports how many
// conformers are accepted.
inline constexpr const char* count = R"doc(
Count the conformers for which ``accept_function`` (called with a ``MolProxy``) returns True.

.. code-block:: python

    p.count(lambda m: m["Energy"] <= -46.55)  # 616 of 701
)doc";

// Doc of upper_cutoff(keyname, cutoff, inplace=True). The bound is relative to the key's minimum,
// so with a minimum of -46.60 and cutoff 0.02 every conformer above -46.58 goes.
inline constexpr const char* upper_cutoff = R"doc(
Remove the conformers whose value of ``keyname`` exceeds the key's minimum by more than
``cutoff`` (a float > 0). In place the number removed is returned; with ``inplace=False``
a dict with the new ``Confpool`` under 'Object' and that number under 'DelCount'.

.. code-block:: python

    p.upper_cutoff("Energy", 0.02)  # 31
)doc";

// Doc of lower_cutoff, the mirror of upper_cutoff measured from the maximum. With a maximum of
// 10.0 and cutoff 0.02, the conformers below 9.98 are removed.
inline constexpr const char* lower_cutoff = R"doc(
Remove the conformers whose value of ``keyname`` lies below the key's maximum by more than
``cutoff`` (a float > 0), keeping the high end of the key. Results as for ``upper_cutoff``.

.. code-block:: python

    p.lower_cutoff("Energy", 0.02)  # 26
)doc";

// Doc of sort(keyname, ascending=True, inplace=True), which promises a stable order for ties. The
// example also assigns a key from a callable through item assignment before sorting on it.
inline constexpr const char* sort = R"doc(
Sort the conformers by the values of the key ``keyname``, ascending unless ``ascending`` is
False. In place, or with ``inplace=False`` a sorted new ``Confpool`` is returned. Conformers
with equal values keep their order.

.. code-block:: python

    p.sort("Energy")
    p["Length"] = lambda m: m.l(1, 2)
    p.sort("Length", ascending=False)
)doc";

// Doc of as_table, bound without arguments. The dict of equal-length lists it describes is a shape
// pandas.DataFrame accepts, giving one row per conformer and one column per key.
inline constexpr const char* as_table = R"doc(
Return a dict that maps each key of the ensemble to the list of its values, one per conformer.

.. code-block:: python

    import pandas as pd
    p["Length"] = lambda m: m.l(1, 2)
    df = pd.DataFrame(p.as_table())
)doc";

// Doc of Confpool.make_centered(inplace=True). In the worked example, atoms at x = 0 and 1 have
// mean 0.5, which is subtracted to give -0.5 and 0.5.
inline constexpr const char* make_centered = R"doc(
Centre every conformer by subtracting its centroid (the mean of each coordinate over all
atoms, unweighted). In place, or with ``inplace=False`` a centred new ``Confpool`` is
returned and this one is left unchanged.

.. code-block:: python

    # atoms at (0, 0, 0) and (1, 0, 0)
    p.make_centered()
    p[0].xyz  # [[-0.5, 0, 0], [0.5, 0, 0]]
)doc";

// Doc of align_all_with(ref, mirror_match=True, allow_reorder=True, inplace=True). In its
// single-atom example, conformer 0 moves onto (1, 2, 3), and generate_isomorphisms(trivial=True)
// stands in for a graph.
inline constexpr const char* align_all_with = R"doc(
Superpose every conformer onto the reference conformer ``ref`` (a ``MolProxy``; only its
index is used) so that the RMSD to it is minimal, taking the molecule's symmetry into
account. Usable only after ``generate_connectivity`` and ``generate_isomorphisms``.

- ``mirror_match``: True leaves the Kabsch rotation unconstrained, so mirror images match
  with zero RMSD; False constrains it to a positive determinant (a proper rotation).
- ``allow_reorder``: True also permutes the coordinates after the alignment, so that the
  closest topologically equivalent atoms get the same indices as in ``ref``; False uses the
  equivalence for the alignment but permutes nothing. Only atoms that were not ignored when
  the topology was built are reordered.
- ``inplace``: False returns an aligned new ``Confpool`` and leaves this one unchanged.

.. code-block:: python

    # two single-atom conformers at (0, 0, 0) and (1, 2, 3)
    p.generate_isomorphisms(trivial=True)
    p.align_all_with(p[1])
    p[0].xyz  # [[1.0, 2.0, 3.0]]
)doc";

// Doc of the Confpool descr property, whose getter and setter use different types: a list comes
// out, but a callable goes in. The example writes by mapping each MolProxy to a new string.
inline constexpr const char* confpool_descr = R"doc(
Read or write all descriptions at once. The getter returns the list of descriptions; the
setter takes a ``Callable[[MolProxy], str]`` and replaces each description by its result.

.. code-block:: python

    p.descr = lambda m: f"New: {m.descr.strip()}"
)doc";

// Doc of the read-write atom_symbols property. Symbols are kept as given, so 'cl' reads back as
// 'cl' while the radius lookup treats it as chlorine.
inline constexpr const char* atom_symbols = R"doc(
Read or write the element symbols of the atoms, kept as given. They are used to look up
covalent radii, in any letter case ('CL', 'cl' and 'Cl' are chlorine), and an atomic number
such as '17' counts as its element. The getter returns a list of str.

.. code-block:: python

    p.atom_symbols = ['H', 'C']
)doc";

// Doc of MolProxy.descr. The example shows that a write through a proxy appears in the ensemble's
// descr list at the same index.
inline constexpr const char* molproxy_descr = R"doc(
Read or write the description of this conformer (a str).

.. code-block:: python

    p[0].descr = "Lowest conformer"
    p.descr[0]  # 'Lowest conformer'
)doc";

// Doc of MolProxy.xyz. The getter returns a new matrix, so editing xyz[1] stores nothing until the
// matrix is assigned back, as the example's last line does.
inline constexpr const char* molproxy_xyz = R"doc(
Read or write the coordinates of this conformer: the getter returns a new numpy matrix of
shape ``(natoms, 3)``, the setter takes a numpy array of that shape.

.. code-block:: python

    xyz = p[0].xyz
    xyz[1] = [0.0, 0.0, 1.5]
    p[0].xyz = xyz
)doc";

// Doc of the molgraph property, which is registered read-only. The property cannot be reassigned,
// but the graph it returns may be edited; that is what read-write access refers to here.
inline constexpr const char* molproxy_molgraph = R"doc(
Read-write access to the molecular graph of the ensemble, a ``networkx.Graph`` whose nodes
carry the attribute ``symbol``. The returned graph can be modified in place; it is used by
``generate_isomorphisms`` and by SDF output, and exists only after ``generate_connectivity``.
This is equivalent to calling ``p.get_connectivity()``.
)doc";

// Doc of the read-only idx property. Indices are the ensemble's own, so in the iterator example
// p[1:] starts at idx 1.
inline constexpr const char* molproxy_idx = R"doc(
Read-only. The index of the conformer this proxy refers to.

.. code-block:: python

    p[0].idx  # 0
)doc";

// Doc of MolProxy.natoms as one plain literal. It gives the ensemble-wide value, because all
// conformers share one atom count.
inline constexpr const char* molproxy_natoms =
    "Read-only. Get the number of atoms in a single stored conformer. Equivalent to ``p.natoms``.";

// Doc of l(indexA, indexB). Atom numbers count from 1 here, unlike the 0-based indices of
// generate_connectivity and extract_atoms.
inline constexpr const char* molproxy_l = R"doc(
The bond length between the atoms ``indexA`` and ``indexB`` (counted from 1) in Angstrom.

.. code-block:: python

    print(f"{p[0].l(1, 2):.3f}")
)doc";

// Doc of v(indexA, indexB, indexC): the angle at the middle atom, with atoms counted from 1 and
// the result in degrees from 0 to 180.
inline constexpr const char* molproxy_v = R"doc(
The valence angle ``indexA``-``indexB``-``indexC`` at ``indexB`` (atoms counted from 1) in
degrees, from 0 to 180.

.. code-block:: python

    p[0].v(1, 2, 3)
)doc";

// Doc of z with four atoms counted from 1. It fixes the sign convention: seen along B to C, a
// clockwise turn is negative, and the result lies within -180 to 180 degrees.
inline constexpr const char* molproxy_z = R"doc(
The dihedral angle ``indexA``-``indexB``-``indexC``-``indexD`` (atoms counted from 1) in
degrees, between -180 and 180. Looking along ``indexB`` -> ``indexC``, a clockwise turn from
the first to the last bond counts negative.

.. code-block:: python

    p[0].z(1, 2, 3, 4)
)doc";

// Doc of rmsd(other, mirror_match=True), which returns a 4-tuple. The example rebuilds the value
// step by step. It reorders this conformer, keeps the simple_reorder atoms of both conformers, and
// rotates the rows. It then adds the translation and averages the squared differences over
// len(p.simple_reorder) atoms.
inline constexpr const char* molproxy_rmsd = R"doc(
The RMSD between this conformer and ``other``, minimised over the automorphisms of the
molecular graph. Usable only after ``generate_connectivity`` and ``generate_isomorphisms``.

Returns a tuple ``(rmsd, rotation, translation, reorder)``: the RMSD (float), the 3 x 3
rotation matrix that overlays this conformer on ``other`` (applied first, to row vectors),
the translation added after the rotation, and the list of atomic indices that has to be
applied to this conformer for the minimal RMSD. ``mirror_match=True`` leaves the Kabsch
rotation unconstrained, so that mirror images get zero RMSD; False constrains it to a
positive determinant.

.. code-block:: python

    rmsd, rotation, translation, reorder = p[i].rmsd(p[j])
    proper_only = p[i].rmsd(p[j], mirror_match=False)[0]

    # The same value, rebuilt from the results:
    i_xyz = p[i].xyz[reorder][p.simple_reorder]
    j_xyz = p[j].xyz[p.simple_reorder]
    diff = i_xyz @ rotation + translation - j_xyz
    assert abs(np.sqrt((diff ** 2).sum() / len(p.simple_reorder)) - rmsd) < 1e-10
)doc";

// Doc of centered(), which only returns the shifted coordinates. make_centered, next, writes the
// same values into the ensemble.
inline constexpr const char* molproxy_centered = R"doc(
The coordinates of this conformer minus their centroid (the mean of each coordinate), as a
new matrix; the coordinates stored in the ensemble stay unchanged.

.. code-block:: python

    # atoms at (0, 0, 0) and (1, 0, 0)
    p[0].centered()  # [[-0.5, 0, 0], [0.5, 0, 0]]
)doc";

// Doc of MolProxy.make_centered, bound with no arguments and no inplace keyword. Its numbers match
// the Confpool version: the mean x of 0.5 turns 0 and 1 into -0.5 and 0.5.
inline constexpr const char* molproxy_make_centered = R"doc(
Centre this conformer inside the ensemble by subtracting its centroid.

.. code-block:: python

    # atoms at (0, 0, 0) and (1, 0, 0)
    p[0].make_centered()
    p[0].xyz  # [[-0.5, 0, 0], [0.5, 0, 0]]
)doc";

// Doc of aligned_with(other, mirror_match=True, allow_reorder=True), the form that returns a copy.
// The example checks that p[0].xyz stays at (0, 0, 0) while the result sits at (1, 2, 3).
inline constexpr const char* molproxy_aligned_with = R"doc(
The coordinates of this conformer superposed onto the reference conformer ``other`` so that
the RMSD is minimal; the stored coordinates are unaffected. ``mirror_match`` and
``allow_reorder`` work as in ``Confpool.align_all_with``: with ``allow_reorder`` only atoms
not ignored when the topology was built are reordered. Usable only after
``generate_connectivity`` and ``generate_isomorphisms``.

.. code-block:: python

    # two single-atom conformers at (0, 0, 0) and (1, 2, 3)
    p.generate_isomorphisms(trivial=True)
    p[0].aligned_with(p[1])  # [[1.0, 2.0, 3.0]]
    p[0].xyz                 # still [[0.0, 0.0, 0.0]]
)doc";

// Doc of align_with, the in-place twin with the same keywords and defaults. After the call,
// p[0].xyz itself reads (1, 2, 3).
inline constexpr const char* molproxy_align_with = R"doc(
Superpose this conformer onto ``other`` in place; options and requirements as for
``aligned_with``.

.. code-block:: python

    # two single-atom conformers at (0, 0, 0) and (1, 2, 3)
    p.generate_isomorphisms(trivial=True)
    p[0].align_with(p[1])
    p[0].xyz  # [[1.0, 2.0, 3.0]]
)doc";

// Class doc of ConfpoolIterator. Its zip example runs two iterators over one ensemble at once,
// pairing idx 0 with 1, 1 with 2, and so on. zip stops at the end of the shorter slice.
inline constexpr const char* iterator_class =
    R"doc(The class responsible for iteration over Confpool objects and their slices.

.. code-block:: python

    for current, following in zip(p, p[1:]):
        print(current.idx, following.idx)
)doc";

// Class doc of ConfpoolSlice. For an ensemble of 3, p[-1::-1] yields idx 2, 1 and 0, because the
// start and step follow Python list slicing.
inline constexpr const char* slice_class = R"doc(The class responsible for slicing Confpool objects

.. code-block:: python

    for m in p[-1::-1]:  # all conformers, last first
        print(m.idx)
)doc";

// Doc of generate_connectivity(index), which also describes the keyword options mult,
// ignore_elements, add_bonds, remove_bonds and sdf_name. By its rule, radii of 0.31 and 0.76 at
// the default mult give a bonding limit of 1.07 * 1.25 = 1.3375. Added bonds come before removed
// ones, so a pair listed in both ends up unbonded.
inline constexpr const char* generate_connectivity = R"doc(
Build the molecular graph from the geometry of the conformer with index ``index`` (from 0).
Two atoms are bonded when their distance is below the sum of their covalent radii times
the factor ``mult``. Element symbols are read in any letter case, and atomic numbers count
as their elements; an unknown symbol raises ValueError naming the atom. The graph replaces
the previous one and is read back with ``get_connectivity``. Keyword options:

- ``mult`` (default 1.25): the factor applied to the sum of covalent radii;
- ``ignore_elements``: element symbols whose atoms are left out of the graph, and so out of
  the automorphisms and RMSD computations; the entry 'HCarbon' leaves out only hydrogens
  bonded to carbons alone;
- ``add_bonds``, ``remove_bonds``: lists of atom index pairs (from 0) added, then removed,
  after the distance pass;
- ``sdf_name``: write the coordinates and bonds of conformer ``index`` (all atoms, ignored
  ones included) to an SDF file of that name.

.. code-block:: python

    p.generate_connectivity(0)  # mult=1.25
    p.generate_connectivity(0, mult=1.3, ignore_elements=['HCarbon'], add_bonds=[[0, 5]])
)doc";

// One-line plain doc for drop_connectivity, which takes no arguments.
inline constexpr const char* drop_connectivity =
    "Remove the connectivity graph from current Confpool object.";

// One-line plain doc for drop_isomorphisms, also bound without arguments.
inline constexpr const char* drop_isomorphisms =
    "Delete isomorphisms from current Confpool object.";

// Doc of generate_isomorphisms(trivial=False). Its counting rule multiplies, so two methyl groups
// and one CH2 group contribute a factor of 3 * 3 * 2 = 18. This growth is why it advises leaving
// out carbon-bound hydrogens with 'HCarbon'.
inline constexpr const char* generate_isomorphisms = R"doc(
Generate the automorphisms of the graph made by the last ``generate_connectivity`` and
return their number (at least 1). Every methyl group triples it and every CH2 group doubles
it, so a molecule with many of them can make this call take long and keep millions of
automorphisms in memory (hexadecane with all its hydrogens has 1 179 648): then re-run
``generate_connectivity`` with ``ignore_elements=['HCarbon']``, which leaves those hydrogens
out. Ctrl-C stops the call; the automorphisms stored before it then stay as they were.
With ``trivial=True`` the single placeholder automorphism (i -> i for every atom) is stored,
so RMSD is computed for the fixed atom pairing and no graph is needed.

.. code-block:: python

    p.generate_connectivity(0, mult=1.3)
    print(p.generate_isomorphisms())
)doc";

// Doc of get_num_isomorphisms, bound without arguments. It shares the prerequisites stated in the
// docs of rmsd and rmsd_filter.
inline constexpr const char* get_num_isomorphisms = R"doc(
The number of automorphisms of the molecular graph. Usable only after
``generate_connectivity`` and ``generate_isomorphisms``.
)doc";

// Doc of get_isomorphisms_list(raw=False). The two forms differ only when elements were ignored;
// the raw form uses the internal indexing that simple_reorder maps to atoms.
inline constexpr const char* get_isomorphisms_list = R"doc(
The complete list of automorphisms as a list of lists of int. With ``raw=False`` each maps
atomic indices directly; with ``raw=True`` each maps the internal indexing of the RMSD
computation (which differs from the file's indexing when elements are ignored) to atomic
indices. Usable only after ``generate_connectivity`` and ``generate_isomorphisms``.

.. code-block:: python

    for automorphism in p.get_isomorphisms_list():
        print(automorphism)
)doc";

// Doc of rmsd_filter, which documents rmsd_matrix as an extra keyword beyond the registered ones.
// With energy_threshold 1.0, conformers at -10.0 and -8.5 differ by 1.5. They therefore count as
// different without an RMSD, and that skipped computation adds to NEnergySkipped.
inline constexpr const char* rmsd_filter = R"doc(
Remove duplicate conformers by RMSD, taking the molecule's symmetry into account through the
automorphisms: a conformer closer than ``rmsd_cutoff`` (in A) to an earlier one is removed.
Usable only after ``generate_connectivity`` and ``generate_isomorphisms``.

- ``mirror_match``: True leaves the Kabsch rotation unconstrained, so mirror images match
  with zero RMSD; False constrains it to a positive determinant (a proper rotation).
- ``energy_threshold``: an energy difference above which two conformers count as different
  whatever their RMSD; it saves RMSD computations. It needs ``energy_key``, the key holding
  the energy; the ensemble is then first sorted by that key, so that of two similar
  conformers the one of higher energy is removed.
- ``print_status``: print progress lines (at most about a hundred per call).
- ``num_threads``: number of threads for the RMSD computations (1 or more).
- ``inplace``: False filters a copy and leaves this ensemble unchanged.
- keyword ``rmsd_matrix``: a precomputed RMSD matrix (a numpy array of shape
  ``(p.size, p.size)``, in the order after the energy sort), which avoids RMSD computations.

Ctrl-C stops the call with KeyboardInterrupt and removes nothing; so does an edit of the
ensemble made while the call runs (by a progress hook, a signal handler or another thread),
with RuntimeError. Returns a dict with
"DelCount" (conformers removed), "TimeElapsed" (time spent on filtering, in seconds),
"NRMSDCalcs" (RMSD computations made), "NEnergySkipped" (computations skipped through the
energy threshold) and, when ``inplace`` is False, "Object" (the filtered new ``Confpool``).

.. code-block:: python

    p.float_from_descr("Energy", 1)
    stats = p.rmsd_filter(0.2, energy_threshold=1.0, energy_key='Energy', print_status=True)
    print(stats["DelCount"])
)doc";

// Doc of get_rmsd_matrix(mirror_match=True, print_status=False, print_stats=False). The example
// feeds its size-by-size result back into rmsd_filter.
inline constexpr const char* get_rmsd_matrix = R"doc(
The RMSD matrix of all pairs of conformers, the minimum over the automorphisms, as a numpy
array of shape ``(p.size, p.size)``. Usable only after ``generate_connectivity`` and
``generate_isomorphisms``.

- ``mirror_match``: as in ``rmsd_filter``.
- ``print_status``: print progress updates.
- ``print_stats``: print timing statistics at the end.

.. code-block:: python

    matrix = p.get_rmsd_matrix()
    p.rmsd_filter(0.2, rmsd_matrix=matrix)  # the same removals, no RMSD computed again
)doc";

// Doc of get_connectivity. The example edits the returned graph in place and then reruns
// generate_isomorphisms, which reads that graph, so the new edge takes effect.
inline constexpr const char* get_connectivity = R"doc(
Read-write access to the molecular graph, a ``networkx.Graph`` whose nodes carry the attribute
``symbol``. The returned graph can be modified in place; it is used by
``generate_isomorphisms`` and by SDF output, and exists only after ``generate_connectivity``.

.. code-block:: python

    graph = p.get_connectivity()
    if not graph.has_edge(1, 2):
        graph.add_edge(1, 2)
    p.generate_isomorphisms()
)doc";

// Doc of set_charges(charges_list), one integer per atom; the save_sdf text limits each charge to
// -15..15.
inline constexpr const char* set_charges = R"doc(
Set the formal atomic charges from a list of integers, one per atom; ``save_sdf`` writes them.

.. code-block:: python

    p.set_charges([0] * p.natoms)
)doc";

// Doc of the read-only simple_reorder property. With no elements ignored it is the identity, and
// the rmsd example uses it to index xyz down to the atoms used in RMSD.
inline constexpr const char* simple_reorder = R"doc(
Read-only. The mapping from the internal indexing of the RMSD computation to atomic indices.
It is not the identity when atoms are left out through the ``ignore_elements`` option of
``generate_connectivity``. Usable only after ``generate_connectivity`` and
``generate_isomorphisms``.
)doc";

// Doc of extract_atoms(new_indices, inplace=True). extract_atoms([2, 0]) would keep two atoms, old
// 2 as new 0 and old 0 as new 1. Graphs fetched earlier keep their old numbering.
inline constexpr const char* extract_atoms = R"doc(
Keep only the atoms listed in ``new_indices`` (indices from 0), in the listed order, in
every conformation. With ``inplace=True`` the ensemble changes and None is returned;
otherwise the ensemble is left as it is and a new ``Confpool`` is returned.

The molecular graph loses the other nodes and is renumbered (graphs obtained before through
``get_connectivity`` keep the old nodes and numbering); the automorphisms are restricted to
the kept atoms, and restrictions that coincide are kept once.

.. code-block:: python

    p.generate_connectivity(0, mult=1.3, ignore_elements=['HCarbon'])
    p.generate_isomorphisms()
    print(p.natoms)
    p.extract_atoms(sorted(p.get_connectivity().nodes))
    print(p.natoms)  # only the atoms of the graph remain
)doc";

// Doc of reorder_atoms(new_order, inplace=True), which takes a mapping from new index to old. For
// symbols ['O', 'C', 'H'] the example builds the order [1, 2, 0] and the mapping {0: 1, 1: 2, 2:
// 0}.
inline constexpr const char* reorder_atoms = R"doc(
Reorder the atoms of all conformations. The entry ``k: v`` of ``new_order`` puts the atom of
old index ``v`` at the new index ``k`` (indices from 0); atoms that keep their index may be
left out. With ``inplace=True`` the ensemble changes and None is returned; otherwise a new
``Confpool`` is returned.

The molecular graph is relabelled (graphs obtained before keep the old indexing) and the
automorphisms are rewritten for the new indexing.

.. code-block:: python

    # Atoms sorted alphabetically by symbol, the old index as second key
    symbols = p.atom_symbols
    order = sorted(range(p.natoms), key=lambda i: (symbols[i], i))
    p.reorder_atoms({k: old for k, old in enumerate(order)})
)doc";

// Doc of save_sdf(filename, molname=''). Each graph edge becomes a bond, with its order taken from
// the edge attribute 'type' or 1 when absent. The text refuses charges outside -15..15 and bond
// orders outside 1..8.
inline constexpr const char* save_sdf = R"doc(
Save the ensemble as an SDF file ``filename``, one connection table per conformation.

The molecular graph is required (``generate_connectivity`` first). Bond orders are read from
the optional edge attribute ``type`` (default 1, a single bond); formal charges come from
``set_charges``; ``molname`` is the molecule name written in the header of every block.
Element symbols in another spelling that connectivity accepts (``'cl'``, ``'17'``) are
written as the element's symbol. The file is replaced only once it is complete; a molecule
name or description holding a line break, a charge outside -15..15, a bond order outside
1..8 (what the format can hold) and an edge that does not join two different atoms of the
ensemble are refused.

.. code-block:: python

    graph = p.get_connectivity()
    for a, b in graph.edges:
        graph[a][b]['type'] = 1
    p.set_charges([0] * p.natoms)
    p.save_sdf("my_ensemble.sdf", molname="my_molecule")
)doc";

}  // namespace molvex::docs
