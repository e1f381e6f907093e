"""The screen saved the moment a run stops, through a QEMU monitor of the
runner's own on a pair of pipes (WORK/shot.in, WORK/shot.out), so the guest is
paused by the runner itself, not after a helper has started."""
import os
import select
import subprocess
import time


def make_pipes(work):
    os.mkfifo(os.path.join(work, "shot.in"))
    os.mkfifo(os.path.join(work, "shot.out"))


def take(work, ppm, png, ppm2png, timeout=10):
    """Stops the guest, saves the screen to PPM and converts it to PNG. The
    monitor answers "info status" only after the commands before it, so its
    answer means the dump is written. False when it does not answer."""
    fin = os.open(os.path.join(work, "shot.in"), os.O_RDWR)
    fout = os.open(os.path.join(work, "shot.out"), os.O_RDWR | os.O_NONBLOCK)
    try:
        os.write(fin, b"stop\nscreendump %s\ninfo status\n" % ppm.encode())
        got, deadline = b"", time.monotonic() + timeout
        while b"VM status" not in got:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fout], [], [], left)[0]:
                return False
            got += os.read(fout, 4096)
    finally:
        os.close(fin)
        os.close(fout)
    if not os.path.exists(ppm) or os.path.getsize(ppm) == 0:
        return False
    return subprocess.run([ppm2png, ppm, png]).returncode == 0
