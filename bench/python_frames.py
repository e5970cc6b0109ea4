#!/usr/bin/python3
"""Frames per second of the Python module beside Pillow's: every composed
frame of an animation as RGBA bytes, one after another in one thread, the
best of a few rounds. Not a test; run by hand on a quiet machine:

    /usr/bin/python3 bench/python_frames.py [--build build] [--corpus DIR] [--rounds 5]

The inputs are scripts/frames_bench.sh's: the made 1280x720 animation of 300
partial frames and the 400x300x100 one (bench/made-animation, built with the
rest), and the corpus' gifplayer-muybridge. Each row also says on how many
frames the two agree byte for byte; --workers N decodes ours on N workers."""

import argparse
import hashlib
import os
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
# made-animation's arguments: width, height, frames, full|partial.
MADE = {"anim 1280x720 x300 partial": ["1280", "720", "300", "partial"], "anim 400x300 x100": ["400", "300", "100", "full"]}
CORPUS_FILE = "wuffs/gifplayer-muybridge.gif"
workers = 1


# Each gives every frame's RGBA bytes in turn, from the file's bytes in memory
# (the open, with its first pass over the file, included); a frame is let go
# before the next, as a program that writes or looks at each would.
def ours(data):
    import giffilter

    for frame in giffilter.open(data, workers=workers).frames():
        yield frame.rgba


def pillows(data):
    import io

    from PIL import Image, ImageSequence

    with Image.open(io.BytesIO(data)) as image:
        for frame in ImageSequence.Iterator(image):
            yield frame.convert("RGBA").tobytes()


def best_seconds(decode, data, rounds):
    best = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        for _ in decode(data):
            pass
        best = min(best, time.perf_counter() - start)
    return best


def sums(decode, data):
    return [hashlib.sha256(rgba).digest() for rgba in decode(data)]


def made_files(build, folder):
    files = []
    for name, arguments in MADE.items():
        path = pathlib.Path(folder) / (name.replace(" ", "-") + ".gif")
        subprocess.run([str(build / "bench" / "made-animation"), *arguments, str(path)], check=True)
        files.append((name, path))
    return files


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build tree (default: build)")
    parser.add_argument("--corpus", default=os.environ.get("GIFFILTER_CORPUS", str(ROOT.parent / "shared" / "corpus")))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--workers", type=int, default=1, help="giffilter.open's workers (default 1)")
    args = parser.parse_args()
    global workers
    workers = args.workers
    build = pathlib.Path(args.build).resolve()
    sys.path.insert(0, str(build / "python"))
    import PIL

    print(f"giffilter module from {build / 'python'}, {workers} worker(s); Pillow {PIL.__version__};"
          f" best of {args.rounds} rounds")
    print(f"{'animation':<30} {'bytes':>10} {'frames':>6} {'giffilter fps':>14} {'Pillow fps':>11} {'ratio':>6}  same")
    with tempfile.TemporaryDirectory() as folder:
        inputs = made_files(build, folder)
        muybridge = pathlib.Path(args.corpus) / CORPUS_FILE
        if muybridge.exists():
            inputs.append(("gifplayer-muybridge", muybridge))
        else:
            print(f"(no {muybridge}: the corpus row is left out)")
        for name, path in inputs:
            data = path.read_bytes()
            a, b = sums(ours, data), sums(pillows, data)
            same = sum(x == y for x, y in zip(a, b))
            ours_fps = len(a) / best_seconds(ours, data, args.rounds)
            pillow_fps = len(b) / best_seconds(pillows, data, args.rounds)
            frames = str(len(a)) if len(a) == len(b) else f"{len(a)}/{len(b)}"
            print(f"{name:<30} {len(data):>10} {frames:>6} {ours_fps:>14.1f} {pillow_fps:>11.1f}"
                  f" {ours_fps / pillow_fps:>6.2f}  {same}/{len(a)}")


if __name__ == "__main__":
    main()
