"""Console output and regular-expression matching for the compiled ensemble."""
import re

__all__ = ["py_print", "get_matches"]


def py_print(text):
    """Show a progress, statistics or notice message to the user."""
    print(text, flush=True)


def get_matches(pattern, text):
    """Return the non-overlapping substrings of ``text`` that ``pattern`` matches, in order."""
    return [match.group(0) for match in re.finditer(pattern, text)]
