"""Saving files safely: a failed save leaves the old file byte for byte, permissions and links
survive, lines that would break the format and names with a NUL byte are refused."""
import hashlib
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
import typing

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
def test_full_disk_leaves_no_new_file(data_dir, tmp_path, extension):
    target = tmp_path / f"new.{extension}"
    outcome = save_with_size_limit(data_dir, extension, target, 64 * 1024)
    assert outcome == ["RuntimeError",
                       f"Could not write the {FORMATS[extension]} file '{target}'"]
    assert sorted(tmp_path.iterdir()) == []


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


# --- What the file system says, as an unprivileged user and as root see it -------------------

NOBODY = 65534


def user_ids(user):
    """The (uid, gid) a case runs under: 'unprivileged' is nobody when the run is root, else the
    run's own ids; 'root' needs a root run."""
    if user == "root":
        if os.geteuid() != 0:
            pytest.skip("needs a root run")
        return 0, 0
    return (NOBODY, NOBODY) if os.geteuid() == 0 else (os.geteuid(), os.getegid())


def other_ids(user):
    """Who plants the files of another user: root beside an unprivileged user, nobody beside
    root."""
    if os.geteuid() != 0:
        pytest.skip("files of another user need a root run")
    return (0, 0) if user == "unprivileged" else (NOBODY, NOBODY)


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
    """Every entry below folder: links with their text; folders, files and pipes with mode,
    inode, owner and group, files with their content too."""
    # os.walk, unlike rglob, goes on past a link the kernel refuses to follow.
    paths = [pathlib.Path(root, name) for root, dirs, files in os.walk(folder)
             for name in dirs + files]
    state = {}
    for path in sorted(paths):
        name = str(path.relative_to(folder))
        status = path.lstat()
        ids = (status.st_uid, status.st_gid)
        if stat.S_ISLNK(status.st_mode):
            state[name] = ("link", os.readlink(path))
        elif stat.S_ISDIR(status.st_mode):
            state[name] = ("dir", stat.S_IMODE(status.st_mode), ids)
        elif stat.S_ISREG(status.st_mode):
            state[name] = ("file", stat.S_IMODE(status.st_mode), status.st_ino,
                           path.read_bytes(), ids)
        else:
            state[name] = ("other", status.st_mode, status.st_ino, ids)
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


def group_file_in_closed_folder(folder, mode, gid):
    """folder/closed/tool.out of the given mode, of this process's owner and the given group."""
    target = closed_folder(folder, ("tool.out", mode))
    os.chown(target, os.geteuid(), gid)
    os.chmod(target, mode)  # a change of group drops set-id bits
    return target


def private_folder(folder, *files):
    """folder/secret, open to its owner alone, holding the given files."""
    (folder / "secret").mkdir()
    for name in files:
        prepare_file(folder / "secret" / name, 0o600)
    os.chmod(folder / "secret", 0o700)


class Case(typing.NamedTuple):
    """A save to the name that ``prepare`` returns (run as the saving user), after ``plant``
    (run as the other user, see other_ids) has put its files in place. ``succeeds``: the save
    returns, else raises the writer's error; ``expected``: how each entry of the folder
    changed, "same" or ("new", mode, "same inode" or "new inode") for the saved text, owner and
    group kept (a new file is the saver's)."""
    prepare: typing.Callable
    succeeds: bool
    expected: dict
    plant: typing.Optional[typing.Callable] = None
    sticky: bool = False  # the folder is root's, world-writable and sticky, as /tmp is
    setting: typing.Optional[str] = None  # a kernel protection (fs.<setting>) it needs on


WRITER_CASES = {
    "read-only file": Case(lambda d: prepare_file(d / "kept.out", 0o444), False,
                           {"kept.out": "same"}),
    "read-only file in a closed folder": Case(
        lambda d: closed_folder(d, ("kept.out", 0o444)), False,
        {"closed": "same", "closed/kept.out": "same"}),
    "writable file in a closed folder": Case(
        lambda d: closed_folder(d, ("data.out", 0o640), ("other.out", 0o644)), True,
        {"closed": "same", "closed/data.out": ("new", 0o640, "same inode"),
         "closed/other.out": "same"}),
    "new file in a closed folder": Case(lambda d: closed_folder(d), False, {"closed": "same"}),
    "writable file": Case(lambda d: prepare_file(d / "data.out", 0o604), True,
                          {"data.out": ("new", 0o604, "new inode")}),
    "new file": Case(lambda d: d / "new.out", True, {"new.out": ("new", 0o644, "new inode")}),
    "dangling link": Case(lambda d: links(d, "sub/made.out", "link.out"), True,
                          {"link.out": "same", "sub": "same",
                           "sub/made.out": ("new", 0o644, "new inode")}),
    "dangling link chain": Case(lambda d: links(d, "sub/made.out", "a.out", "b.out"), True,
                                {"a.out": "same", "b.out": "same", "sub": "same",
                                 "sub/made.out": ("new", 0o644, "new inode")}),
    "dangling absolute link": Case(lambda d: links(d, str(d / "sub" / "made.out"), "link.out"),
                                   True, {"link.out": "same", "sub": "same",
                                          "sub/made.out": ("new", 0o644, "new inode")}),
    "link loop": Case(lambda d: links(d, "a.out", "a.out", "b.out"), False,
                      {"a.out": "same", "b.out": "same", "sub": "same"}),
    "link to itself": Case(lambda d: links(d, "self.out", "self.out"), False,
                           {"self.out": "same", "sub": "same"}),
    "hard-linked file": Case(lambda d: hard_links(d, 0o640), True,
                             {"one.out": ("new", 0o640, "same inode"),
                              "two.out": ("new", 0o640, "same inode")}),
    "set-id bits, replaced": Case(lambda d: prepare_file(d / "tool.out", 0o6755), True,
                                  {"tool.out": ("new", 0o755, "new inode")}),
    "set-id bits, hard-linked": Case(lambda d: hard_links(d, 0o6755), True,
                                     {"one.out": ("new", 0o755, "same inode"),
                                      "two.out": ("new", 0o755, "same inode")}),
    "set-id bits, closed folder": Case(lambda d: closed_folder(d, ("tool.out", 0o6775)), True,
                                       {"closed": "same",
                                        "closed/tool.out": ("new", 0o775, "same inode")}),
    # Root's files, which the user may write but never own: they are written in place, so
    # they stay root's (a replacement would be the user's, or be refused in a sticky folder).
    "another user's file": Case(
        lambda d: d / "theirs.out", True, {"theirs.out": ("new", 0o666, "same inode")},
        plant=lambda d: prepare_file(d / "theirs.out", 0o666)),
    "another user's file in a sticky folder": Case(
        lambda d: d / "shared.out", True, {"shared.out": ("new", 0o666, "same inode")},
        plant=lambda d: prepare_file(d / "shared.out", 0o666), sticky=True),
    # The user may not change the mode; the kernel drops the set-group-id bit on the write.
    "another owner's set-group-id file in a closed folder": Case(
        lambda d: d / "closed" / "tool.out", True,
        {"closed": "same", "closed/tool.out": ("new", 0o775, "same inode")},
        plant=lambda d: group_file_in_closed_folder(d, 0o2775, NOBODY)),
}


# Root may write what others may not, and its writes keep set-id bits unless the writer drops
# them. Files that another user planted in a sticky folder are refused where the kernel's
# protections refuse open(name, "w") itself.
ROOT_CASES = {
    "read-only file": Case(lambda d: prepare_file(d / "kept.out", 0o444), True,
                           {"kept.out": ("new", 0o444, "new inode")}),
    "set-id bits, replaced": WRITER_CASES["set-id bits, replaced"],
    "set-id bits, hard-linked": WRITER_CASES["set-id bits, hard-linked"],
    "another user's file": Case(
        lambda d: d / "theirs.out", True, {"theirs.out": ("new", 0o640, "new inode")},
        plant=lambda d: prepare_file(d / "theirs.out", 0o640)),
    "planted link to a private file": Case(
        lambda d: private_folder(d, "f") or d / "out.out", False,
        {"secret": "same", "secret/f": "same", "out.out": "same"},
        plant=lambda d: os.symlink("secret/f", d / "out.out"), sticky=True,
        setting="protected_symlinks"),
    "planted dangling link into a private folder": Case(
        lambda d: private_folder(d) or d / "new.out", False,
        {"secret": "same", "new.out": "same"},
        plant=lambda d: os.symlink("secret/planted", d / "new.out"), sticky=True,
        setting="protected_symlinks"),
    "planted file": Case(
        lambda d: d / "planted.out", False, {"planted.out": "same"},
        plant=lambda d: prepare_file(d / "planted.out", 0o666), sticky=True,
        setting="protected_regular"),
    "planted pipe": Case(
        lambda d: d / "planted.fifo", False, {"planted.fifo": "same"},
        plant=lambda d: os.mkfifo(d / "planted.fifo") or os.chmod(d / "planted.fifo", 0o666),
        sticky=True, setting="protected_fifos"),
}


def kernel_protection(setting):
    try:
        return int(pathlib.Path("/proc/sys/fs", setting).read_text())
    except OSError:
        return 0


def check_writer_case(before, after, expected, new_text, saver):
    assert sorted(after) == sorted(expected)
    for name, change in expected.items():
        if change == "same":
            assert after[name] == before[name], name
        else:
            _, mode, inode = change
            kind, written_mode, written_inode, content, owner = after[name]
            assert (kind, written_mode, content) == ("file", mode, new_text), name
            if name in before:
                assert (written_inode == before[name][2]) == (inode == "same inode"), name
                assert owner == before[name][4], name
            else:
                assert owner == saver, name


def saved_text(pool, tmp_path, extension):
    reference = tmp_path / f"reference.{extension}"
    save(pool, extension, reference)
    new_text = reference.read_bytes()
    assert len(new_text) < len(OLD_CONTENT)
    return new_text


def run_writer_case(pool, tmp_path, folder, extension, case, user):
    if case.setting and kernel_protection(case.setting) < 1:
        pytest.skip(f"fs.{case.setting} is off on this machine")
    new_text = saved_text(pool, tmp_path, extension)
    uid, gid = user_ids(user)
    if case.sticky:
        os.chmod(folder, 0o1777)
    else:
        os.chown(folder, uid, gid)
    # Set up as the user, so that every file is the user's own, then save as the user.
    _, target = in_forked_child(lambda: str(case.prepare(folder)), uid, gid)
    if case.plant:
        assert in_forked_child(lambda: case.plant(folder) and None,
                               *other_ids(user)) == ["returned", None]
    before = file_state(folder)
    outcome = in_forked_child(lambda: save(pool, extension, target), uid, gid)
    if case.succeeds:
        assert outcome == ["returned", None]
    else:
        assert outcome == ["raised", "RuntimeError",
                           f"Could not write the {FORMATS[extension]} file '{target}'"]
    check_writer_case(before, file_state(folder), expected=case.expected, new_text=new_text,
                      saver=(uid, gid))


@pytest.mark.parametrize("case", WRITER_CASES)
@pytest.mark.parametrize("extension", FORMATS)
def test_writer_as_an_unprivileged_user(ibuprofen, tmp_path, user_dir, extension, case):
    run_writer_case(ibuprofen, tmp_path, user_dir, extension, WRITER_CASES[case],
                    "unprivileged")


@pytest.mark.parametrize("case", ROOT_CASES)
@pytest.mark.parametrize("extension", FORMATS)
def test_writer_as_root(ibuprofen, tmp_path, user_dir, extension, case):
    run_writer_case(ibuprofen, tmp_path, user_dir, extension, ROOT_CASES[case], "root")


# --- Names that stand for an open descriptor ---------------------------------------------------

def read_from_start(fd):
    os.lseek(fd, 0, os.SEEK_SET)
    chunks = []
    while chunk := os.read(fd, 1 << 20):
        chunks.append(chunk)
    return b"".join(chunks)


def identity(path):
    """What tells a file apart from a replacement: inode, owner and group."""
    status = os.stat(path)
    return [status.st_ino, status.st_uid, status.st_gid]


def to_stdout_file(pool, extension, folder):
    """Standard output appends to a file; the text goes into that file."""
    log = prepare_file(folder / "log.out")
    os.dup2(os.open(log, os.O_WRONLY | os.O_APPEND), 1)
    existed = {"log.out": identity(log)}
    save(pool, extension, "/dev/stdout")
    return existed, None


def to_stdout_pipe(pool, extension, folder):
    """Standard output is a pipe to another process, which copies it into a file."""
    read_end, write_end = os.pipe()
    with open(folder / "received.out", "wb") as received:
        reader = subprocess.Popen(["cat"], stdin=read_end, stdout=received)
    os.close(read_end)
    os.dup2(write_end, 1)
    os.close(write_end)
    try:
        save(pool, extension, "/dev/stdout")
    finally:
        os.dup2(os.open(os.devnull, os.O_WRONLY), 1)  # the reader sees the end
        reader.wait(timeout=30)
    return {}, None


def to_open_file(pool, extension, folder):
    opened = prepare_file(folder / "open.out")
    fd = os.open(opened, os.O_WRONLY)
    existed = {"open.out": identity(opened)}
    save(pool, extension, f"/dev/fd/{fd}")
    return existed, None


def to_unlinked_file(pool, extension, folder):
    """The only way to the file is the descriptor: what it reads afterwards is the outcome."""
    fd = os.open(prepare_file(folder / "gone.out"), os.O_RDWR)
    os.unlink(folder / "gone.out")
    save(pool, extension, f"/proc/self/fd/{fd}")
    return {}, hashlib.sha256(read_from_start(fd)).hexdigest()


# Each action prepares and saves in one child, as the user, and returns the identity of the
# files that existed before the save and, for a file without a name, the digest of what its
# descriptor reads afterwards. The folder is expected as in the cases above.
DESCRIPTOR_CASES = {
    "stdout into a file": (to_stdout_file, {"log.out": ("new", 0o644, "same inode")}),
    "stdout into a pipe": (to_stdout_pipe, {"received.out": ("new", 0o644, "new inode")}),
    "descriptor of an open file": (to_open_file, {"open.out": ("new", 0o644, "same inode")}),
    "descriptor of an unlinked file": (to_unlinked_file, {}),
}


@pytest.mark.parametrize("user", ["unprivileged", "root"])
@pytest.mark.parametrize("case", DESCRIPTOR_CASES)
@pytest.mark.parametrize("extension", FORMATS)
def test_names_of_descriptors_write_the_descriptors_file(ibuprofen, tmp_path, user_dir,
                                                         extension, case, user):
    action, expected = DESCRIPTOR_CASES[case]
    new_text = saved_text(ibuprofen, tmp_path, extension)
    uid, gid = user_ids(user)
    os.chown(user_dir, uid, gid)
    outcome = in_forked_child(lambda: action(ibuprofen, extension, user_dir), uid, gid)
    assert outcome[0] == "returned", outcome
    existed, read_back = outcome[1]
    before = {name: ("file", None, inode, None, (owner, group))
              for name, (inode, owner, group) in existed.items()}
    check_writer_case(before, file_state(user_dir), expected, new_text, saver=(uid, gid))
    if action is to_unlinked_file:
        assert read_back == hashlib.sha256(new_text).hexdigest()


# --- The temporary copy -------------------------------------------------------------------------

# Watches every open of a file in the folder (argv[1]) and records its name and mode while the
# opener waits for the answer: fanotify's permission events hold an open until they are
# answered, so the mode seen is the one the file had when it was created. Prints "ready", then,
# once its input closes, the list of [name, mode] of the regular files opened.
OPEN_WATCHER = textwrap.dedent("""
    import ctypes, json, os, select, stat, struct, sys
    FAN_CLASS_CONTENT, FAN_CLOEXEC, FAN_ALLOW, FAN_MARK_ADD = 0x04, 0x01, 0x01, 0x01
    FAN_OPEN_PERM, FAN_EVENT_ON_CHILD = 0x00010000, 0x08000000
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fanotify_mark.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint64, ctypes.c_int,
                                   ctypes.c_char_p]
    group = libc.fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, os.O_RDONLY | os.O_CLOEXEC)
    if group < 0 or libc.fanotify_mark(group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD,
                                       -100, sys.argv[1].encode()) != 0:
        print(json.dumps(os.strerror(ctypes.get_errno())), flush=True)
        sys.exit()
    print(json.dumps("ready"), flush=True)
    opened = []
    while True:
        ready, _, _ = select.select([group, sys.stdin], [], [])
        if group not in ready:
            break
        events = os.read(group, 1 << 16)
        offset = 0
        while offset < len(events):
            length, _, _, _, _, fd, _ = struct.unpack_from("IBBHQii", events, offset)
            offset += length
            if fd < 0:
                continue
            status = os.fstat(fd)
            if stat.S_ISREG(status.st_mode):
                name = os.path.basename(os.readlink(f"/proc/self/fd/{fd}"))
                opened.append([name, stat.S_IMODE(status.st_mode)])
            os.write(group, struct.pack("iI", fd, FAN_ALLOW))
            os.close(fd)
    print(json.dumps(opened), flush=True)
""")


@pytest.mark.parametrize("user", ["unprivileged", "root"])
def test_a_private_files_new_text_is_never_open_to_others(ibuprofen, user_dir, user):
    if os.geteuid() != 0:
        pytest.skip("watching the opens of another process needs root")
    uid, gid = user_ids(user)
    os.chown(user_dir, uid, gid)
    _, target = in_forked_child(lambda: str(prepare_file(user_dir / "private.out", 0o600)),
                                uid, gid)
    watcher = subprocess.Popen([sys.executable, "-c", OPEN_WATCHER, str(user_dir)],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        started = json.loads(watcher.stdout.readline())
        if started != "ready":
            pytest.skip(f"fanotify cannot watch the folder here: {started}")
        outcome = in_forked_child(lambda: ibuprofen.save_xyz(target), uid, gid)
    finally:
        report, _ = watcher.communicate(timeout=30)
    assert outcome == ["returned", None]
    temporaries = [mode for name, mode in json.loads(report) if name != "private.out"]
    assert temporaries, "the save went through no temporary file"
    assert all(mode & 0o077 == 0 for mode in temporaries), temporaries
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600
