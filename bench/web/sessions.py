#!/usr/bin/env python3
"""Two rounds of 10,000 new sessions on a fenuhttp whose sessions idle out
after 5 s: after each round and the idle time, one more request sweeps the
expired sessions, and the diagnostic page must count 1. Prints the server's
VmRSS after each round.
    sessions.py <port> <pid>"""
import http.client
import re
import sys
import time

port, pid = int(sys.argv[1]), int(sys.argv[2])


def rss_kib():
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def get(connection, path):
    connection.request("GET", path, headers={"Host": "127.0.0.1:%d" % port})
    answer = connection.getresponse()
    body = answer.read().decode()
    if answer.status != 200:
        sys.exit("GET %s: status %d" % (path, answer.status))
    return body


def sessions(connection):
    found = re.search(r"Sessions: (\d+)", get(connection, "/static.html/TEST"))
    return int(found.group(1)) if found else -1


connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
rounds = []
for round_number in (1, 2):
    start = time.monotonic()
    for _ in range(10000):
        get(connection, "/hello.fenu")  # no cookie: a new session each time
    made = time.monotonic() - start
    peak = sessions(connection)
    rss = rss_kib()
    time.sleep(6)
    get(connection, "/hello.fenu")  # sweeps the expired sessions, makes one
    left = sessions(connection)
    rounds.append(rss)
    print("round %d: 10000 sessions in %.1f s, Sessions %d, VmRSS %d KiB; after the idle time Sessions %d"
          % (round_number, made, peak, rss, left))
    if left != 1:
        sys.exit("FAILED: the expired sessions stayed (Sessions %d)" % left)
growth = (rounds[1] - rounds[0]) * 100.0 / rounds[0]
print("round 2 VmRSS is %+.1f%% of round 1's (goal: within 5%%)" % growth)
