#!/usr/bin/env python3
"""Builds and runs the fuzz targets for the test command.

    run_fuzz.py build BUILD_DIR CXX      configure and build tests/fuzz with clang
    run_fuzz.py run BUILD_DIR NAME       run NAME_fuzz for FUZZ_SECONDS (default 8)

Each run starts from the seeds in tests/fuzz/seeds/NAME and keeps what it
finds in BUILD_DIR/corpus/NAME, so later runs go on from there. A crash,
a sanitizer report or a leak fails the run and leaves the input in
BUILD_DIR/crashes/ (replay it: BUILD_DIR/NAME_fuzz FILE). For a longer run by
hand: FUZZ_SECONDS=600 run_fuzz.py run BUILD_DIR NAME.
"""

import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def build(build_dir, cxx):
    if not cxx or not shutil.which(cxx):
        print("fuzz: clang++ not found; scripts/setup installs clang-14 and libclang-rt-14-dev", flush=True)
        return 1
    gen = ["-G", "Ninja"] if shutil.which("ninja") else []
    cfg = subprocess.run(["cmake", "-S", HERE, "-B", build_dir, *gen, f"-DCMAKE_CXX_COMPILER={cxx}",
                          "-DCMAKE_C_COMPILER=" + cxx.replace("clang++", "clang")])
    if cfg.returncode != 0:
        return cfg.returncode
    jobs = os.environ.get("FUZZ_BUILD_JOBS", "4")
    return subprocess.run(["cmake", "--build", build_dir, "-j", jobs]).returncode


def run(build_dir, name):
    seconds = int(os.environ.get("FUZZ_SECONDS", "8"))
    binary = os.path.join(build_dir, f"{name}_fuzz")
    corpus = os.path.join(build_dir, "corpus", name)
    crashes = os.path.join(build_dir, "crashes")
    os.makedirs(corpus, exist_ok=True)
    os.makedirs(crashes, exist_ok=True)
    cmd = [binary, f"-max_total_time={seconds}", "-max_len=65536", "-timeout=10", "-rss_limit_mb=2048",
           "-print_final_stats=1", f"-artifact_prefix={crashes}/{name}-", corpus,
           os.path.join(HERE, "seeds", name)]
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=1", UBSAN_OPTIONS="print_stacktrace=1")
    p = subprocess.run(cmd, env=env, capture_output=True, text=True, timeout=seconds + 120)
    runs = re.search(r"stat::number_of_executed_units:\s*(\d+)", p.stderr)
    found = [l for l in p.stderr.splitlines() if "ERROR:" in l or "runtime error" in l or "deadly signal" in l]
    print(f"fuzz {name}: {runs.group(1) if runs else '?'} inputs in {seconds}s, "
          f"{'1 crash' if p.returncode else '0 crashes'}", flush=True)
    if p.returncode != 0:
        print("\n".join(p.stderr.splitlines()[-60:]), flush=True)
    elif found:
        print("\n".join(found), flush=True)
        return 1
    return p.returncode


def main(argv):
    if len(argv) == 4 and argv[1] == "build":
        return build(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "run":
        return run(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
