"""Saving files safely: a failed save leaves the old file byte for byte, permissions and links
survive, lines that would break the format and names with a NUL byte are refused."""
import json
import os
import pathlib
import re
import select
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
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


@pytest.mark.parametrize("extension", FORMATS)
def test_pipe_is_written_in_place(ibuprofen, tmp_path, extension):
    reference = tmp_path / f"reference.{extension}"
    save(ibuprofen, extension, reference)
    pipe = tmp_path / "pipe"
    os.mkfifo(pipe)
    received = tmp_path / "received"
    # The reader is another process, since the save holds the interpreter lock while it waits
    # for one, and it copies into a file, so it never waits for this process either. A writer
    # that renamed over the pipe would leave the reader waiting, until the timeout.
    with open(received, "wb") as copy:
        reader = subprocess.Popen(["cat", str(pipe)], stdout=copy)
    try:
        save(ibuprofen, extension, pipe)
        reader.wait(timeout=30)
    finally:
        reader.kill()
        reader.wait()
    assert received.read_bytes() == reference.read_bytes()
    assert stat.S_ISFIFO(pipe.lstat().st_mode)
    assert sorted(tmp_path.iterdir()) == [pipe, received, reference]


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


# --- What the file system says, as an unprivileged user sees it -------------------------------

NOBODY = 65534


def user_ids(user):
    """The (uid, gid) a case runs under: 'unprivileged' is nobody when the run is root, else the
    run's own ids; 'root' needs a root run."""
    if user == "root":
        if os.geteuid() != 0:
            pytest.skip("needs a root run")
        return 0, 0
    return (NOBODY, NOBODY) if os.geteuid() == 0 else (os.geteuid(), os.getegid())


def in_forked_child(action, uid, gid, timeout=60):
    """Run ``action()`` in a forked child under the given ids, umask 022; returns ["returned",
    its result] or ["raised", type name, message]. The ensemble is already in the child's
    memory, so the child reads nothing of the repository."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(read_end)
            if (uid, gid) != (os.geteuid(), os.getegid()):
                os.setgroups([])
                os.setgid(gid)
                os.setuid(uid)
            os.umask(0o022)
            try:
                outcome = ["returned", action()]
            except Exception as error:
                outcome = ["raised", type(error).__name__, str(error)]
            os.write(write_end, json.dumps(outcome).encode())
        finally:
            os._exit(0)  # none of the test run's own clean-up runs twice
    os.close(write_end)
    try:
        ready, _, _ = select.select([read_end], [], [], timeout)
        report = os.read(read_end, 1 << 16) if ready else None
    finally:
        os.close(read_end)
        if not ready:
            os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    assert report is not None, "the save did not return in time"
    return json.loads(report)


@pytest.fixture
def user_dir():
    """A fresh folder outside pytest's private tree, which an unprivileged child can reach."""
    folder = pathlib.Path(tempfile.mkdtemp(prefix="molvex-writer-"))
    os.chmod(folder, 0o777)
    yield folder
    for root, dirs, _ in os.walk(folder):
        for name in dirs:
            os.chmod(os.path.join(root, name), 0o755, follow_symlinks=False)
    shutil.rmtree(folder)


def file_state(folder):
    """Every entry below folder: links with their text, files with mode, inode and content."""
    state = {}
    for path in sorted(folder.rglob("*")):
        name = str(path.relative_to(folder))
        if path.is_symlink():
            state[name] = ("link", os.readlink(path))
        elif path.is_dir():
            state[name] = ("dir", stat.S_IMODE(path.stat().st_mode))
        else:
            status = path.stat()
            state[name] = ("file", stat.S_IMODE(status.st_mode), status.st_ino,
                           path.read_bytes())
    return state


# Longer than either saved text, so a file written in place without being cut first keeps a
# tail of old bytes.
OLD_CONTENT = b"old content, longer than the new\n" * 60000


def prepare_file(path, mode=0o644, content=OLD_CONTENT):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(content)
    os.chmod(path, mode)
    return path


def closed_folder(folder, *files):
    """folder/closed holding the given (name, mode) files, then closed to new entries."""
    for name, mode in files:
        prepare_file(folder / "closed" / name, mode)
    (folder / "closed").mkdir(exist_ok=True)
    os.chmod(folder / "closed", 0o555)
    return folder / "closed" / (files[0][0] if files else "new.out")


def links(folder, target_name, *chain):
    """chain[0] -> chain[1] -> ... -> target_name, each link written relative to its folder."""
    (folder / "sub").mkdir()
    for name, points_to in zip(chain, chain[1:] + (target_name,)):
        os.symlink(points_to, folder / name)
    return folder / chain[0]


def hard_links(folder, mode):
    one = prepare_file(folder / "one.out", mode)
    os.link(one, folder / "two.out")
    return one


# Each case prepares its files in the child, as the user, and names the file to save to; the
# result is what the save raised (None or the writer's error for that name) and how each
# entry of the folder changed: "new" is the saved text, "same" the entry as it was before.
WRITER_CASES = {
    "read-only file": (lambda d: prepare_file(d / "kept.out", 0o444), False,
                       {"kept.out": "same"}),
    "read-only file in a closed folder": (lambda d: closed_folder(d, ("kept.out", 0o444)), False,
                                          {"closed": "same", "closed/kept.out": "same"}),
    "writable file in a closed folder": (
        lambda d: closed_folder(d, ("data.out", 0o640), ("other.out", 0o644)), True,
        {"closed": "same", "closed/data.out": ("new", 0o640, "same inode"),
         "closed/other.out": "same"}),
    "new file in a closed folder": (lambda d: closed_folder(d), False, {"closed": "same"}),
    "writable file": (lambda d: prepare_file(d / "data.out", 0o604), True,
                      {"data.out": ("new", 0o604, "new inode")}),
    "new file": (lambda d: d / "new.out", True, {"new.out": ("new", 0o644, "new inode")}),
    "dangling link": (lambda d: links(d, "sub/made.out", "link.out"), True,
                      {"link.out": "same", "sub": "same",
                       "sub/made.out": ("new", 0o644, "new inode")}),
    "dangling link chain": (lambda d: links(d, "sub/made.out", "a.out", "b.out"), True,
                            {"a.out": "same", "b.out": "same", "sub": "same",
                             "sub/made.out": ("new", 0o644, "new inode")}),
    "dangling absolute link": (lambda d: links(d, str(d / "sub" / "made.out"), "link.out"), True,
                               {"link.out": "same", "sub": "same",
                                "sub/made.out": ("new", 0o644, "new inode")}),
    "link loop": (lambda d: links(d, "a.out", "a.out", "b.out"), False,
                  {"a.out": "same", "b.out": "same", "sub": "same"}),
    "link to itself": (lambda d: links(d, "self.out", "self.out"), False,
                       {"self.out": "same", "sub": "same"}),
    "hard-linked file": (lambda d: hard_links(d, 0o640), True,
                         {"one.out": ("new", 0o640, "same inode"),
                          "two.out": ("new", 0o640, "same inode")}),
    "set-id bits, replaced": (lambda d: prepare_file(d / "tool.out", 0o6755), True,
                              {"tool.out": ("new", 0o755, "new inode")}),
    "set-id bits, hard-linked": (lambda d: hard_links(d, 0o6755), True,
                                 {"one.out": ("new", 0o755, "same inode"),
                                  "two.out": ("new", 0o755, "same inode")}),
    "set-id bits, closed folder": (lambda d: closed_folder(d, ("tool.out", 0o6775)), True,
                                   {"closed": "same",
                                    "closed/tool.out": ("new", 0o775, "same inode")}),
}


def check_writer_case(before, after, expected, new_text):
    assert sorted(after) == sorted(expected)
    for name, change in expected.items():
        if change == "same":
            assert after[name] == before[name], name
        else:
            text, mode, inode = change
            kind, written_mode, written_inode, content = after[name]
            assert (kind, written_mode, content) == ("file", mode, new_text), name
            if name in before:
                assert (written_inode == before[name][2]) == (inode == "same inode"), name


# Root may write what others may not, and its writes keep set-id bits unless the writer drops
# them.
ROOT_CASES = {
    "read-only file": (lambda d: prepare_file(d / "kept.out", 0o444), True,
                       {"kept.out": ("new", 0o444, "new inode")}),
    "set-id bits, replaced": WRITER_CASES["set-id bits, replaced"],
    "set-id bits, hard-linked": WRITER_CASES["set-id bits, hard-linked"],
}


def run_writer_case(pool, tmp_path, folder, extension, case, user):
    prepare, succeeds, expected = case
    reference = tmp_path / f"reference.{extension}"
    save(pool, extension, reference)
    uid, gid = user_ids(user)
    os.chown(folder, uid, gid)
    # Set up as the user, so that every file is the user's own, then save as the user.
    _, target = in_forked_child(lambda: str(prepare(folder)), uid, gid)
    before = file_state(folder)
    outcome = in_forked_child(lambda: save(pool, extension, target), uid, gid)
    if succeeds:
        assert outcome == ["returned", None]
    else:
        assert outcome == ["raised", "RuntimeError",
                           f"Could not write the {FORMATS[extension]} file '{target}'"]
    new_text = reference.read_bytes()
    assert len(new_text) < len(OLD_CONTENT)
    check_writer_case(before, file_state(folder), expected, new_text)


@pytest.mark.parametrize("case", WRITER_CASES)
@pytest.mark.parametrize("extension", FORMATS)
def test_writer_as_an_unprivileged_user(ibuprofen, tmp_path, user_dir, extension, case):
    run_writer_case(ibuprofen, tmp_path, user_dir, extension, WRITER_CASES[case],
                    "unprivileged")


@pytest.mark.parametrize("case", ROOT_CASES)
@pytest.mark.parametrize("extension", FORMATS)
def test_writer_as_root(ibuprofen, tmp_path, user_dir, extension, case):
    run_writer_case(ibuprofen, tmp_path, user_dir, extension, ROOT_CASES[case], "root")
