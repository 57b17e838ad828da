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


def test_module_attributes_and_no_functions():
    assert molvex_base.__doc__ is None
    assert molvex_base.address_leaks_enabled is False
    assert molvex_base.vorpa_enabled is True
    public = [name for name in dir(molvex_base) if not name.startswith("__")]
    assert {"Confpool", "MolProxy", "address_leaks_enabled", "vorpa_enabled"} <= set(public)
    assert not [name for name in public if callable(getattr(molvex_base, name))
                and not isinstance(getattr(molvex_base, name), type)]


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
