"""Saving files safely: a failed save leaves the old file byte for byte, permissions and links
survive, lines that would break the format and names with a NUL byte are refused."""
import json
import os
import re
import stat
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from molvex import Confpool

FORMATS = {"xyz": "XYZ", "sdf": "SDF"}


@pytest.fixture
def ibuprofen(bundled):
    p = bundled("ibuprofen")
    p.generate_connectivity(0)
    return p


def save(pool, extension, path):
    getattr(pool, f"save_{extension}")(str(path))


# The child process sets a file-size limit, as a full disk would stop the writes, and reports
# what the save raised; the limit cannot leak into the test run.
FULL_DISK_CHILD = textwrap.dedent("""
    import json, resource, signal, sys
    from molvex import Confpool
    source, extension, target, limit = sys.argv[1:]
    p = Confpool()
    p.include_from_file(source)
    p.generate_connectivity(0)
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (int(limit), int(limit)))
    try:
        getattr(p, "save_" + extension)(target)
        print(json.dumps(None))
    except Exception as error:
        print(json.dumps([type(error).__name__, str(error)]))
""")


def save_with_size_limit(data_dir, extension, target, limit):
    completed = subprocess.run(
        [sys.executable, "-c", FULL_DISK_CHILD, str(data_dir / "ibuprofen.xyz"), extension,
         str(target), str(limit)],
        capture_output=True, text=True, check=True,
        # The child finds the package and module where this run found them.
        env=dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p)))
    return json.loads(completed.stdout)


@pytest.mark.parametrize("extension", FORMATS)
def test_full_disk_leaves_the_old_file_byte_for_byte(data_dir, tmp_path, extension):
    target = tmp_path / f"kept.{extension}"
    old = b"old content\x00\xff with odd bytes\n" * 50
    target.write_bytes(old)
    os.chmod(target, 0o604)
    outcome = save_with_size_limit(data_dir, extension, target, 64 * 1024)
    assert outcome == ["RuntimeError",
                       f"Could not write the {FORMATS[extension]} file '{target}'"]
    assert target.read_bytes() == old
    assert stat.S_IMODE(target.stat().st_mode) == 0o604
    assert sorted(tmp_path.iterdir()) == [target]  # no temporary file left behind

    # Within the limit the same save succeeds.
    assert save_with_size_limit(data_dir, extension, target, 64 * 1024 * 1024) is None
    assert target.read_bytes() != old


@pytest.mark.parametrize("extension", FORMATS)
def test_existing_file_keeps_its_permission_bits(ibuprofen, tmp_path, extension):
    target = tmp_path / f"kept.{extension}"
    target.write_text("old")
    os.chmod(target, 0o640)
    save(ibuprofen, extension, target)
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert target.read_text().startswith("\n" + " " * 20 + "3D\n" if extension == "sdf" else "33\n")
    assert sorted(tmp_path.iterdir()) == [target]


def test_new_file_gets_the_umask_permissions(ibuprofen, tmp_path):
    previous = os.umask(0o027)
    try:
        ibuprofen.save_xyz(str(tmp_path / "new.xyz"))
    finally:
        os.umask(previous)
    assert stat.S_IMODE((tmp_path / "new.xyz").stat().st_mode) == 0o640


def test_symbolic_link_stays_a_link(ibuprofen, tmp_path):
    (tmp_path / "real").mkdir()
    real = tmp_path / "real" / "data.xyz"
    real.write_text("old")
    link = tmp_path / "link.xyz"
    link.symlink_to(real)
    ibuprofen.save_xyz(str(link))
    assert link.is_symlink() and os.readlink(link) == str(real)
    assert real.read_text().startswith("33\n")
    assert sorted(p.name for p in (tmp_path / "real").iterdir()) == ["data.xyz"]


def test_device_is_written_in_place(ibuprofen):
    ibuprofen.save_xyz("/dev/null")
    ibuprofen.save_sdf("/dev/null")
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)


@pytest.mark.parametrize("extension", FORMATS)
def test_directory_as_target(ibuprofen, tmp_path, extension):
    target = tmp_path / "folder"
    target.mkdir()
    (target / "inside").write_text("x")
    with pytest.raises(RuntimeError, match=re.escape(
            f"Could not write the {FORMATS[extension]} file '{target}'")):
        save(ibuprofen, extension, target)
    assert sorted(tmp_path.iterdir()) == [target] and target.is_dir()
    assert [p.name for p in target.iterdir()] == ["inside"]


@pytest.mark.parametrize("where, message", [
    ("description", "The description of structure 1 holds a line break; XYZ lines cannot "
                    "hold a line break"),
    ("symbol", "The symbol of atom 0 holds a line break; XYZ lines cannot hold a line break"),
])
@pytest.mark.parametrize("line_break", ["\n", "\r"], ids=["LF", "CR"])
def test_xyz_line_breaks_are_refused_before_the_file_is_touched(tmp_path, where, message,
                                                                line_break):
    p = Confpool()
    p.atom_symbols = ["O", "H"]
    for i in range(3):
        p.include_from_xyz(np.eye(2, 3) + i, f"s{i}")
    if where == "description":
        p[1].descr = f"d{line_break}O 9 9 9"
    else:
        p.atom_symbols = [f"O{line_break}", "H"]
    out = tmp_path / "old.xyz"
    out.write_bytes(b"old content")
    with pytest.raises(RuntimeError, match=f"^{re.escape(message)}$"):
        p.save_xyz(str(out))
    assert out.read_bytes() == b"old content"
    assert sorted(tmp_path.iterdir()) == [out]


def test_symbols_of_an_ensemble_without_structures_are_never_written(tmp_path):
    p = Confpool()
    p.atom_symbols = ["O\n"]
    p.save_xyz(str(tmp_path / "empty.xyz"))
    assert (tmp_path / "empty.xyz").read_bytes() == b"\n"


NUL_CALLS = {
    "include_from_file": lambda p, d: p.include_from_file(str(d / "good.xyz") + "\0/junk"),
    "save_xyz": lambda p, d: p.save_xyz(str(d / "good.xyz") + "\0.bak"),
    "save_sdf": lambda p, d: p.save_sdf(str(d / "good.xyz") + "\0.bak"),
    "sdf_name": lambda p, d: p.generate_connectivity(0, sdf_name=str(d / "good.xyz") + "\0"),
}


@pytest.mark.parametrize("call", NUL_CALLS.values(), ids=NUL_CALLS.keys())
def test_file_names_with_a_nul_byte_are_refused(ibuprofen, tmp_path, call):
    good = tmp_path / "good.xyz"
    ibuprofen.save_xyz(str(good))
    old = good.read_bytes()
    graph = ibuprofen.get_connectivity()
    with pytest.raises(ValueError, match="^embedded null byte$"):
        call(ibuprofen, tmp_path)
    assert good.read_bytes() == old
    assert sorted(tmp_path.iterdir()) == [good]
    assert ibuprofen.size == 300 and ibuprofen.get_connectivity() is graph


def test_longest_file_name_still_saves(ibuprofen, tmp_path):
    target = tmp_path / ("n" * 251 + ".xyz")
    ibuprofen.save_xyz(str(target))
    assert target.read_text().startswith("33\n")
    assert sorted(tmp_path.iterdir()) == [target]


@pytest.mark.skipif(os.geteuid() != 0, reason="giving a file away needs root")
def test_existing_file_keeps_its_owner(ibuprofen, tmp_path):
    target = tmp_path / "owned.xyz"
    target.write_text("old")
    os.chown(target, 1234, 5678)
    ibuprofen.save_xyz(str(target))
    assert (target.stat().st_uid, target.stat().st_gid) == (1234, 5678)
