"""SD files: the text to the column, bonds and charges from the ensemble, every refusal, and
RDKit reading a written bundled ensemble back."""
import json
import re

import networkx as nx
import numpy as np
import pytest

from molvex import Confpool

WATER_XYZ = np.array([[0.0, 0.0, 0.117], [0.0, 0.757, -0.467], [0.0, -0.757, -0.467]])
ATOM_TAIL = "  0" * 12


def pool_from_arrays(symbols, structures, descriptions=None):
    p = Confpool()
    p.atom_symbols = list(symbols)
    for i, xyz in enumerate(structures):
        p.include_from_xyz(np.asarray(xyz, dtype=float),
                           descriptions[i] if descriptions else f"s{i}")
    return p


def water_pool():
    p = pool_from_arrays("OHH", [WATER_XYZ, WATER_XYZ + [1.0, -2.0, 0.5]], ["water 0", "water 1"])
    p.generate_connectivity(0)
    return p


def chain_pool(topology, natoms, symbol="C"):
    """natoms atoms on a line 1.5 A apart, bonded as a path."""
    topology(nx.path_graph(natoms))
    xyz = np.zeros((natoms, 3))
    xyz[:, 0] = 1.5 * np.arange(natoms)
    p = pool_from_arrays([symbol] * natoms, [xyz])
    p.generate_connectivity(0)
    return p


def test_two_waters_whole_text(tmp_path):
    p = water_pool()
    assert sorted(map(sorted, p.get_connectivity().edges)) == [[0, 1], [0, 2]]
    out = tmp_path / "water.sdf"
    assert p.save_sdf(str(out)) is None
    block = ("\n"
             "                    3D\n"
             "{descr}\n"
             "  3  2  0  0  0  0  0  0  0  0999 V2000\n"
             "{atoms}"
             "  1  2  1  0  0  0\n"
             "  1  3  1  0  0  0\n"
             "M  END\n"
             "\n"
             "$$$$\n")
    atoms0 = ("    0.0000    0.0000    0.1170  O" + ATOM_TAIL + "\n"
              "    0.0000    0.7570   -0.4670  H" + ATOM_TAIL + "\n"
              "    0.0000   -0.7570   -0.4670  H" + ATOM_TAIL + "\n")
    atoms1 = ("    1.0000   -2.0000    0.6170  O" + ATOM_TAIL + "\n"
              "    1.0000   -1.2430    0.0330  H" + ATOM_TAIL + "\n"
              "    1.0000   -2.7570    0.0330  H" + ATOM_TAIL + "\n")
    assert out.read_text() == (block.format(descr="water 0", atoms=atoms0)
                               + block.format(descr="water 1", atoms=atoms1))
    assert all(len(line) == 69 for line in atoms0.splitlines() + atoms1.splitlines())


def test_molecule_name_by_position_or_keyword(tmp_path):
    p = water_pool()
    by_keyword, by_position = tmp_path / "k.sdf", tmp_path / "p.sdf"
    p.save_sdf(str(by_keyword), molname="m")
    p.save_sdf(str(by_position), "m")
    text = by_keyword.read_text()
    assert text == by_position.read_text()
    assert [line for line in text.split("\n") if line == "m"] == ["m", "m"]


@pytest.mark.parametrize("bond_type, line", [
    (2, "  1  2  2  0  0  0"),
    (3, "  1  2  3  0  0  0"),
    (np.int64(2), "  1  2  2  0  0  0"),
])
def test_bond_order_from_the_edge_attribute(tmp_path, bond_type, line):
    p = water_pool()
    p.get_connectivity()[0][1]["type"] = bond_type
    out = tmp_path / "b.sdf"
    p.save_sdf(str(out))
    lines = out.read_text().split("\n")
    assert lines[7] == line and lines[8] == "  1  3  1  0  0  0"


@pytest.mark.parametrize("bad_value, type_name", [(2.0, "float"), ("2", "str"), (None, "NoneType")])
def test_bond_order_that_is_no_int_fails_before_writing(tmp_path, bad_value, type_name):
    p = water_pool()
    out = tmp_path / "b.sdf"
    out.write_text("old")
    p.get_connectivity()[0][2]["type"] = bad_value
    with pytest.raises(RuntimeError, match=re.escape(
            f"Unable to cast Python instance of type <class '{type_name}'> to C++ type 'int'")):
        p.save_sdf(str(out))
    assert out.read_text() == "old"


def charge_lines(path):
    return [line for line in path.read_text().split("\n") if line.startswith("M  CHG")]


@pytest.mark.parametrize("charged, expected", [
    ({}, []),
    ({0: 1, 4: -1, 11: 2}, ["M  CHG  3   1   1   5  -1  12   2"]),
    ({a: (-1) ** a for a in range(10)},
     ["M  CHG  8" + "".join(f"{a + 1:4}{(-1) ** a:4}" for a in range(8)),
      "M  CHG  2   9   1  10  -1"]),
])
def test_charge_lines(topology, tmp_path, charged, expected):
    p = chain_pool(topology, 12)
    p.set_charges([charged.get(a, 0) for a in range(12)])
    out = tmp_path / "c.sdf"
    p.save_sdf(str(out))
    assert charge_lines(out) == expected
    lines = out.read_text().split("\n")
    # Charges never enter the atom block, and the charge lines come right before M  END.
    assert all(line.endswith(ATOM_TAIL) for line in lines[4:16])
    assert lines[16 + 11:16 + 11 + len(expected) + 1] == expected + ["M  END"]


def test_charge_of_minus_one_on_atom_five(topology, tmp_path):
    p = chain_pool(topology, 6)
    p.set_charges([0, 0, 0, 0, -1, 0])
    out = tmp_path / "c.sdf"
    p.save_sdf(str(out))
    assert charge_lines(out) == ["M  CHG  1   5  -1"]


def test_charge_list_of_the_wrong_length(topology, tmp_path):
    topology(nx.path_graph(3))
    p = Confpool()
    p.set_charges([1, 0])  # accepted while the atom count is still open
    p.atom_symbols = ["C", "O", "C"]
    p.include_from_xyz(np.zeros((3, 3)), "d")
    p.generate_connectivity(0)
    out = tmp_path / "c.sdf"
    with pytest.raises(RuntimeError, match="^Empty charge list while saving as SDF$"):
        p.save_sdf(str(out))
    assert not out.exists()


def test_graph_with_a_node_too_few(topology, tmp_path):
    topology(nx.path_graph(2))
    p = pool_from_arrays("COC", [np.zeros((3, 3))])
    p.generate_connectivity(0)
    out = tmp_path / "n.sdf"
    with pytest.raises(RuntimeError, match=re.escape(
            "Molecular topology graph does not represent the entire molecule. NNodes=2, "
            "NAtoms=3")):
        p.save_sdf(str(out))
    assert not out.exists()


def test_without_a_graph(tmp_path):
    p = pool_from_arrays("OHH", [WATER_XYZ])
    with pytest.raises(AttributeError, match="number_of_nodes"):
        p.save_sdf(str(tmp_path / "none.sdf"))
    assert list(tmp_path.iterdir()) == []


def test_empty_symbols_are_three_spaces(topology, tmp_path):
    topology(nx.path_graph(2))
    p = Confpool()
    p.include_from_xyz(np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]), "from an array")
    p.generate_connectivity(0)
    out = tmp_path / "e.sdf"
    p.save_sdf(str(out))
    assert out.read_text().split("\n")[4] == "    0.0000    0.0000    0.0000   " + ATOM_TAIL


def test_ensemble_without_structures_is_one_line_feed(topology, tmp_path):
    topology(nx.path_graph(3))
    p = Confpool()
    p.atom_symbols = ["C", "O", "C"]
    p.generate_connectivity(0)
    out = tmp_path / "empty.sdf"
    p.save_sdf(str(out))
    assert out.read_bytes() == b"\n"


def test_thousand_atoms_widen_the_fields(topology, tmp_path):
    p = chain_pool(topology, 1001)
    out = tmp_path / "big.sdf"
    p.save_sdf(str(out))
    lines = out.read_text().split("\n")
    assert lines[3] == "10011000  0  0  0  0  0  0  0  0999 V2000"
    assert lines[4 + 1000] == " 1500.0000    0.0000    0.0000  C" + ATOM_TAIL
    assert lines[4 + 1001 + 999] == "10001001  1  0  0  0"


def test_missing_directory_raises_and_creates_nothing(tmp_path):
    target = tmp_path / "missing" / "out.sdf"
    with pytest.raises(RuntimeError, match=re.escape(f"Could not write the SDF file '{target}'")):
        water_pool().save_sdf(str(target))
    assert not target.parent.exists()


@pytest.mark.parametrize("where, message", [
    ("molname", "The molecule name holds a line break; SDF lines cannot hold a line break"),
    ("description", "The description of structure 1 holds a line break; SDF lines cannot hold "
                    "a line break"),
    ("symbol", "The symbol of atom 2 holds a line break; SDF lines cannot hold a line break"),
])
@pytest.mark.parametrize("line_break", ["\n", "\r"], ids=["LF", "CR"])
def test_line_breaks_are_refused_before_the_file_is_touched(tmp_path, where, message,
                                                            line_break):
    p = water_pool()
    molname = "m"
    if where == "molname":
        molname = f"m{line_break}M  END"
    elif where == "description":
        p[1].descr = f"fine{line_break}2"
    else:
        p.atom_symbols = ["O", "H", f"H{line_break}"]
    out = tmp_path / "old.sdf"
    out.write_bytes(b"old content")
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        p.save_sdf(str(out), molname)
    assert out.read_bytes() == b"old content"
    assert sorted(tmp_path.iterdir()) == [out]


def saved_or_refused(pool, path, message):
    """Saves over an old file; with a message, the save must fail with it and leave the file."""
    path.write_bytes(b"old content")
    if message is None:
        pool.save_sdf(str(path))
        return path.read_text().split("\n")
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        pool.save_sdf(str(path))
    assert path.read_bytes() == b"old content"
    return None


CHARGE_MESSAGE = ("The charge {} of atom 2 (atoms counted from 0) does not fit an SDF file, which "
                  "holds charges from -15 to 15")


@pytest.mark.parametrize("charge, refused", [
    (15, False), (-15, False), (16, True), (-16, True), (2**31 - 1, True), (-2**31, True)])
def test_charges_outside_what_the_field_holds_are_refused(topology, tmp_path, charge, refused):
    Chem = pytest.importorskip("rdkit.Chem")
    p = chain_pool(topology, 4)
    p.set_charges([1, 0, charge, 0])
    out = tmp_path / "c.sdf"
    lines = saved_or_refused(p, out, CHARGE_MESSAGE.format(charge) if refused else None)
    if not refused:
        assert lines[11] == f"M  CHG  2   1   1   3{charge:4}"
        mol = Chem.MolFromMolFile(str(out), sanitize=False, removeHs=False)
        assert [a.GetFormalCharge() for a in mol.GetAtoms()] == [1, 0, charge, 0]


@pytest.mark.parametrize("order, refused", [
    (1, False), (8, False), (0, True), (9, True), (-1, True), (1000, True)])
def test_bond_orders_outside_what_the_field_holds_are_refused(topology, tmp_path, order,
                                                              refused):
    p = chain_pool(topology, 4)
    p.get_connectivity()[2][3]["type"] = order
    message = (f"The bond order {order} of the bond between atoms 2 and 3 (atoms counted from 0) "
               "does not fit an SDF file, which holds bond orders from 1 to 8")
    lines = saved_or_refused(p, tmp_path / "b.sdf", message if refused else None)
    if not refused:
        assert lines[8:11] == ["  1  2  1  0  0  0", "  2  3  1  0  0  0",
                               f"  3  4{order:3}  0  0  0"]


@pytest.mark.parametrize("spelled, written", [
    ("c", "C"), ("CL", "Cl"), ("cl", "Cl"), ("17", "Cl"), ("8", "O"), ("1", "H"), ("Og", "Og"),
    ("118", "Og"), ("Xx", "Xx"), ("C1", "C1"), ("0", "0"), ("119", "119"), ("Ç", "Ç")])
def test_symbols_are_written_as_the_topology_reads_them(topology, tmp_path, spelled, written):
    p = chain_pool(topology, 2, symbol=spelled)
    out = tmp_path / "s.sdf"
    p.save_sdf(str(out))
    atoms = out.read_text(encoding="utf-8").split("\n")[4:6]
    assert [line[30:34] for line in atoms] == [f"{written:>3} "] * 2
    assert p.atom_symbols == [spelled] * 2  # the ensemble keeps its own spelling


def test_rdkit_reads_symbols_given_as_atomic_numbers_and_in_any_case(tmp_path):
    Chem = pytest.importorskip("rdkit.Chem")
    p = pool_from_arrays(["8", "h", "1"], [WATER_XYZ])
    p.generate_connectivity(0)  # the topology module itself reads these spellings
    out = tmp_path / "w.sdf"
    p.save_sdf(str(out))
    mol = Chem.MolFromMolFile(str(out), sanitize=False, removeHs=False)
    assert [a.GetSymbol() for a in mol.GetAtoms()] == ["O", "H", "H"]
    assert p.atom_symbols == ["8", "h", "1"]


def test_non_finite_coordinates_keep_their_columns(tmp_path):
    p = water_pool()
    p[0].xyz = np.array([[np.nan, np.inf, -np.inf], [1.0, 2.0, 3.0], [-np.nan, 0.0, 0.0]])
    out = tmp_path / "n.sdf"
    p.save_sdf(str(out))
    assert out.read_text().split("\n")[4:7] == [
        "       nan       inf      -inf  O" + ATOM_TAIL,
        "    1.0000    2.0000    3.0000  H" + ATOM_TAIL,
        "      -nan    0.0000    0.0000  H" + ATOM_TAIL]


# Kekule bond orders of the bundled molecules, made by RDKit from their SMILES; RDKit's
# hydrogens follow the heavy atoms in the same order as in the bundled files.
def kekule_bonds(record):
    from rdkit import Chem

    mol = Chem.AddHs(Chem.MolFromSmiles(record["smiles"]))
    Chem.Kekulize(mol, clearAromaticFlags=True)
    assert [a.GetSymbol() for a in mol.GetAtoms()] == record["symbols"]
    return {tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx()))): int(b.GetBondTypeAsDouble())
            for b in mol.GetBonds()}


@pytest.mark.parametrize("name", ["ibuprofen", "tbutylphenoxy_dma"])
def test_rdkit_reads_a_bundled_ensemble_back(bundled, data_dir, tmp_path, name):
    Chem = pytest.importorskip("rdkit.Chem")
    record = json.loads((data_dir / f"{name}_bonds.json").read_text())
    orders = kekule_bonds(record)
    p = bundled(name)
    p.generate_connectivity(0)
    graph = p.get_connectivity()
    assert {tuple(sorted(e)) for e in graph.edges} == set(orders)
    for (a, b), order in orders.items():
        graph[a][b]["type"] = order
    charges = [0] * p.natoms
    charges[13], charges[p.natoms - 1] = -1, 1  # formal charges need not make chemical sense
    p.set_charges(charges)
    out = tmp_path / f"{name}.sdf"
    p.save_sdf(str(out), molname=name)

    supplier = Chem.SDMolSupplier(str(out), sanitize=False, removeHs=False)
    molecules = list(supplier)
    assert len(molecules) == p.size
    for structure, mol in zip(p, molecules):
        assert mol is not None
        assert mol.GetProp("_Name") == name
        assert [a.GetSymbol() for a in mol.GetAtoms()] == p.atom_symbols
        assert [a.GetFormalCharge() for a in mol.GetAtoms()] == charges
        read_bonds = {tuple(sorted((b.GetBeginAtomIdx(), b.GetEndAtomIdx()))):
                      int(b.GetBondTypeAsDouble()) for b in mol.GetBonds()}
        assert read_bonds == orders
        positions = mol.GetConformer().GetPositions()
        # Python's formatting rounds the binary value exactly, as the writer must.
        rounded = [[float(f"{v:.4f}") for v in row] for row in structure.xyz]
        assert positions.tolist() == rounded


def test_topology_option_writes_the_whole_molecule(bundled, tmp_path):
    p = bundled("ibuprofen")
    p.set_charges([0] * 13 + [-1] + [0] * 19)
    out = tmp_path / "topology.sdf"
    p.generate_connectivity(7, ignore_elements=["HCarbon"], sdf_name=out)
    kept = sorted(p.get_connectivity().nodes)
    assert len(kept) < p.natoms
    # The file holds structure 7 with every atom and bond, as save_sdf writes it.
    single = p.clone_subset([7])
    single.generate_connectivity(0)
    reference = tmp_path / "reference.sdf"
    single.save_sdf(str(reference))
    text = out.read_text()
    assert text == reference.read_text()
    assert text.count("$$$$") == 1 and "M  CHG  1  14  -1" in text
    assert text.split("\n")[2] == p[7].descr
    assert sorted(p.get_connectivity().nodes) == kept  # the ensemble's graph is unaffected


def test_topology_option_writes_nothing_when_the_graph_is_refused(bundled, tmp_path):
    p = bundled("ibuprofen")
    out = tmp_path / "refused.sdf"
    with pytest.raises(RuntimeError, match="The generated topology is disconnected"):
        p.generate_connectivity(0, ignore_elements=["C"], sdf_name=str(out))
    assert list(tmp_path.iterdir()) == []


def test_registration():
    names = list(Confpool.__dict__)
    assert names.index("get_connectivity") + 1 == names.index("save_sdf")
    assert names.index("save_sdf") + 1 == names.index("save_xyz")
    assert Confpool.save_sdf.__doc__.startswith(
        "save_sdf(self: molvex_base.Confpool, filename: str, molname: str = '') -> None\n")
