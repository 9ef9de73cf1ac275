#!/usr/bin/env python3
"""Reads one voltage and a short scan from a configured analog input card.

    read_voltage.py [DEVICE [CHANNEL]]

The device must be configured (trbdaq config ...); the library reaches the
card through the machine service, which it starts when none runs.
"""
import sys

import qeltrbs


def main():
    device = int(sys.argv[1], 0) if len(sys.argv) > 1 else 0
    channel = int(sys.argv[2], 0) if len(sys.argv) > 2 else 0
    try:
        with qeltrbs.Device(device) as card:
            volts = card.voltage(channel, range="+/-5V")
            print(f"device {device} channel {channel}: {volts:.4f} V")
            run = card.acquire(range(channel, channel + 2), rate=10000, scans=100)
            means = ", ".join(f"{v:.3f}" for v in run.volts.mean(axis=0))
            print(f"100 scans of channels {run.channels}: means {means} V; "
                  f"events {', '.join(run.events)}")
    except qeltrbs.QelError as error:
        print(f"read_voltage: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
