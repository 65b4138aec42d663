#!/usr/bin/env python3
"""The peer of bench_monitor: pyscard's CardMonitor watching the same rig.

Prints "ready" once its observer has seen the cards already present, then
one line "insert READER SECONDS" per card it sees added and "remove READER
SECONDS" per card it sees go, with the time from time.monotonic() (the same
clock as the benchmark's steady_clock).
"""
import sys
import time

from smartcard.CardMonitoring import CardMonitor, CardObserver


class Printer(CardObserver):
    def __init__(self):
        self.first = True

    def update(self, observable, actions):
        now = time.monotonic()
        added, removed = actions
        if self.first:
            self.first = False
            print("ready", flush=True)
            return
        for card in added:
            print(f"insert {card.reader} {now:.6f}", flush=True)
        for card in removed:
            print(f"remove {card.reader} {now:.6f}", flush=True)


monitor = CardMonitor()
observer = Printer()
monitor.addObserver(observer)
# The benchmark ends the peer by closing its standard input.
sys.stdin.read()
monitor.deleteObserver(observer)
