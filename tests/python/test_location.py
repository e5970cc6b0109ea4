"""Where the module finds libfilterhost: the folder its _location names (the
build tree's here, the install's once installed), or GIFFILTER_LIBRARY_DIR."""

import os
import subprocess
import sys

from giffilter import _capi, _location


def test_the_library_loaded_is_the_one_location_names():
    assert "GIFFILTER_LIBRARY_DIR" not in os.environ
    assert _capi.library_path() == os.path.join(_location.library_dir(), _location.LIBRARY)
    with open("/proc/self/maps") as maps:
        loaded = {line.split()[-1] for line in maps if "/libfilterhost.so" in line}
    assert loaded == {os.path.realpath(_capi.library_path())}


def test_the_environment_names_another_folder(tmp_path):
    environment = dict(os.environ, GIFFILTER_LIBRARY_DIR=str(tmp_path))
    run = subprocess.run([sys.executable, "-c", "import giffilter"], env=environment, capture_output=True, text=True)
    assert run.returncode != 0 and str(tmp_path / _location.LIBRARY) in run.stderr
