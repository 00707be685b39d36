#!/usr/bin/env python3
"""Two rounds of 10,000 new sessions on a fenuhttp whose sessions idle out
after 5 s. Each round sends its requests over 8 connections at once, so
that it ends before the first of its sessions could idle out: both rounds
then reach 10,000 sessions and their VmRSS is like for like. After each
round and the idle time, one more request sweeps the expired sessions, and
the diagnostic page must count 1. Prints the server's VmRSS at the end of
each round and after its sweep.
    sessions.py <port> <pid>"""
import http.client
import re
import sys
import threading
import time

port, pid = int(sys.argv[1]), int(sys.argv[2])
IDLE_SECONDS = 5
SESSIONS = 10000
CONNECTIONS = 8


def rss_kib():
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def get(connection, path):
    connection.request("GET", path, headers={"Host": "127.0.0.1:%d" % port})
    answer = connection.getresponse()
    body = answer.read().decode()
    if answer.status != 200:
        raise RuntimeError("GET %s: status %d" % (path, answer.status))
    return body


def sessions(connection):
    found = re.search(r"Sessions: (\d+)", get(connection, "/static.html/TEST"))
    return int(found.group(1)) if found else -1


def new_sessions(count, failures):
    try:
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
        for _ in range(count):
            get(connection, "/hello.fenu")  # no cookie: a new session each time
        connection.close()
    except Exception as error:  # reported by the main thread
        failures.append(str(error))


connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
peaks, swept = [], []
like_for_like = True
for round_number in (1, 2):
    failures = []
    start = time.monotonic()
    workers = [threading.Thread(target=new_sessions, args=(SESSIONS // CONNECTIONS, failures))
               for _ in range(CONNECTIONS)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    made = time.monotonic() - start
    if failures:
        sys.exit("FAILED: " + failures[0])
    peak = sessions(connection)
    peaks.append(rss_kib())
    like_for_like = like_for_like and made < IDLE_SECONDS and peak == SESSIONS
    time.sleep(IDLE_SECONDS + 1)
    get(connection, "/hello.fenu")  # sweeps the expired sessions, makes one
    left = sessions(connection)
    swept.append(rss_kib())
    print("round %d: %d sessions in %.1f s, Sessions %d, VmRSS %d KiB; after the idle time Sessions %d, VmRSS %d KiB"
          % (round_number, SESSIONS, made, peak, peaks[-1], left, swept[-1]))
    if left != 1:
        sys.exit("FAILED: the expired sessions stayed (Sessions %d)" % left)
print("round 2 VmRSS is %+.1f%% of round 1's at the end of the round, %+.1f%% after the sweep (goal: within 5%%)"
      % ((peaks[1] - peaks[0]) * 100.0 / peaks[0], (swept[1] - swept[0]) * 100.0 / swept[0]))
if not like_for_like:
    print("NOTE: a round took longer than the idle time or did not reach %d sessions, so sessions expired"
          " during it: the end-of-round figures are not like for like" % SESSIONS)
