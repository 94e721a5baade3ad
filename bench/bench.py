#!/usr/bin/env python3
"""Times the real pages, through the wizard driver, beside yardsticks from the same run.

    bench.py DRIVER WORK_FOLDER [GROUP...]

The disks are made once and kept in WORK_FOLDER (about 12 GiB). Making the NTFS and exFAT ones needs
root and FUSE. Caches are warm, output goes to a memory file system, and every figure is a median.
The groups `builds`, `walks` and `opening`, which only run when named, set this build beside the wizard
driver of another one, given as BASELINE_DRIVER in the environment.
"""

import contextlib
import gzip
import io
import lzma
import os
import random
import shutil
import statistics
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
import zlib
from pathlib import Path

KIB = 1024
MIB = 1024 * KIB
GIB = 1024 * MIB
ROUNDS = 5
DRIVER = Path(sys.argv[1]).resolve()
WORK = Path(sys.argv[2]).resolve()
OUTPUT = Path(tempfile.mkdtemp(dir="/dev/shm")) / "out"
NOISE = random.Random(0).randbytes(16 * MIB)
os.environ.update(PATH=os.environ["PATH"] + ":/usr/sbin", MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


def run(*command, **options):
    words = [str(word) for word in command]
    return subprocess.run(words, check=True, text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **options).stdout


# Making disks


def write_small(folder, count, per_folder, largest=7 * KIB):
    sizes = random.Random(1)
    for index in range(count):
        parent = folder / f"{index // per_folder}"
        if index % per_folder == 0:
            parent.mkdir(parents=True)
        start = sizes.randrange(len(NOISE) - largest)
        (parent / f"{index:07}.DAT").write_bytes(NOISE[start : start + sizes.randint(0, largest)])


def write_large(folder, count, size):
    folder.mkdir()
    for index in range(count):
        with open(folder / f"{index}.bin", "wb") as file:
            file.writelines(NOISE for _ in range(size // len(NOISE)))


# Words of many scripts, with marks that combine, scripts written right to left, and a no-break space.
WORDS = ("façade", "Ёлка-привет", "Καλημέρα", "שלום", "مرحبا", "नमस्ते", "สวัสดี", "漢字かなカナ", "한국어", "😀🎉",
         "crème\u00a0brûlée", "ǅemal", "Ωmega", "ქართული", "Հայերեն", "ᐃᓄᒃᑎᑐᑦ")


def write_names(folder, count, scripts):
    """Empty files in one folder: with scripts, names of about 100 characters of every script above."""
    folder.mkdir()
    words = random.Random(2)
    for index in range(count):
        name = f"{index:06}"
        while scripts and len(name) < 100:
            name += " " + words.choice(WORDS)
        os.close(os.open(folder / (name if scripts else f"{name}-plain-ascii-name.txt"), os.O_CREAT | os.O_WRONLY))


def checked_payload(size, sizes):
    """Text from the machine's licences and noise, in stretches of each, as files of people hold."""
    licences = Path("/usr/share/common-licenses")
    text = b"".join(path.read_bytes() for path in sorted(licences.iterdir()) if path.is_file())
    parts, left = [], size
    while left > 0:
        source = text if sizes.random() < 0.5 else NOISE
        start = sizes.randrange(len(source) - 1)
        part = source[start : start + min(left, sizes.randint(4 * KIB, 256 * KIB))]
        parts.append(part)
        left -= len(part)
    return b"".join(parts)


def png_bytes(payload):
    def chunk(kind, data):
        return len(data).to_bytes(4, "big") + kind + data + zlib.crc32(kind + data).to_bytes(4, "big")

    width = 1024
    rows = len(payload) // width
    pixels = b"".join(b"\0" + payload[row * width : (row + 1) * width] for row in range(rows))
    header = width.to_bytes(4, "big") + rows.to_bytes(4, "big") + bytes((8, 0, 0, 0, 0))
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 6)) + chunk(b"IEND", b"")


def zip_bytes(members):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in members:
            archive.writestr(name, data)
    return buffer.getvalue()


def tar_xz_bytes(members):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:xz", preset=3) as archive:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            archive.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def deb_bytes(payload):
    control = io.BytesIO()
    with tarfile.open(fileobj=control, mode="w:gz") as archive:
        info = tarfile.TarInfo("./control")
        text = b"Package: sample\nVersion: 1.0\nArchitecture: all\nDescription: A sample\n"
        info.size = len(text)
        archive.addfile(info, io.BytesIO(text))
    members = (b"debian-binary", b"2.0\n"), (b"control.tar.gz", control.getvalue()), (b"data.tar.xz", tar_xz_bytes([("./usr/share/sample", payload)]))
    out = [b"!<arch>\n"]
    for name, data in members:
        out.append(name.ljust(16) + b"0".ljust(12) + b"0".ljust(6) + b"0".ljust(6) + b"100644".ljust(8) + str(len(data)).encode().ljust(10) + b"`\n")
        out.append(data + (b"\n" if len(data) % 2 else b""))
    return b"".join(out)


CHECKED_KINDS = {
    "png": png_bytes,
    "zip": lambda payload: zip_bytes([(f"part{index}.dat", payload[index::4]) for index in range(4)]),
    "docx": lambda payload: zip_bytes([("[Content_Types].xml", b"<Types/>"), ("word/document.xml", payload)]),
    "jar": lambda payload: zip_bytes([("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n")] + [(f"org/sample/C{index}.class", payload[index::16]) for index in range(16)]),
    "gz": lambda payload: gzip.compress(payload, 6, mtime=0),
    "tar.xz": lambda payload: tar_xz_bytes([("sample/a", payload[::2]), ("sample/b", payload[1::2])]),
    "deb": deb_bytes,
}


def write_checked(root):
    """Files of each type that carries checksums over its bytes, deleted afterwards."""
    folder = root / "kinds"
    folder.mkdir()
    sizes = random.Random(3)
    for index in range(84):
        kind = list(CHECKED_KINDS)[index % len(CHECKED_KINDS)]
        payload = checked_payload(sizes.randint(MIB, 12 * MIB), sizes)
        (folder / f"{index:03}.{kind}").write_bytes(CHECKED_KINDS[kind](payload))


def make_fat_deleted(volume, fill):
    make_fat(volume, fill)
    run("mdel", "-i", volume, "::kinds/*")


def write_main(root):
    write_small(root / "small", 100_000, 500)
    write_large(root / "large", 8, 128 * MIB)
    write_large(root / "tiny", 1, 16 * MIB)


@contextlib.contextmanager
def mounted(*command):
    with tempfile.TemporaryDirectory(dir=WORK) as folder:
        run(*command, folder)
        try:
            yield Path(folder)
        finally:
            run("umount", folder)


@contextlib.contextmanager
def tree_of(fill):
    with tempfile.TemporaryDirectory(dir=OUTPUT.parent) as folder:
        fill(Path(folder))
        yield Path(folder)


def make_ntfs(volume, fill):
    run("mkntfs", "-FQ", volume)
    with mounted("ntfs-3g", "-o", "big_writes", volume) as root:
        fill(root)


def make_fat(volume, fill, bits=32):
    run("mkfs.fat", "-F", bits, volume)
    with tree_of(fill) as root:
        run("mcopy", "-si", volume, *root.iterdir(), "::")


def make_exfat(volume, fill):
    run("mkfs.exfat", volume)
    loop = run("losetup", "--find", "--show", volume).strip()
    try:
        with mounted("mount.exfat-fuse", loop) as root:
            fill(root)
    finally:
        run("losetup", "-d", loop)


def make_ext4(volume, fill):
    run("mke2fs", "-qt", "ext4", "-E", "lazy_itable_init,lazy_journal_init", volume)
    with mounted("mount", "-o", "loop,noinit_itable", volume) as root:
        fill(root)


def make_ext4_from(volume, fill):
    with tree_of(fill) as root:
        inodes = sum(1 for _ in root.rglob("*")) + 100
        run("mke2fs", "-qt", "ext4", "-N", inodes, "-d", root, volume)


def make_hfs(volume, fill):
    with tree_of(fill) as root:
        run("xorriso", "-as", "mkisofs", "-hfsplus", "-o", volume, root)
    iso = volume.read_bytes()
    header = next(offset for offset in range(0, len(iso), 512) if iso[offset : offset + 3] == b"H+\0")
    volume.write_bytes(iso[header - 1024 :].ljust(len(iso) + 2 * MIB - len(iso) % MIB, b"\0"))


PARTITION_TYPES = {make_fat_deleted: "c", make_ntfs: "7", make_exfat: "7", make_ext4: "83", make_ext4_from: "83", make_hfs: "af"}


def disk(name, make, size, fill, *options):
    """A VHDX with one partition, made unless it is there already."""
    image = WORK / f"{name}.vhdx"
    if not image.exists():
        print(f"(making {image.name})", file=sys.stderr)
        volume, raw = WORK / f"{name}.volume", WORK / f"{name}.raw"
        run("truncate", "-s", size, volume)
        make(volume, fill, *options)
        run("truncate", "-s", volume.stat().st_size + MIB, raw)
        run("sfdisk", raw, input="2048,," + PARTITION_TYPES.get(make, "6" if options else "c"))
        target = f"driver=raw,offset=1M,file.filename={raw}"
        run("qemu-img", "convert", "-nf", "raw", "--target-image-opts", "--target-is-zero", volume, target)
        run("qemu-img", "convert", "-f", "raw", "-O", "vhdx", "-o", "block_size=1M", raw, f"{image}.part")
        os.rename(f"{image}.part", image)
        volume.unlink()
        raw.unlink()
    return image


def main_disk():
    return disk("main", make_ntfs, 4 * GIB, write_main)


def main_volume():
    """7zz is given the bare volume, which spares it the VHDX and the partition table."""
    volume = WORK / "main.ntfs"
    if not volume.exists():
        source = f"driver=raw,offset=1M,file.driver=vhdx,file.file.filename={main_disk()}"
        run("qemu-img", "convert", "--image-opts", source, "-O", "raw", volume)
    return volume


# Measuring


def median(measure):
    """Of several rounds, after one that warms the caches."""
    figures = []
    for _ in range(1 + ROUNDS):
        OUTPUT.mkdir()
        figures.append(measure())
        shutil.rmtree(OUTPUT)
    return statistics.median(figures[1:])


def tool(*command):
    def measure():
        start = time.perf_counter()
        subprocess.run([str(word) for word in command], check=True, stdout=subprocess.DEVNULL)
        return time.perf_counter() - start

    return median(measure)


def step_once(name, image, *arguments, driver=DRIVER):
    printed = run(driver, image, *arguments)
    if any(word in printed for word in ("could not", "incomplete", "Aborted", "not in")):
        sys.exit(printed)
    return next(float(line.split("\t")[2]) for line in printed.splitlines() if line.startswith(f"time\t{name}\t"))


def step(name, image, *arguments):
    return median(lambda: step_once(name, image, *arguments))


def paired_steps(name, image, arguments, drivers, rounds=4 * ROUNDS):
    """The medians of runs of each driver in turn, so that the machine's changing load falls on all alike."""
    figures = [[] for _ in drivers]
    for _ in range(1 + rounds):
        for figure, driver in zip(figures, drivers):
            figure.append(step_once(name, image, *arguments, driver=driver))
    return [statistics.median(figure[1:]) for figure in figures]


def scan_instructions(driver, image, *arguments):
    """In millions, of the scan alone, which the parser's own entry point bounds."""
    counts = OUTPUT.parent / "callgrind.out"
    run("valgrind", "--tool=callgrind", "--toggle-collect=morvask::ntfs::runScan()", f"--callgrind-out-file={counts}", driver, image, *arguments)
    totals = next(line for line in counts.read_text().splitlines() if line.startswith("totals:"))
    return int(totals.split()[1]) / 1e6


def peak_mebibytes(image, *arguments):
    peak = OUTPUT.parent / "peak"
    run("/usr/bin/time", "-f", "%M", "-o", peak, DRIVER, image, *arguments)
    shutil.rmtree(OUTPUT, ignore_errors=True)
    return int(peak.read_text()) / KIB


def report(work, figure, yardstick_name, yardstick, target, unit="s"):
    ratio = figure / yardstick
    digits = 3 if unit == "s" else 0
    print(
        f"{work:<40}{figure:8.{digits}f} {unit:<4}{yardstick_name:<24}{yardstick:8.{digits}f} {unit:<4}"
        f"ratio {ratio:5.2f}  target {target:<5} {'met' if ratio <= target else 'MISSED'}",
        flush=True,
    )


# The groups


def saving():
    image, volume = main_disk(), main_volume()
    report("standard scan", step("scan", image, "--scan"), "7zz l", tool("7zz", "l", volume), 0.25)
    for folder, target in ("small", 0.7), ("large", 1.0):
        ours = step("save", image, "--save", OUTPUT, "--only", folder)
        report(f"export of the {folder} files", ours, "7zz x", tool("7zz", "x", f"-o{OUTPUT}", volume, folder), target)
    yardstick = tool("qemu-img", "convert", "-O", "raw", image, OUTPUT / "flat")
    report("flat copy", step("copy", image, "--copy-image", OUTPUT), "qemu-img convert", yardstick, 1.0)
    peaks = [peak_mebibytes(image, "--save", OUTPUT, "--only", folder) for folder in ("large", "tiny")]
    report("memory, exporting files of 128 MiB", peaks[0], "a file of 16 MiB", peaks[1], 1.05, "MiB")


def sweeps():
    main, fat = main_disk(), disk("fat32", make_fat, 4 * GIB, write_main)
    # Without its boot sector the volume is not skipped, so the sector scan has to look at all of it.
    lost = WORK / "lost.vhdx"
    if not lost.exists():
        shutil.copy(main, lost)
        run("qemu-io", "-c", "write -P 0 1M 512", lost)
    for work, name, image, arguments in (
        ("sector scan", "volumes", lost, ["--sector-scan", "--volumes"]),
        ("NTFS deep scan", "scan", main, ["--mode", "deep", "--scan"]),
        ("FAT32 advanced scan", "scan", fat, ["--mode", "advanced", "--scan"]),
        ("carving", "scan", main, ["--custom", "RAW", 2048, 2047 + 4 * GIB // 512, "--scan"]),
    ):
        report(work, step(name, image, *arguments), "plain read", tool("dd", f"if={image}", "bs=256K", "status=none"), 3)

    empty = WORK / "empty.vhdx"
    if not empty.exists():
        run("qemu-img", "create", "-f", "vhdx", "-o", "block_size=1M", empty, "1T")
    for work, name, arguments in ("sector scan", "volumes", ["--sector-scan", "--volumes"]), ("flat copy", "copy", ["--copy-image", OUTPUT]):
        report(f"{work} of an empty TiB", step(name, empty, *arguments), "of the main disk", step(name, lost, *arguments), 1.0)


def growth():
    """The larger counts are what each file system, or the tool that writes it, allows in one folder."""
    for name, make, size, count, options, arguments in (
        ("NTFS", make_ntfs, 4 * GIB, 1_000_000, [], []),
        ("FAT16", make_fat, GIB, 30_000, [16], []),
        ("FAT32", make_fat, GIB, 30_000, [], []),
        ("exFAT", make_exfat, GIB, 20_000, [], []),
        ("ext4", make_ext4, 16 * GIB, 500_000, [], []),
        ("HFS+", make_hfs, MIB, 50_000, [], ["--custom", "HFS+", 2048, 999_999]),
    ):
        few = disk(f"{name}-few", make, size, lambda root: write_small(root, count // 10, 500, 0), *options)
        many = disk(f"{name}-many", make, size, lambda root: write_small(root, count, count, 0), *options)
        figures = [step("scan", image, *arguments, "--scan") for image in (many, few)]
        report(f"{name}, {count:,} entries in one folder", figures[0], "a tenth, in many", figures[1], 12)
        if make is make_ntfs:
            report(f"{name}, {count:,} entries: memory", peak_mebibytes(many, "--scan"), "the limit", 400, 1.0, "MiB")
    vast = disk("ext4-vast", make_ext4, 1024 * GIB, lambda root: write_small(root, 100, 10))
    report("ext4, a nearly empty TiB: memory", peak_mebibytes(vast, "--scan"), "the limit", 200, 1.0, "MiB")


def checksums():
    """Saving deleted files whose checksums are checked, beside the same save by the build that BASELINE_DRIVER
    names, which checks none; and what checking each kind costs on its own, over the bytes that the save
    wrote."""
    image = disk("fat32-checked", make_fat_deleted, 2 * GIB, write_checked)
    arguments = ["--save", OUTPUT, "--only", "kinds"]
    timer = DRIVER.parent.parent / "bench" / "checksum_timer"
    with tempfile.TemporaryDirectory(dir=OUTPUT.parent) as saved:
        run(DRIVER, image, "--save", saved, "--only", "kinds")
        for line in run(timer, saved).splitlines()[1:]:
            _, kind, size, seconds, holds, fails, unchecked = line.split("\t")
            mebibytes = int(size) / MIB
            print(f"checking the {kind} files: {mebibytes:7.1f} MiB, {1000 * float(seconds) / mebibytes:6.2f} ms per MiB, "
                  f"{holds} hold, {fails} fail, {unchecked} unchecked", flush=True)
    if "BASELINE_DRIVER" not in os.environ:
        print("saving deleted files, checked: needs BASELINE_DRIVER, a build that does not check them", flush=True)
        return
    baseline = Path(os.environ["BASELINE_DRIVER"]).resolve()
    ours, theirs = (median(lambda driver=driver: step_once("save", image, *arguments, driver=driver)) for driver in (DRIVER, baseline))
    report("saving deleted files, checked", ours, "the baseline", theirs, 1.5)


def builds():
    baseline = Path(os.environ["BASELINE_DRIVER"]).resolve()
    image = disk("ntfs-120k", make_ntfs, GIB, lambda root: write_small(root, 120_000, 500, 2 * KIB))
    for work, arguments in ("NTFS standard scan", ["--scan"]), ("NTFS deep scan", ["--mode", "deep", "--scan"]):
        ours, theirs = paired_steps("scan", image, arguments, (DRIVER, baseline))
        report(f"{work}, 120,000 files", ours, "the baseline", theirs, 1.0)
        ours, theirs = (scan_instructions(driver, image, *arguments) for driver in (DRIVER, baseline))
        report(f"{work}, instructions", ours, "the baseline", theirs, 1.0, "M")


def walks():
    """Opening every folder through the driver, whose waits for the page after each move make most of it."""
    baseline = Path(os.environ["BASELINE_DRIVER"]).resolve()
    for folders, files, size in (5_000, 10, GIB), (400, 1_000, 4 * GIB):
        fill = lambda root, folders=folders, files=files: write_small(root, folders * files, files, 300)
        image = disk(f"ntfs-{folders}-folders", make_ntfs, size, fill)
        ours, theirs = paired_steps("tree", image, ["--tree"], (DRIVER, baseline), ROUNDS)
        report(f"tree, {folders:,} folders of {files:,} files", ours, "the baseline", theirs, 1.5)


def opening():
    """The walk of a tree that is one large folder, whose first open is what a user waits for."""
    baseline = Path(os.environ["BASELINE_DRIVER"]).resolve()
    for work, name, make, scripts in ("in many scripts, NTFS", "names-ntfs", make_ntfs, True), ("ASCII, ext4", "names-ext4", make_ext4_from, False):
        image = disk(name, make, GIB, lambda root: write_names(root / "names", 100_000, scripts))
        ours, theirs = paired_steps("tree", image, ["--tree"], (DRIVER, baseline), rounds=2 * ROUNDS)
        report(f"tree of 100,000 names {work}", ours, "the baseline", theirs, 1.5)


if __name__ == "__main__":
    WORK.mkdir(parents=True, exist_ok=True)
    try:
        for group in saving, sweeps, growth, checksums, builds, walks, opening:
            if group.__name__ in sys.argv[3:] or (not sys.argv[3:] and group not in (builds, walks, opening)):
                group()
    finally:
        shutil.rmtree(OUTPUT.parent)
