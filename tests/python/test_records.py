"""What the module tells of a file is what the tool's JSON tells: the
canvas, the loop count, the notes, and each image's placement, timing,
transparency, palette and damage record, in the tool's words."""

import pytest

import giffilter
from conftest import tool_json
from gif_bytes import Gif, grey_palette


def _check_against_json(path, record):
    try:
        doc = giffilter.open(path)
    except giffilter.Error as error:
        assert str(error) == record["error"] == "not a GIF file", path
        return
    if record["canvas"] is not None:
        assert doc.canvas == (record["canvas"]["width"], record["canvas"]["height"]), path
        assert doc.loop_count == record["loopCount"], path
    assert doc.notes == [(note["kind"], note["position"]) for note in record["notes"]], path
    assert len(doc.images) == len(record["images"]), path
    for image, want in zip(doc.images, record["images"]):
        assert image.damage == want["damage"], path
        got = (image.left, image.top, image.width, image.height, image.delay_ms, image.disposal,
               image.transparent_index, len(image.palette) // 3)
        assert got == (want["left"], want["top"], want["width"], want["height"], want["delay"] * 10,
                       want["disposal"], want["transparentIndex"], want["paletteEntries"]), path


def test_every_corpus_file_tells_what_the_tools_json_tells(tool, corpus):
    records = tool_json(tool, corpus)
    damaged = 0
    for path in corpus:
        _check_against_json(path, records[path])
        damaged += any(image["damage"]["end"] != "end code" for image in records[path]["images"])
    assert damaged > 100  # the corpus is what it was: many damaged files among them


def _blink(samples):
    return next(p for p in samples if p.name == "blink.gif").read_bytes()


# Cuts of blink.gif: inside the second image's data, its descriptor, an
# extension, the header; and a byte that opens no block after the first image.
@pytest.mark.parametrize("cut", [150, 130, 100, 20, 8])
def test_a_cut_files_record_is_the_tools(tool, samples, tmp_path, cut):
    path = tmp_path / "cut.gif"
    path.write_bytes(_blink(samples)[:cut])
    _check_against_json(str(path), tool_json(tool, [str(path)])[str(path)])


def test_damage_and_notes_in_the_tools_words(tool, tmp_path):
    # Image 0's codes end after 5 of its 8 pixels; then a byte that opens no block.
    gif = Gif(4, 2, grey_palette(4)).loop(3).control(delay=7, disposal=2, transparent=1)
    gif.image(0, 0, 4, 2, [1, 2, 3, 0, 1])
    data = bytes(gif) + b"\x07junk"
    path = tmp_path / "damaged.gif"
    path.write_bytes(data)
    _check_against_json(str(path), tool_json(tool, [str(path)])[str(path)])
    doc = giffilter.open(data)
    assert doc.notes == [("a byte that opens no block: the file ends there", len(bytes(gif)))]
    assert doc.end == ("no block", len(bytes(gif)))
    image = doc.images[0]
    assert (image.delay_ms, image.disposal, image.transparent_index, doc.loop_count) == (70, 2, 1, 3)
    assert image.damage["end"] == "early end code" and image.damage["pixelsFromData"] == 5
    assert image.indices == bytes([1, 2, 3, 0, 1, 0, 0, 0])  # the pixels the data never gave are 0
