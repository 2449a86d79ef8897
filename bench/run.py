#!/usr/bin/env python3
"""Benchmark: gltf2obj against the two bare library calls it is built around, and against its peers.

Generates spheres of 10k, 100k and 1M triangles (and 4M with --4m), runs the bare calls and gltf2obj
alternately, and prints for each size the median wall time, CPU time (user + system, child processes
included), peak memory (the largest resident set of any process of the run) and our/bare ratios, plus
instruction counts (callgrind, every process) when valgrind is installed. With --peers, Assimp's own
command-line tool (`assimp export`) and Blender (glTF import, OBJ export) run in the same alternation on
the same models, with their ratios to the bare calls. Then it times a one-triangle
model whose node extras nest ever deeper.

Before the spheres: each model of ../shared/testdata/valid (or --testdata) run by both alternately, with
the median per-model ratios and the models where gltf2obj is slower; and the models per minute of
gltf2obj-batch against plain loops of the bare calls and of gltf2obj over 1,000 generated small models
(bench/batch_throughput.sh).

    bench/run.py BUILD_DIR [--runs N] [--4m] [--instructions-up-to TRIANGLES] [--peers] [--testdata DIR]
                 [--batch-models N] [--only spheres|per-model|batch]
"""
import argparse
import base64
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent


def measure(command, cwd, statuses=(0,)):
    """Wall seconds, CPU seconds and peak resident kilobytes of one run, children included.

    The peak comes from GNU time, which starts the command from its own small process: a process that
    Python starts counts Python's own resident set in its peak (Linux keeps the larger of the peaks before
    and after exec), which at 10k triangles is more than the program itself uses."""
    with tempfile.NamedTemporaryFile("r", dir=cwd, suffix=".peak") as peak_file:
        start = time.perf_counter()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file.name, *command], cwd=cwd,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) not in statuses:
            sys.exit(f"failed: {' '.join(map(str, command))}")
        return wall, usage.ru_utime + usage.ru_stime, int(peak_file.read().split()[-1])


LIBRARY_CALLS = ("Assimp::Importer::ReadFile(char const*, unsigned int)",
                 "Assimp::Exporter::Export(aiScene const*, char const*, char const*, unsigned int")


# gltf2obj forks a child that runs the library calls on a thread of its own; callgrind's report for a
# forked child also holds what the parent ran before the fork, so only that thread is counted for it.
CHILD_WORK = "::run_child_job(void*) ["


def instructions(command, cwd):
    """Instructions executed by the command and every process it forks, counted by callgrind: in all,
    and outside the two library calls."""
    out = Path(cwd) / "callgrind"
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    subprocess.run(["valgrind", "--tool=callgrind", "--trace-children=yes",
                    f"--callgrind-out-file={out}/callgrind.%p", *command],
                   cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    total = inside = 0
    for report in out.iterdir():
        process_total = 0
        for line in report.read_text(errors="replace").splitlines():
            if line.startswith("totals:") or line.startswith("summary:"):
                process_total = int(line.split()[1])
                break
        annotated = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", report],
                                   capture_output=True, text=True).stdout
        for line in annotated.splitlines():
            cost = line.split()[0].replace(",", "") if line.strip() else ""
            if not cost.isdigit():
                continue
            if CHILD_WORK in line:
                process_total = int(cost)
            elif any(call in line for call in LIBRARY_CALLS):
                inside += int(cost)
        total += process_total
    return total, total - inside


# Blender 3.4's glTF importer still uses numpy.bool, which NumPy 1.24 removed; the alias is put back.
BLENDER_CONVERSION = """
import bpy, numpy, sys
numpy.bool = bool
source, target = sys.argv[sys.argv.index("--") + 1:]
bpy.ops.wm.read_factory_settings(use_empty=True)
bpy.ops.import_scene.gltf(filepath=source)
bpy.ops.wm.obj_export(filepath=target)
"""


def peer_commands(model):
    """Assimp's command-line tool and, when installed, Blender, each converting the model into the
    current folder."""
    commands = {"assimp": ["assimp", "export", model, "assimp.obj"]}
    blender = shutil.which("blender")
    if blender:
        # Blender's embedded Python finds its library through PATH: the system's, not another one there.
        search_path = f"PATH={Path(blender).parent}:{os.defpath.lstrip(':')}"
        commands["blender"] = ["env", search_path, blender, "-b", "--factory-startup", "--python-exit-code", "1",
                               "--python-expr", BLENDER_CONVERSION, "--", model, "blender.obj"]
    return commands


# The statements gltf2obj adds to the writer's MTL (src/conversion/materials/mtl_statements.cpp).
ADDED_MTL_STATEMENTS = (b"Pm", b"Pr", b"Ps", b"Pc", b"Pcr", b"Tf", b"Ni", b"map_Pm", b"map_Pr", b"map_Ke", b"map_d",
                        b"norm")


def same_output(folder):
    """The two OBJ files differ only in the name of their material library, and the MTL files only in the
    statements gltf2obj adds and its illum (2, where the library may write 1)."""
    bare = (folder / "bare.obj").read_bytes().replace(b"mtllib bare.mtl", b"mtllib x.mtl", 1)
    ours = (folder / "ours.obj").read_bytes().replace(b"mtllib ours.mtl", b"mtllib x.mtl", 1)

    def kept(mtl):
        return b"".join(line for line in mtl.read_bytes().splitlines(keepends=True)
                        if line.split(b" ", 1)[0] not in ADDED_MTL_STATEMENTS + (b"illum",))
    return bare == ours and kept(folder / "bare.mtl") == kept(folder / "ours.mtl")


def nested_extras_model(path, depth):
    """A small sphere whose node carries `extras` nested `depth` objects deep (none for 0)."""
    subprocess.run([sys.executable, HERE / "make_sphere.py", "100", path], check=True)
    if depth:
        extras = '"extras": ' + '{"a": ' * depth + "1" + "}" * depth
        path.write_text(path.read_text().replace('"name": "sphere"', '"name": "sphere", ' + extras, 1))


def deep_extras(gltf2obj, folder, runs):
    """The library walks node extras in time that doubles every level or two (past 32 levels, minutes);
    gltf2obj leaves them out, so its time stays flat at any depth."""
    print(f"\n{'extras depth':>12} {'wall s':>8} {'cpu s':>8}")
    for depth in (0, 40, 10_000, 1_000_000):
        model = folder / f"deep{depth}.gltf"
        nested_extras_model(model, depth)
        command = [gltf2obj.resolve(), "--ImportFile", model, "--ExportFile", "ours.obj"]
        results = [measure(command, folder) for _ in range(runs)]
        wall, cpu = (statistics.median(r[i] for r in results) for i in range(2))
        print(f"{depth:>12} {wall:8.3f} {cpu:8.3f}")
        for f in folder.glob(f"deep{depth}.*"):
            f.unlink()


# Models of a few hundred bytes whose accessors without a buffer view declare 100 million zeros: each must
# end in under 2 s and 500 MB (read, they took up to 3.5 minutes and 17 GB). name: (JSON, exit status)
ZEROS = 100_000_000
QUAD = ('"buffers": [{"byteLength": 48, "uri": "data:application/octet-stream;base64,' +
        base64.b64encode(struct.pack("<12f", 0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0)).decode() + '"}], '
        '"bufferViews": [{"buffer": 0, "byteLength": 48}], ')
DECLARED_ZEROS = {
    "quantized positions": ('{"asset": {"version": "2.0"}, "extensionsUsed": ["KHR_mesh_quantization"], '
                            '"scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}], '
                            '"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], '
                            f'"accessors": [{{"componentType": 5123, "count": {ZEROS}, "type": "VEC3"}}]}}', 2),
    "instance translations": ('{"asset": {"version": "2.0"}, "extensionsUsed": ["EXT_mesh_gpu_instancing"], '
                              '"scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0, "extensions": '
                              '{"EXT_mesh_gpu_instancing": {"attributes": {"TRANSLATION": 1}}}}], '
                              '"meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}], ' + QUAD +
                              '"accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"}, '
                              f'{{"componentType": 5126, "count": {ZEROS}, "type": "VEC3"}}]}}', 0),
}


def declared_zeros(gltf2obj, folder, runs):
    print(f"\n{'100 million zeros':>22} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9}")
    for name, (text, status) in DECLARED_ZEROS.items():
        model = folder / "zeros.gltf"
        model.write_text(text)
        command = [gltf2obj.resolve(), "--ImportFile", model, "--ExportFile", "zeros.obj"]
        results = [measure(command, folder, (status,)) for _ in range(runs)]
        wall, cpu, peak = (statistics.median(r[i] for r in results) for i in range(3))
        print(f"{name:>22} {wall:8.3f} {cpu:8.3f} {peak / 1024:9.1f}")


# The images gltf2obj computes from a model's textures, which the bare calls do not make
# (src/conversion/materials/metallic_roughness_maps.cpp): their cost is decoding and encoding images.
made_image_kinds = ("metallic", "roughness", "base_colour")


def per_model(gltf2obj, bare_calls, valid, folder, runs, slowest=3.0):
    """Each model of the folder run by the bare calls and by gltf2obj alternately; the ratios of their
    median wall and CPU times, over the models that both convert in under `slowest` seconds."""
    models = sorted(valid.rglob("*.gltf"))
    ratios = []
    for number, model in enumerate(models):
        # Every run writes new files, as a conversion into a new place does, and none is removed before
        # the end: on ext4 without a journal, creating a file skips over every inode of its group deleted
        # in the last minutes, so replacing the last run's files would make every run dearer than the last.
        def commands(run):
            out = folder / f"{number}-{run}"
            out.mkdir()
            return {"bare": [bare_calls.resolve(), model, out / "bare.obj"],
                    "ours": [gltf2obj.resolve(), "--ImportFile", model, "--ExportFile", out / "ours.obj"]}
        runs_of = {"bare": [], "ours": []}
        try:
            for run in range(runs):
                for name, command in commands(run).items():
                    runs_of[name].append(measure(command, folder))
                    if runs_of[name][-1][0] > slowest:
                        raise ValueError
        except (SystemExit, ValueError):
            continue  # one of them fails on the model, or takes too long for this comparison
        medians = {name: [statistics.median(r[i] for r in runs_of[name]) for i in range(2)] for name in runs_of}
        makes_images = any(any((folder / f"{number}-0").glob(f"ours_{kind}_*.png")) for kind in made_image_kinds)
        ratios.append((model.relative_to(valid), medians["ours"][0] / medians["bare"][0],
                       medians["ours"][1] / max(medians["bare"][1], 1e-3), makes_images))
    if not ratios:
        return
    wall = [r[1] for r in ratios]
    cpu = [r[2] for r in ratios]
    print(f"\nper model, gltf2obj/bare over {len(ratios)} models of {valid} ({runs} paired runs each):")
    print(f"  median wall {statistics.median(wall):.3f}, median cpu {statistics.median(cpu):.3f}; "
          f"max wall {max(wall):.3f}, max cpu {max(cpu):.3f}; slower (wall) on {sum(w > 1 for w in wall)}")
    without_images = [r for r in ratios if not r[3]]
    if without_images:
        print(f"  the {len(without_images)} models for which gltf2obj makes no image: "
              f"max wall {max(r[1] for r in without_images):.3f}, max cpu {max(r[2] for r in without_images):.3f}")
    for name, w, c, makes in sorted(ratios, key=lambda r: -r[1])[:5]:
        print(f"  {w:6.3f} {c:6.3f}  {name}{'  (makes images)' if makes else ''}")


def batch_throughput(build, count):
    """Models per minute of gltf2obj-batch and of plain loops over `count` generated small models."""
    print()
    sys.stdout.flush()
    subprocess.run(["bash", HERE / "batch_throughput.sh", build, str(count)], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", type=Path)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--4m", dest="four_million", action="store_true")
    parser.add_argument("--instructions-up-to", type=int, default=100_000)
    parser.add_argument("--peers", action="store_true")
    parser.add_argument("--testdata", type=Path, default=HERE.parent.parent / "shared" / "testdata" / "valid",
                        help="folder of models for the per-model comparison (skipped where it is missing)")
    parser.add_argument("--batch-models", type=int, default=1000, help="models of the batch throughput; 0: none")
    parser.add_argument("--only", choices=["spheres", "per-model", "batch"], help="one measurement only")
    args = parser.parse_args()
    gltf2obj, bare_calls = args.build / "gltf2obj", args.build / "bare_calls"
    sizes = [10_000, 100_000, 1_000_000] + ([4_000_000] if args.four_million else [])
    valgrind = shutil.which("valgrind") is not None

    if args.only in (None, "per-model") and args.testdata.is_dir():
        with tempfile.TemporaryDirectory(prefix="gltf2obj-bench-") as scratch:
            per_model(gltf2obj, bare_calls, args.testdata, Path(scratch), args.runs)
    if args.only in (None, "batch") and args.batch_models > 0:
        batch_throughput(args.build.resolve(), args.batch_models)
    if args.only not in (None, "spheres"):
        return

    print(f"{'triangles':>10} {'':>12} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9} {'instr 1e9':>10}"
          f" {'outside the library calls':>26}")
    with tempfile.TemporaryDirectory(prefix="gltf2obj-bench-") as scratch:
        folder = Path(scratch)
        for size in sizes:
            model = folder / f"sphere{size}.gltf"
            subprocess.run([sys.executable, HERE / "make_sphere.py", str(size), model], check=True)
            commands = {
                "bare": [bare_calls.resolve(), model, "bare.obj"],
                "ours": [gltf2obj.resolve(), "--ImportFile", model, "--ExportFile", "ours.obj"],
            }
            if args.peers:
                commands.update(peer_commands(model))
            runs = {name: [] for name in commands}
            for _ in range(args.runs if size <= 1_000_000 else min(args.runs, 3)):
                for name, command in commands.items():
                    runs[name].append(measure(command, folder))
            if not same_output(folder):
                sys.exit(f"{size}: the OBJ or MTL differs from the bare calls' output")
            medians = {name: [statistics.median(r[i] for r in runs[name]) for i in range(3)] for name in runs}
            counts = {}
            if valgrind and size <= args.instructions_up_to:
                counts = {name: instructions(commands[name], folder) for name in ("bare", "ours")}
            for name in commands:
                wall, cpu, peak = medians[name]
                count = (f"{counts[name][0] / 1e9:10.3f} {counts[name][1] / 1e6:10.2f}e6"
                         f" = {100 * counts[name][1] / counts[name][0]:5.2f}%") if name in counts else f"{'-':>10}"
                print(f"{size:>10} {name:>12} {wall:8.3f} {cpu:8.3f} {peak / 1024:9.1f} {count}")
            for name in commands:
                if name == "bare":
                    continue
                ratio = [medians[name][i] / medians["bare"][i] for i in range(3)]
                count_ratio = f"{counts[name][0] / counts['bare'][0]:10.3f}" if name in counts else f"{'-':>10}"
                print(f"{size:>10} {name + '/bare':>12} {ratio[0]:8.3f} {ratio[1]:8.3f} {ratio[2]:9.3f} {count_ratio}")
            sys.stdout.flush()
            for f in folder.glob(f"sphere{size}.*"):
                f.unlink()
        deep_extras(gltf2obj, folder, args.runs)
        declared_zeros(gltf2obj, folder, args.runs)


if __name__ == "__main__":
    main()
