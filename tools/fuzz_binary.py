#!/usr/bin/env python3
"""Mutation fuzzing of the whole converter, through its binary.

Takes the .gltf files under the given folders, writes mutants of them (bytes flipped, JSON numbers and
strings replaced, text cut short or repeated) beside copies of their buffers and images, runs gltf2obj on
each, and checks what every run must do whatever its input: end without a signal, within the time
limit, with exactly one defined line and its status, with no other output, and with nothing in its output
folder but a complete OBJ and MTL (and images) after a success, and nothing at all after a failure.

    tools/fuzz_binary.py BUILD/gltf2obj MUTANTS FOLDER... [--seed N]
"""
import argparse
import random
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def gbk(text):
    return (text + "\n").encode("gbk")


OUTCOMES = {0: gbk("文件写出成功"), 2: gbk("文件读入失败"), 3: gbk("写出函数失败")}

NUMBER = re.compile(rb"-?\d+(\.\d+)?([eE][-+]?\d+)?")
STRING = re.compile(rb'"[^"\\]{0,40}"')
INTERESTING_NUMBERS = [b"0", b"-1", b"1", b"3", b"4294967295", b"2147483648", b"65535", b"1e308", b"-0", b"5126",
                       b"5125", b"99999999999999999999"]
INTERESTING_STRINGS = [b'""', b'"../x.bin"', b'"/etc/passwd"', b'"data:"', b'"%"', b'"image/"', b'"a/b"']


def mutate(text, rng):
    data = bytearray(text)
    for _ in range(rng.randint(1, 4)):
        kind = rng.randrange(5)
        if kind == 0 and data:  # flip a byte
            data[rng.randrange(len(data))] = rng.randrange(256)
        elif kind == 1:  # replace a number
            matches = list(NUMBER.finditer(data))
            if matches:
                m = rng.choice(matches)
                data[m.start():m.end()] = rng.choice(INTERESTING_NUMBERS)
        elif kind == 2:  # replace a string
            matches = list(STRING.finditer(data))
            if matches:
                m = rng.choice(matches)
                data[m.start():m.end()] = rng.choice(INTERESTING_STRINGS)
        elif kind == 3 and data:  # cut short
            del data[rng.randrange(len(data)):]
        elif data:  # repeat a slice
            start = rng.randrange(len(data))
            end = min(len(data), start + rng.randint(1, 200))
            data[end:end] = data[start:end]
    return bytes(data)


def check(binary, model_folder, model_name, work, statuses):
    """The problems of one run, or []; its exit status is counted in `statuses`."""
    try:
        run = subprocess.run([binary, "--ImportFile", str(model_folder / model_name), "--ExportFile", "out.obj"],
                             cwd=work, capture_output=True, timeout=900)
    except subprocess.TimeoutExpired:
        return ["did not end"]
    statuses[run.returncode] = statuses.get(run.returncode, 0) + 1
    problems = []
    if run.returncode < 0:
        problems.append(f"killed by signal {-run.returncode}")
    elif OUTCOMES.get(run.returncode) != run.stdout:
        problems.append(f"status {run.returncode} with output {run.stdout!r}")
    if run.stderr:
        problems.append(f"standard error {run.stderr[:200]!r}")
    left = sorted(p.name for p in Path(work).iterdir())
    if run.returncode == 0:
        if "out.obj" not in left or "out.mtl" not in left or any(name.startswith(".") for name in left):
            problems.append(f"after success the output folder holds {left}")
    elif left:
        problems.append(f"after failure the output folder holds {left}")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary", type=Path)
    parser.add_argument("mutants", type=int)
    parser.add_argument("folders", type=Path, nargs="+")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    models = sorted(p for folder in args.folders for p in folder.rglob("*.gltf"))
    failures = 0
    statuses = {}
    with tempfile.TemporaryDirectory(prefix="gltf2obj-fuzz-") as scratch:
        for number in range(args.mutants):
            source = rng.choice(models)
            model_folder = Path(scratch) / "model"
            work = Path(scratch) / "work"
            shutil.rmtree(model_folder, ignore_errors=True)
            shutil.rmtree(work, ignore_errors=True)
            shutil.copytree(source.parent, model_folder)
            work.mkdir()
            mutant = mutate(source.read_bytes(), rng)
            (model_folder / source.name).write_bytes(mutant)
            problems = check(args.binary.resolve(), model_folder, source.name, work, statuses)
            if problems:
                failures += 1
                kept = Path(f"fuzz-failure-{number}.gltf")
                kept.write_bytes(mutant)
                print(f"{number}: {source} -> {kept}: {'; '.join(problems)}", flush=True)
    print("exit statuses: " + ", ".join(f"{status}: {count}" for status, count in sorted(statuses.items())))
    print(f"{args.mutants - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
