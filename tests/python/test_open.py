"""What open takes (paths, bytes, file objects, its keywords) and how it
fails: OSError with the system's errno, giffilter.Error in the tool's words
for what is no GIF, and never for damage."""

import errno
import io
import os
import pathlib

import pytest

import giffilter
from conftest import frame_sums, tool_json
from gif_bytes import Gif, grey_palette

NOT_GIF = 4
CANVAS_LIMIT = 7


def _summary(doc):
    images = [(i.left, i.top, i.width, i.height, i.palette, i.indices, i.damage) for i in doc.images]
    return doc.canvas, doc.loop_count, doc.background, doc.notes, doc.end, images, frame_sums(doc)


def test_every_kind_of_source_gives_the_same_document(samples):
    for path in samples:
        data = path.read_bytes()
        want = _summary(giffilter.open(str(path)))
        with open(path, "rb") as file:
            sources = [path, pathlib.PurePath(path), data, bytearray(data), memoryview(data), io.BytesIO(data), file]
            for source in sources:
                assert _summary(giffilter.open(source)) == want, (path, type(source))


def test_what_is_not_a_source_is_refused(samples):
    with open(samples[0], "r", encoding="latin-1") as text:
        with pytest.raises(TypeError):
            giffilter.open(text)
    with pytest.raises(TypeError):
        giffilter.open(42)


@pytest.mark.parametrize("make, kind, code", [
    (lambda tmp: tmp / "missing.gif", FileNotFoundError, errno.ENOENT),
    (lambda tmp: tmp, IsADirectoryError, errno.EISDIR),
])
def test_a_file_that_cannot_be_read_raises_the_systems_error(tmp_path, make, kind, code):
    path = make(tmp_path)
    with pytest.raises(kind) as raised:
        giffilter.open(path)
    assert raised.value.errno == code and raised.value.filename == str(path)


@pytest.mark.skipif(os.geteuid() == 0, reason="SKIPPED: root reads a file of mode 000")
def test_an_unreadable_file_raises_permission_error(tmp_path):
    path = tmp_path / "locked.gif"
    path.write_bytes(bytes(Gif(1, 1).trailer()))
    path.chmod(0)
    with pytest.raises(PermissionError):
        giffilter.open(path)


def test_a_file_objects_failure_is_its_own():
    class Failing(io.RawIOBase):
        def read(self, size=-1):
            raise OSError(errno.EIO, "input/output error")

    with pytest.raises(OSError) as raised:
        giffilter.open(Failing())
    assert raised.value.errno == errno.EIO


@pytest.mark.parametrize("data", [b"", b"G", b"GI", b"GIX89a", b"root:x:0:0:root:/root:/bin/bash\n", b"\x89PNG\r\n"])
def test_what_is_not_a_gif_raises_error_in_the_tools_words(tool, tmp_path, data):
    path = tmp_path / "not.gif"
    path.write_bytes(data)
    words = tool_json(tool, [str(path)])[str(path)]["error"]
    for source in (data, path):
        with pytest.raises(giffilter.Error) as raised:
            giffilter.open(source)
        assert str(raised.value) == words == "not a GIF file" and raised.value.status == NOT_GIF


@pytest.mark.parametrize("data, notes, end", [
    (bytes(Gif(10, 10, grey_palette(2)).trailer()), [], ("trailer", 19)),
    (bytes(Gif(10, 10).loop(0).raw(b"\x00")), [("a byte that opens no block: the file ends there", 32)],
     ("no block", 32)),
    (b"GIF89a", [], ("cut in header", 6)),
    (b"GIF", [], ("cut in header", 3)),
])
def test_a_gif_with_no_image_is_a_document_of_none(data, notes, end):
    doc = giffilter.open(data)
    assert (doc.images, doc.notes, doc.end) == ([], notes, end)
    assert list(doc.frames()) == []


def test_damage_never_raises(samples):
    blink = next(p for p in samples if p.name == "blink.gif").read_bytes()
    doc = giffilter.open(blink[:150])  # inside image 1's data
    assert [image.damage["end"] for image in doc.images] == ["end code", "data cut"]
    assert doc.end == ("cut in data", 150)
    assert len(list(doc.frames())) == 2


def test_the_canvas_limit_is_a_keyword_and_an_error_for_the_frames():
    wide = bytes(Gif(20000, 3, grey_palette(4)).image(5, 1, 2, 1, [1, 3]).trailer())
    doc = giffilter.open(wide)
    assert doc.canvas == (20000, 3) and doc.images[0].indices == b"\x01\x03"  # images need no canvas
    with pytest.raises(giffilter.Error) as raised:
        doc.frames()
    assert raised.value.status == CANVAS_LIMIT and "20000x3" in str(raised.value) and "16384" in str(raised.value)
    frames = giffilter.open(wide, max_canvas_side=20000).frames()
    assert (frames.width, frames.height) == (20000, 3)
    clipped = list(giffilter.open(wide, clip_canvas=True).frames())
    assert [(f.width, f.height, f.rgba) for f in clipped] == [(2, 1, b"\x55\x55\x55\xff\xff\xff\xff\xff")]
    with pytest.raises(giffilter.Error):
        giffilter.open(wide, max_canvas_side=1, clip_canvas=True).frames()


def test_workers_give_the_same_frames(samples):
    blink = next(p for p in samples if p.name == "blink.gif").read_bytes()
    for data in (blink, blink[:150], blink[:250]):
        want = frame_sums(giffilter.open(data))
        for workers in (2, 3, 8):
            assert frame_sums(giffilter.open(data, workers=workers)) == want, workers
    for wrong in ({"workers": 0}, {"max_canvas_side": 0}):
        with pytest.raises(ValueError):
            giffilter.open(blink, **wrong)


def test_delay_is_the_files_own_unclamped():
    gif = Gif(1, 1, grey_palette(2))
    for delay in (0, 1, 65535):
        gif.control(delay=delay).image(0, 0, 1, 1, [1])
    doc = giffilter.open(bytes(gif.trailer()))
    assert [image.delay_ms for image in doc.images] == [0, 10, 655350]
    assert [frame.delay_ms for frame in doc.frames()] == [0, 10, 655350]


def test_palette_background_and_transparency():
    palette = bytes([10, 20, 30, 40, 50, 60])
    gif = Gif(2, 1, palette, background=1).control(transparent=0).image(0, 0, 2, 1, [0, 1])
    gif.image(0, 0, 1, 1, [1], palette=bytes([1, 2, 3, 4, 5, 6]))
    doc = giffilter.open(bytes(gif.trailer()))
    assert doc.background == (40, 50, 60)
    assert [(i.palette, i.transparent_index) for i in doc.images] == [(palette, 0), (bytes([1, 2, 3, 4, 5, 6]), None)]
    first, second = doc.frames()
    assert first.rgba == bytes([0, 0, 0, 0, 40, 50, 60, 255])  # the transparent index shows what is below
    assert second.rgba == bytes([4, 5, 6, 255, 40, 50, 60, 255])
