"""The README's Python example runs as it stands."""

import contextlib
import io
import os
import re
import shutil

from conftest import ROOT


def test_the_readmes_example_runs(tmp_path, monkeypatch):
    readme = (ROOT / "README.md").read_text()
    section = readme[readme.index("\n## Python\n") :]
    example = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    (tmp_path / "samples").mkdir()
    shutil.copy(ROOT / "samples" / "blink.gif", tmp_path / "samples")
    monkeypatch.chdir(tmp_path)
    with contextlib.redirect_stdout(io.StringIO()) as out:
        exec(compile(example, "README.md", "exec"), {})
    assert out.getvalue().splitlines()[0] == "(32, 32) 0 (0, 0, 0) [] ('trailer', 318)"
    assert sorted(os.listdir(tmp_path)) == ["blink-0.png", "blink-1.png", "blink-2.png", "samples"]
