"""The module's shape: classes, attributes and the registration scheme's errors."""
import gc
import re
import sys
import weakref

import pytest

import molvex
import molvex_base
from molvex import Confpool, MolProxy


def test_package_reexports_the_compiled_classes():
    assert molvex.Confpool is molvex_base.Confpool
    assert molvex.MolProxy is molvex_base.MolProxy
    assert set(molvex.__all__) >= {"Confpool", "MolProxy"}


def test_children_import_the_package_and_module_of_this_process():
    from isolated import run_python
    done = run_python("import molvex, molvex_base; print(molvex.__file__); print(molvex_base.__file__)")
    assert done.stdout.splitlines() == [molvex.__file__, molvex_base.__file__], done.stderr


@pytest.mark.parametrize("expected", ["copy", "build"])
def test_a_module_on_pythonpath_wins_over_build_in_the_run_and_its_children(tmp_path, expected):
    # The sanitizer runs put their own build on PYTHONPATH while build/ exists too; a copy of
    # the module stands in for theirs. The run has to refuse to go on with any other module.
    import os
    import pathlib
    import shutil
    import subprocess

    from conftest import REPO_ROOT
    copy = tmp_path / "elsewhere"
    copy.mkdir()
    shutil.copy(molvex_base.__file__, copy)
    folder = {"copy": copy, "build": pathlib.Path(molvex_base.__file__).parent}[expected]
    done = subprocess.run(
        [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider",
         f"{__file__}::test_children_import_the_package_and_module_of_this_process"],
        env=dict(os.environ, PYTHONPATH=str(copy), MOLVEX_EXPECT_MODULE_DIR=str(folder)),
        cwd=REPO_ROOT, capture_output=True, text=True, timeout=300)
    if expected == "copy":
        assert done.returncode == 0, done.stdout + done.stderr
        assert "1 passed" in done.stdout
    else:
        assert done.returncode != 0
        module = copy / pathlib.Path(molvex_base.__file__).name
        assert f"molvex_base was imported from {module}, not from {folder}" in done.stderr


def test_module_attributes_and_no_functions():
    assert molvex_base.__doc__ is None
    assert molvex_base.address_leaks_enabled is False
    assert molvex_base.vorpa_enabled is True
    # The four classes and the two flags, nothing else: no function, no stray name.
    public = {name for name in dir(molvex_base) if not name.startswith("__")}
    assert public == {"Confpool", "MolProxy", "ConfpoolIterator", "ConfpoolSlice",
                      "address_leaks_enabled", "vorpa_enabled"}
    assert all(isinstance(getattr(molvex_base, name), type) for name in public
               if callable(getattr(molvex_base, name)))


def test_classes_belong_to_the_module():
    assert Confpool.__module__ == "molvex_base"
    assert MolProxy.__module__ == "molvex_base"
    assert Confpool.__doc__.startswith(
        "The core class of Molvex library responsible for storing and manipulating "
        "conformer ensembles.")
    assert "p = Confpool()" in Confpool.__doc__


@pytest.mark.parametrize("call", [lambda: MolProxy(), lambda: Confpool(1)])
def test_constructors_that_do_not_exist_raise_type_error(call):
    with pytest.raises(TypeError):
        call()


def test_molproxy_has_no_constructor_message():
    with pytest.raises(TypeError, match="No constructor defined!$"):
        MolProxy()


@pytest.mark.parametrize("name, value", [("size", 3), ("natoms", 5), ("anything", 1)])
def test_readonly_and_unknown_attributes_raise_attribute_error(name, value):
    with pytest.raises(AttributeError):
        setattr(Confpool(), name, value)


@pytest.mark.parametrize("call", [
    lambda p: p.include_from_file(),
    lambda p: p.include_from_file(1),
    lambda p: p.include_from_file("a", "b"),
    lambda p: p.save_xyz(filename=None),
    lambda p: p.save_xyz(name="a.xyz"),
])
def test_mismatched_arguments_list_the_signature(call):
    signature = ("incompatible function arguments. The following argument types are supported:\n"
                 "    1. (self: molvex_base.Confpool, filename: str)")
    with pytest.raises(TypeError, match=re.escape(signature)):
        call(Confpool())


def test_keyword_arguments_bind_by_name(tmp_path):
    path = tmp_path / "empty.xyz"
    Confpool().save_xyz(filename=str(path))
    assert path.read_text() == "\n"


def test_signature_lines():
    assert Confpool.include_from_file.__doc__.startswith(
        "include_from_file(self: molvex_base.Confpool, filename: str) -> int\n")
    assert Confpool.save_xyz.__doc__.startswith(
        "save_xyz(self: molvex_base.Confpool, filename: str) -> None\n")
    assert Confpool.size.__doc__ == (
        "Read-only. Get the number of stored conformers as integer. Equivalent to ``len(p)``")


def test_new_ensemble():
    p = Confpool()
    assert len(p) == 0 and p.size == 0 and p.natoms == 0
    assert repr(p) == "Confpool with 0 structures and 0 atoms"


def test_ensemble_is_freed_with_its_last_reference(data_dir):
    p = Confpool()
    p.include_from_file(str(data_dir / "ibuprofen.xyz"))
    ref = weakref.ref(p)
    del p
    gc.collect()
    assert ref() is None


def test_failed_support_import_creates_no_ensemble(monkeypatch):
    # A None entry in sys.modules makes the import raise ImportError.
    monkeypatch.setitem(sys.modules, "molvex.pyutils.utils", None)
    with pytest.raises(ImportError):
        Confpool()
    monkeypatch.undo()
    assert len(Confpool()) == 0


def exact(text):
    return "^" + re.escape(text) + "$"


def is_bound_function(member):
    """A method of the binding layer: the pickle helper each class also has is a plain method
    descriptor, which reads no C++ object."""
    return type(member).__name__ == "instancemethod" and bool(member.__doc__)


def bound_members(cls):
    """(name, kind, positional argument count) of every method and property the class binds."""
    members = []
    for name, member in vars(cls).items():
        if isinstance(member, property):
            members.append((name, "get", 0))
            if member.fset is not None:
                members.append((name, "set", 1))
        elif name not in ("__init__", "__new__") and is_bound_function(member):
            # The first line of a pybind11 docstring is the signature: name(self: ..., ...).
            params, depth, count = member.__doc__.split(")")[0].split("(", 1)[1], 0, 1
            for char in params:
                depth += char in "[(" and 1 or char in "])" and -1 or 0
                count += char == "," and depth == 0
            positional = count - 1 - params.count("**kwargs")
            members.append((name, "call", positional))
    return members


CLASSES = ("Confpool", "MolProxy", "ConfpoolIterator", "ConfpoolSlice")

# Runs in a child interpreter: such instances used to reach the C++ code as uninitialised memory,
# which crashed the interpreter or gave garbage values.
SWEEP_SCRIPT = """
    import json
    import sys
    import molvex_base

    for class_name, name, kind, positional in json.loads(sys.argv[1]):
        cls = getattr(molvex_base, class_name)
        bare = cls.__new__(cls)
        try:
            if kind == "get":
                getattr(bare, name)
            elif kind == "set":
                setattr(bare, name, None)
            else:
                getattr(cls, name)(bare, *[None] * positional)
            outcome = "no error"
        except Exception as error:
            outcome = f"{type(error).__name__}: {error}"
        print(class_name, name, kind, outcome, flush=True)
"""


def test_instances_made_without_init_refuse_every_member():
    import json

    from isolated import run_python
    members = [(c, *member) for c in CLASSES for member in bound_members(getattr(molvex_base, c))]
    assert len(members) > 40
    done = run_python(SWEEP_SCRIPT, json.dumps(members))
    expected = [f"{c} {name} {kind} TypeError: {c} object is not initialized: it was made by "
                f"{c}.__new__ without __init__" for c, name, kind, _ in members]
    assert done.stdout.splitlines() == expected, done.stderr
    assert done.returncode == 0


def test_uninitialized_ensembles_are_refused_as_arguments_and_can_still_be_initialized():
    from isolated import run_python
    done = run_python("""
        from molvex import Confpool
        bare = Confpool.__new__(Confpool)
        p = Confpool()
        for action in (lambda: p.include_subset(bare, []), lambda: repr(bare)):
            try:
                action()
            except TypeError as error:
                print(error)
        bare.__init__()
        p.include_subset(bare, [])
        print(repr(bare))
    """)
    assert done.stdout.splitlines() == [
        "Confpool object is not initialized: it was made by Confpool.__new__ without __init__"] * 2 + [
        "Confpool with 0 structures and 0 atoms"], done.stderr
