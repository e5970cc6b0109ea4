"""The module's composed frames are the tool's: `render --coalesce` checksums
of every frame, on the samples and on every corpus file it writes frames for."""

import concurrent.futures
import os

import giffilter
from conftest import frame_sums, run_tool, tool_frames

WORKERS = min(8, os.cpu_count() or 1)


def test_samples_frames_equal_the_tools(tool, samples):
    paths = [str(p) for p in samples]
    want = tool_frames(tool, paths)
    for path in paths:
        doc = giffilter.open(path)
        assert frame_sums(doc) == want[path], path
        frames = list(doc.frames())
        assert [(f.index, f.delay_ms) for f in frames] == [(i.index, i.delay_ms) for i in doc.images]
        assert all((f.width, f.height) == doc.canvas and len(f.rgba) == f.width * f.height * 4 for f in frames)


def test_frames_decode_as_the_tools_pngs(tool, samples, tmp_path):
    from PIL import Image as PilImage

    blink = str(next(p for p in samples if p.name == "blink.gif"))
    assert run_tool(tool, "render", "--coalesce", "-o", str(tmp_path), blink).returncode == 0
    doc = giffilter.open(blink)
    frames = list(doc.frames())
    assert [f.delay_ms for f in frames] == [image.delay_ms for image in doc.images] == [400, 400, 400]
    for frame in frames:
        with PilImage.open(tmp_path / f"blink-frame-{frame.index}.png") as png:
            assert png.convert("RGBA").tobytes() == frame.rgba
        assert frame.to_pil().tobytes() == frame.rgba
        array = frame.to_numpy()
        assert array.shape == (frame.height, frame.width, 4) and array.tobytes() == frame.rgba


def _module_frames(path, max_canvas_side):
    """The frames' checksums, or None when the canvas is past the limit."""
    try:
        return frame_sums(giffilter.open(path, max_canvas_side=max_canvas_side))
    except giffilter.Error as error:
        assert error.status == 7, (path, str(error))  # GFD_ERROR_CANVAS_LIMIT
        return None


def test_corpus_frames_equal_the_tools(tool, corpus, request):
    gifs = [path for path in corpus if _starts_gif(path)]
    # Threads decode side by side: the library runs without the GIL.
    with concurrent.futures.ThreadPoolExecutor(WORKERS) as pool:
        got = dict(zip(gifs, pool.map(lambda p: _module_frames(p, giffilter.DEFAULT_MAX_CANVAS_SIDE), gifs)))
    within = [path for path in gifs if got[path] is not None]
    refused = [path for path in gifs if got[path] is None]
    want = tool_frames(tool, within, "-j", str(WORKERS))
    compared = [path for path in within if want.get(path)]
    assert compared, "the tool wrote no frames"
    for path in compared:
        assert got[path] == want[path], path
    # A file the tool writes no frame for has no frames here either, unless the
    # tool refused it for its own --max-pixels (an image it does not draw).
    for path in within:
        if got[path] and not want.get(path):
            assert b"max-pixels" in run_tool(tool, "render", "--coalesce", "--checksum", path).stderr, path
    if not request.config.getoption("--whole-corpus"):
        print(f"{len(compared)} files compared; {len(refused)} past the canvas limit left for --whole-corpus")
        return
    # Up to 36 frames of 1624x65312 each: minutes, and 1.3 GB a worker.
    want = tool_frames(tool, refused, "-j", "2", "--max-canvas", "65535")
    big = [path for path in refused if want.get(path)]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        for path, sums in zip(big, pool.map(lambda p: _module_frames(p, 65535), big)):
            assert sums == want[path], path


def _starts_gif(path):
    with open(path, "rb") as file:
        return file.read(3) == b"GIF"
