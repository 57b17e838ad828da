"""Writes the fuzzers' seed inputs, made from the bundled files in tests/data.

XYZ reader: the first one and two structures of each ensemble, whole and cut to their first
four atoms (small inputs run fast, so the fuzzer gets through more of them). Graph loaders and VF3: each
molecule's graph of heavy atoms from its bond file (with its hydrogens the graph is beyond the
target's size limit), in the target's byte format (mode, node count, label count - 1, one
label per node, one byte pair per bond).

Usage: make_seeds.py OUTPUT_DIR   (writes OUTPUT_DIR/xyz and OUTPUT_DIR/graph)
"""
import json
import pathlib
import sys

DATA_DIR = pathlib.Path(__file__).resolve().parent.parent / "tests" / "data"


def xyz_seeds(out):
    for path in sorted(DATA_DIR.glob("*.xyz")):
        lines = path.read_bytes().split(b"\n")
        natoms = int(lines[0])
        blocks = [lines[k * (natoms + 2):(k + 1) * (natoms + 2)] for k in range(2)]
        for count in (1, 2):
            whole = [line for block in blocks[:count] for line in block]
            cut = [line for block in blocks[:count] for line in [b"4", block[1]] + block[2:6]]
            (out / f"{path.stem}_{count}.xyz").write_bytes(b"\n".join(whole) + b"\n")
            (out / f"{path.stem}_{count}_cut.xyz").write_bytes(b"\n".join(cut) + b"\n")


def encode_graph(symbols, bonds):
    elements = sorted(set(symbols))
    assert len(elements) <= 4 and len(symbols) <= 20, "outside the target's graph sizes"
    data = [0, len(symbols), len(elements) - 1]
    data += [elements.index(s) for s in symbols]
    for a, b in bonds:
        data += [a, b]
    return bytes(data)


def graph_seeds(out):
    for path in sorted(DATA_DIR.glob("*_bonds.json")):
        molecule = json.loads(path.read_text())
        symbols = molecule["symbols"]
        bonds = [bond["atoms"] for bond in molecule["bonds"]]
        name = path.stem.removesuffix("_bonds")
        heavy = [i for i, s in enumerate(symbols) if s != "H"]
        index = {atom: k for k, atom in enumerate(heavy)}
        heavy_bonds = [(index[a], index[b]) for a, b in bonds if a in index and b in index]
        (out / f"{name}_heavy_atoms.bin").write_bytes(
            encode_graph([symbols[i] for i in heavy], heavy_bonds))


def main():
    out = pathlib.Path(sys.argv[1])
    for kind, write in (("xyz", xyz_seeds), ("graph", graph_seeds)):
        (out / kind).mkdir(parents=True, exist_ok=True)
        write(out / kind)


if __name__ == "__main__":
    main()
