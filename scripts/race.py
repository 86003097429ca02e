#!/usr/bin/env python3
"""Races whole commands against each other on a shared machine: runs each command in
turn, N rounds (so a burst of other work hits all of them alike), and prints for each the
best wall time and the best CPU time (user + system, from the kernel's accounting of
the process), and both as a factor of the first command's.

Usage: python3 scripts/race.py N 'name=command' ['name=command'...]
Each command runs under sh (redirections allowed); a failing command stops the race.
Example:
  python3 scripts/race.py 11 'lz4=lz4 -d -q -c text.lz4 > /dev/null' \\
      'ruvo=build/bin/ruvo decompress -q -f text.packed -o /dev/null'"""
import os
import subprocess
import sys
import time


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    rounds = int(sys.argv[1])
    commands = [arg.split("=", 1) for arg in sys.argv[2:]]
    best = {name: [float("inf"), float("inf")] for name, _ in commands}
    for _ in range(rounds):
        for name, command in commands:
            start = time.perf_counter()
            child = subprocess.Popen(["sh", "-c", "exec " + command])
            _, status, usage = os.wait4(child.pid, 0)
            wall = time.perf_counter() - start
            if status != 0:
                sys.exit(f"race.py: {name} failed ({status})")
            b = best[name]
            b[0] = min(b[0], wall)
            b[1] = min(b[1], usage.ru_utime + usage.ru_stime)
    first = best[commands[0][0]]
    for name, _ in commands:
        wall, cpu = best[name]
        print(f"{name:24s} wall {wall * 1e3:8.1f} ms  cpu {cpu * 1e3:8.1f} ms  "
              f"speed x{first[0] / wall:5.2f} (wall)  x{first[1] / cpu:5.2f} (cpu)")


if __name__ == "__main__":
    main()
