"""A stand-in mailer for tests: for a bounded time it works on an outbound
as a mailer does, taking each destination's busy flag before it touches the
destination's flow file: it appends whole lines, deletes flow files (as
after a session), and now and then holds a flag for a while.

    standin_mailer.py OUTBOUND SECONDS LOG SEED BASE...

It logs "deleted BASE" for every flow file it deletes, and stops at once
on SIGTERM, leaving no flag of its own behind."""

import os
import random
import signal
import sys
import time

import kelva

STOP = []


def main():
    outbound, seconds, log_path, seed, *bases = sys.argv[1:]
    rng = random.Random(int(seed))
    deadline = time.monotonic() + float(seconds)
    # Asked to stop, it finishes the destination in hand and ends.
    signal.signal(signal.SIGTERM, lambda *_: STOP.append(True))
    with open(log_path, "w") as log:
        count = 0
        while time.monotonic() < deadline and not STOP:
            base = rng.choice(bases)
            flag = os.path.join(outbound, base + ".bsy")
            try:
                fd = os.open(flag, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
            except FileExistsError:
                continue
            os.write(fd, f"{os.getpid()}\n".encode())
            os.close(fd)
            try:
                flow = os.path.join(outbound, base + ".flo")
                action = rng.random()
                if action < 0.5:
                    count += 1
                    line = f"^{kelva.shown_path(outbound)}/mail{count:06d}.pkt\r\n".encode()
                    fd = os.open(flow, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
                    os.write(fd, line)
                    os.close(fd)
                elif action < 0.65:
                    try:
                        os.unlink(flow)
                        log.write(f"deleted {base}\n")
                        log.flush()
                    except FileNotFoundError:
                        pass
                else:
                    time.sleep(0.002)
            finally:
                os.unlink(flag)


if __name__ == "__main__":
    main()
