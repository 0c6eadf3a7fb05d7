#!/usr/bin/env python3
"""Compares bench_digest with OpenSSL and coreutils on 256 MiB of random data.

Usage: bench/digest/compare.py BUILD_DIR
Prints each path's throughput and its ratio to `openssl dgst` (accelerated
path) and to sha1sum/sha256sum (portable path).
"""
import json
import os
import subprocess
import sys
import tempfile
import time


def tool_throughput(command, path, size, runs=3):
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command + [path], check=True, stdout=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return size / best


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    binary = os.path.join(build, "bench", "bench_digest")
    result = subprocess.run([binary, "--benchmark_format=json", "--benchmark_repetitions=3",
                             "--benchmark_report_aggregates_only=true"],
                            check=True, capture_output=True, text=True)
    ours = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median" and "bytes_per_second" in entry:
            ours[entry["run_name"]] = entry["bytes_per_second"]
    size = 256 << 20
    with tempfile.NamedTemporaryFile(delete=False) as data:
        data.write(os.urandom(size))
    try:
        references = {
            "BM_Sha1Accelerated": ("openssl dgst -sha1", ["openssl", "dgst", "-sha1"]),
            "BM_Sha256Accelerated": ("openssl dgst -sha256", ["openssl", "dgst", "-sha256"]),
            "BM_Sha1Portable": ("sha1sum", ["sha1sum"]),
            "BM_Sha256Portable": ("sha256sum", ["sha256sum"]),
        }
        for name, (label, command) in references.items():
            theirs = tool_throughput(command, data.name, size)
            mine = ours.get(name)
            if mine is None:
                print(f"{name:22} not measured")
                continue
            print(f"{name:22} {mine / 1e6:8.0f} MB/s   {label:20} {theirs / 1e6:8.0f} MB/s   ratio {mine / theirs:.2f}x")
    finally:
        os.unlink(data.name)


if __name__ == "__main__":
    main()
