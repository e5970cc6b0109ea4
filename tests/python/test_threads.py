"""Threads decode side by side: the library runs without the GIL, documents
are independent, and one document's images may be read from several threads."""

import concurrent.futures
import ctypes
import sys
import threading
import time

import giffilter
from giffilter import _capi
from conftest import frame_sums
from gif_bytes import Gif, grey_palette

THREADS = 8


def _everything(source, workers=1):
    doc = giffilter.open(source, workers=workers)
    return [image.indices for image in doc.images], [image.damage for image in doc.images], frame_sums(doc)


def test_threads_decoding_at_once_give_what_one_thread_gives(samples):
    blink = next(p for p in samples if p.name == "blink.gif").read_bytes()
    sources = [p.read_bytes() for p in samples] + [blink[:cut] for cut in range(60, len(blink), 7)]
    want = [_everything(source) for source in sources]
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        for workers in (1, 3, 1):  # with workers, each document's frames start threads of their own too
            assert list(pool.map(lambda source: _everything(source, workers), sources)) == want


def test_one_documents_images_read_from_several_threads(samples):
    path = next(p for p in samples if p.name == "blink.gif")
    want = [image.indices for image in giffilter.open(path).images]
    doc = giffilter.open(path)
    barrier = threading.Barrier(THREADS)

    def read(k):
        barrier.wait()
        return doc.images[k % len(doc.images)]._decode_indices()

    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        assert list(pool.map(read, range(THREADS))) == [want[k % len(want)] for k in range(THREADS)]


def test_other_threads_run_while_the_library_composes_a_frame():
    # A frame of a 4000 x 4000 canvas is 64 MB to fill and copy: one long call,
    # timed around the call alone so that no Python of the module is inside it.
    doc = giffilter.open(bytes(Gif(4000, 4000, grey_palette(2)).image(0, 0, 1, 1, [1]).trailer()))
    frames = doc.frames()
    call = []

    def compose():
        frame, error = ctypes.c_void_p(), _capi.GfdError()
        start = time.perf_counter()
        status = _capi.lib.gfdFrame(frames._pointer, 0, ctypes.byref(frame), ctypes.byref(error))
        call.append((start, time.perf_counter()))
        assert status == _capi.GFD_OK
        _capi.lib.gfdFrameFree(frame)

    worker = threading.Thread(target=compose)
    ticks = []
    # Short turns: a call that kept the GIL would let this thread tick for one turn at most.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        worker.start()
        while worker.is_alive():
            ticks.append(time.perf_counter())
        worker.join()
    finally:
        sys.setswitchinterval(interval)
    (start, end), = call
    inside = [tick for tick in ticks if start < tick < end]
    assert inside and inside[-1] - inside[0] > (end - start) / 2, "this thread stood still while the library ran"
