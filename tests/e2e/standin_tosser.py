"""A stand-in tosser for tests: for a bounded time it works on an outbound
as a tosser does, each time under the destination's busy flag: it packs a
new bundle and then lists it in the destination's flow file, or it takes a
bundle that was sent out of the flow file and removes it, as a mailer
does after a session. Whenever it holds no flag, every bundle that it made
is listed exactly once.

    standin_tosser.py OUTBOUND SECONDS SEED MAIN_NET MAIN_NODE BASE...

It stops at once on SIGTERM, leaving no flag of its own behind."""

import os
import random
import signal
import sys
import time

import kelva

STOP = []


def bundle_name(main_net, main_node, base, day):
    net, node = int(base[:4], 16), int(base[4:], 16)
    return f"{(main_net - net) & 0xFFFF:04x}{(main_node - node) & 0xFFFF:04x}.{day}0"


def main():
    outbound, seconds, seed, main_net, main_node, *bases = sys.argv[1:]
    rng = random.Random(int(seed))
    deadline = time.monotonic() + float(seconds)
    signal.signal(signal.SIGTERM, lambda *_: STOP.append(True))
    while time.monotonic() < deadline and not STOP:
        base = rng.choice(bases)
        flag = os.path.join(outbound, base + ".bsy")
        try:
            fd = os.open(flag, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
        except FileExistsError:
            continue
        os.close(fd)
        try:
            flow = os.path.join(outbound, base + ".flo")
            bundle = os.path.join(outbound, bundle_name(int(main_net), int(main_node), base, "mo"))
            # The bundle's path as the program under test names it.
            line = f"#{kelva.shown_path(bundle)}\r\n".encode()
            if os.path.exists(bundle):
                with open(flow, "rb") as f:
                    kept = f.read().replace(line, b"")
                # A hidden name meanwhile, which no search lists.
                temporary = os.path.join(outbound, "." + base + ".tmp")
                with open(temporary, "wb") as f:
                    f.write(kept)
                os.rename(temporary, flow)
                os.unlink(bundle)
            else:
                with open(bundle, "wb") as f:
                    f.write(b"packed mail")
                # Packing takes a while; the line comes once the bundle is whole.
                time.sleep(rng.uniform(0, 0.001))
                fd = os.open(flow, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
                os.write(fd, line)
                os.close(fd)
        finally:
            os.unlink(flag)


if __name__ == "__main__":
    main()
