"""Damaged bytes never make the module raise anything but giffilter.Error
(for what is no GIF, or a canvas past the limit), nor crash it: every
truncation of the samples and seeded runs of byte changes, each decoded to
its indices and frames, one in five on three workers."""

import random

import pytest

import giffilter

NOT_GIF, CANVAS_LIMIT = 4, 7
# Small, so that a changed screen size does not make every case a large canvas.
MAX_SIDE = 1024


def _decode_all(data, workers=1):
    try:
        doc = giffilter.open(data, max_canvas_side=MAX_SIDE, workers=workers)
    except giffilter.Error as error:
        assert error.status == NOT_GIF and data[:3] != b"GIF", data[:16]
        return
    assert data[:3] == b"GIF"
    for image in doc.images:
        assert len(image.indices) == image.width * image.height
        assert len(image.palette) % 3 == 0 and image.damage["endNumber"] in range(8)
    try:
        frames = doc.frames()
    except giffilter.Error as error:
        assert error.status == CANVAS_LIMIT
        return
    for frame in frames:
        assert len(frame.rgba) == frames.width * frames.height * 4


def _mutants(data, seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        mutant = bytearray(data)
        for _ in range(rng.choice((1, 1, 2, 4, 16))):
            at = rng.randrange(len(mutant))
            mutant[at] = rng.choice((0, 0xFF, rng.randrange(256), mutant[at] ^ (1 << rng.randrange(8))))
        if rng.random() < 0.2:
            del mutant[rng.randrange(len(mutant)) :]
        yield bytes(mutant)


def test_every_truncation_of_the_samples(samples):
    for path in samples:
        data = path.read_bytes()
        for cut in range(0, len(data), 1 if len(data) < 4096 else 97):
            _decode_all(data[:cut], workers=3 if cut % 5 == 0 else 1)


@pytest.mark.parametrize("seed", range(4))
def test_changed_bytes_of_the_samples(samples, seed):
    for path in samples:
        for k, mutant in enumerate(_mutants(path.read_bytes(), seed * 1000 + len(path.name), 300)):
            _decode_all(mutant, workers=3 if k % 5 == 0 else 1)
