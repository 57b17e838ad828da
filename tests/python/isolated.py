"""Running a test script in a child interpreter, for faults that would kill the test run."""
import os
import pathlib
import resource
import subprocess
import sys
import textwrap


def python_command(code, *args):
    """The command that runs ``code`` (indented as in the test) with the given arguments."""
    return [sys.executable, "-c", textwrap.dedent(code), *args]


def child_environment(**extra):
    """This environment with the package and the built module importable from the folders
    this process imported them from (a sanitized build when the run has one), and ``extra``."""
    import molvex
    import molvex_base

    paths = [str(pathlib.Path(molvex.__file__).parents[1]),
             str(pathlib.Path(molvex_base.__file__).parent)]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(paths + [os.environ.get("PYTHONPATH", "")]))
    env.update(extra)
    return env


def address_space_limit(nbytes):
    """A preexec function for the child: a fault that allocates without bound then ends in
    MemoryError instead of taking the machine's memory. One BLAS thread keeps the interpreter
    itself well inside the limit."""
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (nbytes, nbytes))
    return limit


def run_python(code, *args, timeout=120, memory_limit=None):
    """Run ``code`` in a fresh interpreter; returns the finished process (text output)."""
    return subprocess.run(python_command(code, *args), capture_output=True, text=True,
                          timeout=timeout, env=child_environment(OPENBLAS_NUM_THREADS="1"),
                          preexec_fn=memory_limit and address_space_limit(memory_limit))
