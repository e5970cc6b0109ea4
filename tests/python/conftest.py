"""Fixtures for the module's tests: the tool they are compared with, the
samples and the corpus. ctest gives their places in the environment
(tests/python/CMakeLists.txt); by hand:

    PYTHONPATH=build/python GIFFILTER_TOOL=build/giffilter /usr/bin/python3 -m pytest tests/python
    ... --whole-corpus   also the corpus files whose canvas is past the default limit (minutes)"""

import hashlib
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))

ROOT = pathlib.Path(__file__).resolve().parents[2]
FRAME_LINE = re.compile(r"^  frame (\d+) sha256: ([0-9a-f]{64})$")


def pytest_addoption(parser):
    parser.addoption("--whole-corpus", action="store_true",
                     help="also compare the corpus files whose canvas is past the default limit")


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("GIFFILTER_TOOL") or str(ROOT / "build" / "giffilter")
    if not os.access(path, os.X_OK):
        pytest.skip(f"SKIPPED: no giffilter tool at {path} (set GIFFILTER_TOOL)")
    return path


@pytest.fixture(scope="session")
def samples():
    return sorted((ROOT / "samples").glob("*.gif"))


def corpus_files():
    """Every file of the corpus, or None without one."""
    folder = os.environ.get("GIFFILTER_CORPUS") or str(ROOT.parent / "shared" / "corpus")
    if not os.path.isdir(folder):
        return None
    # Every file, whatever its name: many have no .gif ending, some ':' or ','.
    return sorted(str(p) for p in pathlib.Path(folder).rglob("*") if p.is_file())


@pytest.fixture(scope="session")
def corpus():
    files = corpus_files()
    if not files:
        pytest.skip("SKIPPED: no corpus (set GIFFILTER_CORPUS to ../shared/corpus)")
    return files


def run_tool(tool, *args, stdin=None):
    return subprocess.run([tool, *args], input=stdin, capture_output=True, check=False)


def tool_json(tool, paths):
    """The tool's `info --json` records, by file."""
    listing = "\n".join(paths) + "\n"
    out = run_tool(tool, "info", "--json", "--files-from", "-", stdin=listing.encode())
    records = (json.loads(line) for line in out.stdout.decode().splitlines())
    return {record["file"]: record for record in records}


def tool_frames(tool, paths, *extra):
    """The frame checksums `render --coalesce --checksum` prints, by file (in
    the order given, which the tool keeps with any -j)."""
    listing = "\n".join(paths) + "\n"
    out = run_tool(tool, "render", "--coalesce", "--checksum", *extra, "--files-from", "-", stdin=listing.encode())
    known = set(paths)
    frames = {}
    current = None
    for line in out.stdout.decode("utf-8", "replace").splitlines():
        match = FRAME_LINE.match(line)
        if match:
            frames.setdefault(current, []).append(match.group(2))
        elif not line.startswith("  "):
            current = _owner(line, known) or current
    return frames


def _owner(line, known):
    # "PATH image N: ..." or "PATH: N images, ...", where PATH may hold either.
    for separator in (" image ", ": "):
        at = line.find(separator)
        while at != -1:
            if line[:at] in known:
                return line[:at]
            at = line.find(separator, at + 1)
    return None


def frame_sums(doc):
    return [hashlib.sha256(frame.rgba).hexdigest() for frame in doc.frames()]
