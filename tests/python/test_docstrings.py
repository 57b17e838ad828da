"""Docstrings describe what the methods do today: their examples call only what exists."""
import re

import pytest

from molvex import Confpool, ConfpoolIterator, ConfpoolSlice, MolProxy
from molvex.pyutils import moltopology

CLASSES = [Confpool, MolProxy, ConfpoolIterator, ConfpoolSlice]


def docstrings():
    for cls in CLASSES:
        yield cls.__name__, cls.__doc__ or ""
        for name, member in vars(cls).items():
            if getattr(member, "__doc__", None):
                yield f"{cls.__name__}.{name}", member.__doc__


def examples(text):
    """The code blocks of a docstring."""
    return re.findall(r"\.\. code-block:: python\n\n((?:    .*\n|\n)+)", text + "\n")


# In the examples p is an ensemble, m and p[i] are proxies.
ATTRIBUTE_USES = [
    (re.compile(r"(?<![\w.\]])p\.(\w+)"), Confpool),
    (re.compile(r"(?<![\w.])p\[[^\]]*\]\.(\w+)"), MolProxy),
    (re.compile(r"(?<![\w.])m\.(\w+)"), MolProxy),
]


def test_the_examples_are_found():
    blocks = [block for _, text in docstrings() for block in examples(text)]
    assert len(blocks) >= 20
    assert any("generate_connectivity(0" in block for block in blocks)


@pytest.mark.parametrize("where, text", list(docstrings()), ids=lambda value: str(value)[:40])
def test_examples_use_only_existing_attributes(where, text):
    missing = [(cls.__name__, name)
               for block in examples(text)
               for pattern, cls in ATTRIBUTE_USES
               for name in pattern.findall(block)
               if not hasattr(cls, name)]
    assert not missing, f"the docstring of {where} shows {missing}, which do not exist"


def test_generate_connectivity_names_the_default_factor():
    doc = Confpool.generate_connectivity.__doc__
    assert f"``mult`` (default {moltopology.DEFAULT_MULT})" in doc
    assert moltopology.DEFAULT_MULT == 1.25

