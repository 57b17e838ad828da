// Docstrings of the Python classes, kept together so that the registrations stay short.
#pragma once

namespace molvex::docs {

inline constexpr const char* confpool_class = R"doc(The core class of Molvex library responsible for storing and manipulating conformer ensembles.

.. code-block:: python

    from molvex import Confpool
    p = Confpool()  # Empty ensemble, ready to use
)doc";

inline constexpr const char* include_from_file = R"doc(
Load all conformers of a multi-structure XYZ file into the ensemble.

The conformers are appended after the ones already stored; they must have the same
atoms, in the same order, as the ensemble. Returns the number of conformers read
from ``filename``.

.. code-block:: python

    p = Confpool()
    n = p.include_from_file("structures.xyz")
    print(n)  # 701
)doc";

inline constexpr const char* save_xyz = R"doc(
Save all conformers with their descriptions to the XYZ file ``filename``, in the order
of the ensemble.

.. code-block:: python

    p.save_xyz("my_conformers.xyz")
)doc";

inline constexpr const char* size =
    "Read-only. Get the number of stored conformers as integer. Equivalent to ``len(p)``";

inline constexpr const char* natoms =
    "Read-only. Get the number of atoms in a single stored conformer (all conformers have the "
    "same number of atoms).";

}  // namespace molvex::docs
