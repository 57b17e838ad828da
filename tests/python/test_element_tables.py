"""The element tables that the loaded module built for itself, entry by entry.

No method reads the tables, so they are found in the module's own memory: its writable
sections hold the five hash tables' headers, and each table's nodes are walked as the
standard library lays them out. The expected values come from tests/data/element_data.tsv.
"""
import csv
import os
import struct

import pytest

import molvex_base
from conftest import DATA_DIR


def expected_elements():
    with open(DATA_DIR / "element_data.tsv", newline="") as table:
        rows = [line for line in table if not line.startswith("#")]
    return [(int(row["number"]), row["symbol"], float(row["mass"]),
             float(row["radius"]) if row["radius"] else None)
            for row in csv.DictReader(rows, delimiter="\t")]


class ProcessMemory:
    """Reads this process's memory through the kernel, out of reach of any sanitizer."""

    def __init__(self):
        self.fd = os.open("/proc/self/mem", os.O_RDONLY)

    def read(self, address, size):
        return os.pread(self.fd, size, address)

    def word(self, address):
        return struct.unpack("<Q", self.read(address, 8))[0]

    def close(self):
        os.close(self.fd)


def writable_sections(path):
    """(address, size) of the module's .data and .bss sections, relative to its load base."""
    with open(path, "rb") as elf:
        data = elf.read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)

    def header(k):
        return struct.unpack_from("<IIQQQQ", data, shoff + k * shentsize)

    names = header(shstrndx)[4]
    sections = []
    for k in range(shnum):
        name, _, _, address, _, size = header(k)
        label = data[names + name:data.index(b"\0", names + name)]
        if label in (b".data", b".bss"):
            sections.append((address, size))
    return sections


def load_base(path):
    with open("/proc/self/maps") as maps:
        for line in maps:
            fields = line.split()
            if len(fields) == 6 and os.path.realpath(fields[5]) == path and \
                    int(fields[2], 16) == 0:
                return int(fields[0].split("-")[0], 16)
    raise AssertionError(f"{path} is not mapped")


def short_string(memory, address):
    """A std::string held in its own small buffer (every element symbol is), else None."""
    pointer, length = struct.unpack("<QQ", memory.read(address, 16))
    if pointer != address + 16 or not 0 < length < 16:
        return None
    return memory.read(address + 16, length).decode()


def table_nodes(memory, first_node, count):
    """(node address, key) of one table's nodes; a key is a str or an int."""
    nodes = []
    node = first_node
    for _ in range(count):
        symbol = short_string(memory, node + 8)
        key = symbol if symbol is not None else struct.unpack("<i", memory.read(node + 8, 4))[0]
        nodes.append((node, key))
        node = memory.word(node)
    return nodes


def decoded(memory, nodes):
    """Tells the five tables apart by their key and value types. A node is the next
    pointer and the key-value pair; a str key takes 32 bytes, an int key 4 and padding."""
    def number(address):
        return struct.unpack("<i", memory.read(address, 4))[0]

    def real(address):
        return struct.unpack("<d", memory.read(address, 8))[0]

    if isinstance(nodes[0][1], int):
        symbols = {key: short_string(memory, node + 16) for node, key in nodes}
        if all(symbols.values()):
            return "symbol_by_number", symbols
        return "mass_by_number", {key: real(node + 16) for node, key in nodes}
    numbers = {key: number(node + 40) for node, key in nodes}
    if sorted(numbers.values()) == list(range(1, len(nodes) + 1)):
        return "number_by_symbol", numbers
    name = "radius_by_symbol" if len(nodes) == 95 else "mass_by_symbol"
    return name, {key: real(node + 40) for node, key in nodes}


@pytest.fixture(scope="module")
def module_tables():
    """The module's tables by name: a hash table's header is its bucket array, bucket
    count, first node, element count and a maximum load factor of 1.0."""
    path = os.path.realpath(molvex_base.__file__)
    base = load_base(path)
    memory = ProcessMemory()
    tables = {}
    try:
        for address, size in writable_sections(path):
            block = memory.read(base + address, size)
            for offset in range(0, size - 56 + 1, 8):
                buckets, bucket_count, first, count = struct.unpack_from("<QQQQ", block, offset)
                load_factor, = struct.unpack_from("<f", block, offset + 32)
                if count not in (95, 118) or load_factor != 1.0 or not buckets or not first \
                        or bucket_count < count:
                    continue
                name, table = decoded(memory, table_nodes(memory, first, count))
                assert name not in tables, f"two tables read as {name}"
                tables[name] = table
    finally:
        memory.close()
    return tables


def test_the_five_tables_are_found(module_tables):
    assert sorted(module_tables) == ["mass_by_number", "mass_by_symbol", "number_by_symbol",
                                     "radius_by_symbol", "symbol_by_number"]


def test_every_entry_holds_the_reference_value(module_tables):
    elements = expected_elements()
    assert len(elements) == 118 and [e[0] for e in elements] == list(range(1, 119))
    assert module_tables["symbol_by_number"] == {n: s for n, s, _, _ in elements}
    assert module_tables["number_by_symbol"] == {s: n for n, s, _, _ in elements}
    assert module_tables["mass_by_number"] == {n: m for n, _, m, _ in elements}
    assert module_tables["mass_by_symbol"] == {s: m for _, s, m, _ in elements}
    radii = {s: r for _, s, _, r in elements if r is not None}
    assert len(radii) == 95 and "Am" in radii and "Cm" not in radii
    assert module_tables["radius_by_symbol"] == radii
