"""The ctypes mirrors of _capi are the header's records: a C program made
from the mirrors, compiled against include/giffilter/frames.h, prints every
record's size and every field's offset and size; they must be what ctypes
says. A field the header renames stops the compile; one it adds, moves or
widens shows here. (The headers' numbers and words need no such check: the
build writes _header.py from them.)"""

import ctypes
import os
import subprocess

import pytest

from giffilter import _capi

HEADER_DIR = os.environ.get("GIFFILTER_INCLUDE") or os.path.join(os.path.dirname(__file__), "..", "..", "include")


def _program():
    lines = ["#include <stddef.h>", "#include <stdio.h>", '#include "giffilter/frames.h"', "int main(void) {"]
    for record in _capi.RECORDS:
        name = record.__name__
        lines.append(f'    printf("{name} %zu\\n", sizeof({name}));')
        for field, _ in record._fields_:
            lines.append(f'    printf("{name}.{field} %zu %zu\\n", offsetof({name}, {field}), '
                         f"sizeof((({name}*)0)->{field}));")
    lines += ["    return 0;", "}"]
    return "\n".join(lines) + "\n"


@pytest.fixture(scope="module")
def header_says(tmp_path_factory):
    compiler = os.environ.get("GIFFILTER_CC") or "cc"
    folder = tmp_path_factory.mktemp("layout")
    source, program = folder / "layout.c", folder / "layout"
    source.write_text(_program())
    try:
        built = subprocess.run([compiler, "-std=c11", "-Wall", "-Werror", "-I", HEADER_DIR, str(source), "-o",
                                str(program)], capture_output=True, text=True)
    except FileNotFoundError:
        pytest.skip(f"SKIPPED: no C compiler '{compiler}' (set GIFFILTER_CC)")
    assert built.returncode == 0, built.stderr
    said = {}
    for line in subprocess.run([str(program)], capture_output=True, text=True, check=True).stdout.splitlines():
        key, _, value = line.partition(" ")
        said.setdefault(key, []).append(value)
    return said


def test_records_are_laid_out_as_the_header_says(header_says):
    for record in _capi.RECORDS:
        name = record.__name__
        assert header_says[name] == [str(ctypes.sizeof(record))], name
        for field, _ in record._fields_:
            mirror = getattr(record, field)
            assert header_says[f"{name}.{field}"] == [f"{mirror.offset} {mirror.size}"], f"{name}.{field}"
