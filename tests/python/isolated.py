"""Running a test script in a child interpreter, for faults that would kill the test run."""
import os
import subprocess
import sys
import textwrap

from conftest import REPO_ROOT


def python_command(code):
    """The command that runs ``code`` with the package and the built module importable."""
    return [sys.executable, "-c", textwrap.dedent(code)]


def child_environment(**extra):
    paths = [str(REPO_ROOT), str(REPO_ROOT / "build" / "python")]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(paths + [os.environ.get("PYTHONPATH", "")]))
    env.update(extra)
    return env


def run_python(code, timeout=120, **env):
    """Run ``code`` in a fresh interpreter; returns the finished process (text output)."""
    return subprocess.run(python_command(code), env=child_environment(**env), capture_output=True,
                          text=True, timeout=timeout)
