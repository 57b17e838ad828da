"""Reading and writing XYZ files: the round trip, every reader error and what it leaves."""
import numpy as np
import pytest

from molvex import Confpool

WRAP = ("XYZ parsing failed for '{}'. Make sure these are conformations of the same molecule "
        "and there are no extra spaces at the end of the file. Error: {}")
BAD_CAST = "bad lexical cast: source type value could not be interpreted as target"

WATER = "3\nwater {}\nO 0.0 0.0 0.117\nH 0.0 0.757 -0.467\nH 0.0 -0.757 -0.467\n"


def water(n, tag="a"):
    return "".join(WATER.format(f"{tag}{i}") for i in range(n))


def read_xyz_blocks(path):
    """An independent reader: (symbols, descriptions, coordinates) of a written file."""
    lines = open(path).read().split("\n")
    assert lines[-1] == ""
    lines.pop()
    symbols, descriptions, coordinates, s = None, [], [], 0
    while s < len(lines):
        n = int(lines[s])
        descriptions.append(lines[s + 1])
        atoms = [line.split() for line in lines[s + 2:s + 2 + n]]
        symbols = [a[0] for a in atoms]
        coordinates.append([[float(v) for v in a[1:]] for a in atoms])
        s += n + 2
    return symbols, descriptions, np.array(coordinates)


def test_round_trip_of_a_bundled_ensemble(data_dir, tmp_path):
    source = str(data_dir / "ibuprofen.xyz")
    p = Confpool()
    assert p.include_from_file(source) == 300
    assert (p.size, p.natoms) == (300, 33)
    assert repr(p) == "Confpool with 300 structures and 33 atoms"

    out = str(tmp_path / "out.xyz")
    p.save_xyz(out)
    symbols, descriptions, coordinates = read_xyz_blocks(source)
    w_symbols, w_descriptions, w_coordinates = read_xyz_blocks(out)
    assert w_symbols == symbols and w_descriptions == descriptions
    assert np.array_equal(np.round(coordinates, 8), w_coordinates)

    q = Confpool()
    assert q.include_from_file(out) == 300
    again = str(tmp_path / "again.xyz")
    q.save_xyz(again)
    assert open(again).read() == open(out).read()


def test_writer_line_format(write_xyz, tmp_path):
    p = Confpool()
    p.include_from_file(write_xyz("2\n  spaced description \nC -1234.5 0 1\nCl 1e-9 2.5 -0.000000004\n"))
    out = tmp_path / "w.xyz"
    p.save_xyz(str(out))
    assert out.read_text() == (
        "2\n  spaced description \n"
        " C  -1234.50000000    0.00000000    1.00000000\n"
        "Cl    0.00000000    2.50000000   -0.00000000\n")


def test_non_finite_coordinates_keep_their_columns_and_read_back(tmp_path):
    xyz = np.array([[np.nan, np.inf, -np.inf], [-np.nan, 1.0, -2.0]])
    p = Confpool()
    p.atom_symbols = ["O", "Cl"]
    p.include_from_xyz(xyz, "d")
    out = tmp_path / "n.xyz"
    p.save_xyz(str(out))
    assert out.read_text() == ("2\nd\n"
                               " O           nan           inf          -inf\n"
                               "Cl          -nan    1.00000000   -2.00000000\n")
    q = Confpool()
    assert q.include_from_file(str(out)) == 1
    assert np.array_equal(q[0].xyz, xyz, equal_nan=True)


def test_empty_ensemble_writes_one_line_feed_that_does_not_read_back(tmp_path):
    out = str(tmp_path / "empty.xyz")
    Confpool().save_xyz(out)
    assert open(out).read() == "\n"
    q = Confpool()
    with pytest.raises(RuntimeError, match="bad lexical cast"):
        q.include_from_file(out)
    assert len(q) == 0


def test_empty_file_reads_nothing(write_xyz):
    p = Confpool()
    assert p.include_from_file(write_xyz("")) == 0
    assert (len(p), p.natoms) == (0, 0)


def test_two_files_append_and_count_separately(write_xyz):
    p = Confpool()
    assert p.include_from_file(write_xyz(water(2))) == 2
    assert p.include_from_file(write_xyz(water(3))) == 3
    assert len(p) == 5


# (file text, structures read before the failure, error part of the message or None)
READER_CASES = {
    "trailing empty line": (water(2) + "\n", 2, BAD_CAST),
    "trailing line of spaces": (water(2) + "   \n", 2, BAD_CAST),
    "count with plus sign": ("+3\nd\nO 0 0 0\nH 0 0 1\nH 0 1 0\n", 1, None),
    "count with spaces": ("  3  \nd\nO 0 0 0\nH 0 0 1\nH 0 1 0", 1, None),
    "count 3.0": ("3.0\nd\nO 0 0 0\nH 0 0 1\nH 0 1 0\n", 0, BAD_CAST),
    "count beyond 32 bits": ("4294967299\nd\n", 0, BAD_CAST),
    "count of letters": (water(1) + "three\n", 1, BAD_CAST),
    "tab separated atoms": ("1\nd\nO\t0\t0\t0\n", 0,
                            "Unexpected number of parts in line. Check {}"),
    "five fields": ("1\nd\nO 0 0 0 7\n", 0, "Unexpected number of parts in line. Check {}"),
    "coordinate not a number": ("1\nd\nO 0 x 0\n", 0, BAD_CAST),
    "CR LF line ends": (water(2).replace("\n", "\r\n"), 2, None),
    "cut short in the last block": (water(1) + "3\nd\nO 0 0 0\n", 1,
                                    "Unexpected number of atoms (expected 3, nlines=8). Check {}"),
    "ends after a count line": (water(1) + "3\n", 1,
                                "Unexpected number of atoms (expected 3, nlines=6). Check {}"),
    "ends after a description": (water(1) + "3\nd", 1,
                                 "Unexpected number of atoms (expected 3, nlines=7). Check {}"),
    # Refused before the block's memory (48 GB here) is asked for.
    "count far beyond the lines": ("2000000000\nd\nO 0 0 0\n", 0,
                                   "Unexpected number of atoms (expected 2000000000, nlines=3). "
                                   "Check {}"),
    # A count that the remaining lines cannot hold fails at once, before any atom line is read.
    "count beyond the remaining lines": (water(1) + "3\nd\nO 0 0\nH 0 0 0\n", 1,
                                         "Unexpected number of atoms (expected 3, nlines=9). "
                                         "Check {}"),
    "other atom count in a later block": (water(1) + "1\nd\nO 0 0 0\n", 1, "Wrong numer of atoms"),
    "other symbols in a later block": (water(1) + "3\nd\nH 0 0 0\nO 0 0 1\nH 0 1 0\n", 1,
                                       "Unexpected atom types. Check {}"),
    "not-a-number and infinity": ("1\nd\nO nan -inf +Infinity\n", 1, None),
}


@pytest.mark.parametrize("text, read, error", READER_CASES.values(), ids=READER_CASES.keys())
def test_reader_cases(write_xyz, text, read, error):
    path = write_xyz(text)
    p = Confpool()
    if error is None:
        assert p.include_from_file(path) == read
    else:
        with pytest.raises(RuntimeError) as raised:
            p.include_from_file(path)
        assert str(raised.value) == WRAP.format(path, error.format(path))
    # Blocks completed before a failure stay and are reachable; the failing one leaves nothing.
    assert len(p) == read
    # The atom count comes from the first block once one is read, and stays 0 otherwise.
    natoms = int(text.splitlines()[0]) if read else 0
    assert p.natoms == natoms
    assert repr(p) == f"Confpool with {read} structures and {natoms} atoms"


def test_negative_count_is_refused_before_anything_changes(write_xyz):
    p = Confpool()
    p.include_from_file(write_xyz(water(1)))
    path = write_xyz("-3\nd\n")
    with pytest.raises(RuntimeError, match=r"Negative number of atoms \(-3\)"):
        p.include_from_file(path)
    assert (len(p), p.natoms) == (1, 3)


def test_failing_block_does_not_fix_the_atom_count(write_xyz):
    p = Confpool()
    with pytest.raises(RuntimeError):
        p.include_from_file(write_xyz("2\nd\nO 0 0 0\n"))
    assert (len(p), p.natoms) == (0, 0)
    assert p.include_from_file(write_xyz(water(1))) == 1
    assert p.natoms == 3


def test_second_file_with_other_atoms_leaves_the_first(write_xyz):
    p = Confpool()
    p.include_from_file(write_xyz(water(2)))
    other = write_xyz("1\nd\nO 0 0 0\n")
    with pytest.raises(RuntimeError, match="Wrong numer of atoms$"):
        p.include_from_file(other)
    reordered = write_xyz("3\nd\nH 0 0 0\nO 0 0 1\nH 0 1 0\n")
    with pytest.raises(RuntimeError, match="Unexpected atom types"):
        p.include_from_file(reordered)
    assert (len(p), p.natoms) == (2, 3)


def test_zero_atom_block_fixes_the_count_at_zero(write_xyz):
    p = Confpool()
    assert p.include_from_file(write_xyz("0\nempty\n")) == 1
    assert (len(p), p.natoms) == (1, 0)
    with pytest.raises(RuntimeError, match="Wrong numer of atoms"):
        p.include_from_file(write_xyz(water(1)))
    assert len(p) == 1


def test_descriptions_keep_spaces_and_lose_tabs(write_xyz, tmp_path):
    p = Confpool()
    p.include_from_file(write_xyz("1\n  E =\t-1.5  \nO 0 0 0\n"))
    out = tmp_path / "d.xyz"
    p.save_xyz(str(out))
    assert out.read_text().split("\n")[1] == "  E =-1.5  "


def test_missing_file():
    with pytest.raises(RuntimeError) as raised:
        Confpool().include_from_file("/nonexistent/file.xyz")
    assert str(raised.value) == WRAP.format("/nonexistent/file.xyz",
                                            "File not found /nonexistent/file.xyz")


def test_save_into_missing_directory_raises_and_creates_nothing(write_xyz, tmp_path):
    p = Confpool()
    p.include_from_file(write_xyz(water(1)))
    target = tmp_path / "missing" / "out.xyz"
    with pytest.raises(RuntimeError, match="out.xyz"):
        p.save_xyz(str(target))
    assert not target.parent.exists()


def test_failed_read_pads_keys_and_rebuilds_proxies(write_xyz):
    p = Confpool()
    p.include_from_file(write_xyz(water(1, "first")))
    p["E"] = lambda m: -5.0
    with pytest.raises(RuntimeError, match="Wrong numer of atoms"):
        p.include_from_file(write_xyz(water(2, "kept") + "1\nbad\nO 0 0 0\n"))
    assert p["E"] == [-5.0, 0.0, 0.0]
    assert [m.idx for m in p] == [0, 1, 2]
    assert [m.descr for m in p] == ["water first0", "water kept0", "water kept1"]
    assert p[2].xyz.tolist() == [[0.0, 0.0, 0.117], [0.0, 0.757, -0.467], [0.0, -0.757, -0.467]]
    assert p.atom_symbols == ["O", "H", "H"]


def test_symbols_from_arrays_do_not_match_a_file(write_xyz, tmp_path):
    p = Confpool()
    p.include_from_xyz(np.zeros((3, 3)), "from an array")
    with pytest.raises(RuntimeError, match="Unexpected atom types"):
        p.include_from_file(write_xyz(water(1)))
    out = tmp_path / "blank_symbols.xyz"
    p.save_xyz(str(out))
    assert out.read_text().split("\n")[2] == "      0.00000000    0.00000000    0.00000000"
    with pytest.raises(RuntimeError, match="Unexpected number of parts in line"):
        Confpool().include_from_file(str(out))


HUGE_COUNT_SCRIPT = """
    import sys
    from molvex import Confpool

    for path in sys.argv[1:]:
        p = Confpool()
        try:
            p.include_from_file(path)
        except RuntimeError as error:
            print(error)
        print(len(p), p.natoms)
"""


def test_huge_counts_fail_without_allocating(write_xyz):
    from isolated import run_python

    counts = [100000000, 500000000, 2147483647]
    paths = [write_xyz(f"{count}\ntiny file\nO 0 0 0\n") for count in counts]
    # 1 GiB of address space: a reader that allocated for the count would fail with bad_alloc.
    done = run_python(HUGE_COUNT_SCRIPT, *paths, timeout=60, memory_limit=1 << 30)
    assert done.returncode == 0, done.stderr
    expected = []
    for count, path in zip(counts, paths):
        message = f"Unexpected number of atoms (expected {count}, nlines=3). Check {path}"
        expected += [WRAP.format(path, message), "0 0"]
    assert done.stdout.splitlines() == expected
