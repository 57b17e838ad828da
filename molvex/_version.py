"""The version of molvex, written only here: the package, the Python build and CMake read it."""

__version__ = "0.1.0"
