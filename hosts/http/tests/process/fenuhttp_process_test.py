#!/usr/bin/env python3
"""The built fenuhttp as a process: configuration errors, logs, signals,
exit codes, the daemon and the listen address. Usage:
    fenuhttp_process_test.py <fenuhttp>
Each test works in a new temporary directory with a generated www.fsvc and
a free loopback port."""
import glob
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

FENUHTTP = None
USAGE_START = "Usage: \n    fenuhttp [ <dirname> | <filename> ] \n"
START_TIMEOUT = 60  # seconds: the sanitized build starts slowly on a busy machine


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def service_file(hosts, www_attributes="", directories=""):
    host_lines = "".join('    <host name="%s"/>\n' % h for h in hosts)
    return ('<fenuservice name="ProcessTest" type="WWW">\n'
            '  <directories serviceroot=""%s/>\n'
            '  <www%s>\n%s'
            '    <default file="index.html" mimetype="text/html"/>\n'
            '  </www>\n</fenuservice>\n') % (directories, www_attributes, host_lines)


def answers(address, port, path="/index.html"):
    """The body of a GET, or None when nothing answers."""
    try:
        with urllib.request.urlopen("http://%s:%d%s" % (address, port, path), timeout=10) as reply:
            return reply.read().decode()
    except OSError:
        return None


def wait_until(condition, timeout=START_TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


class Site:
    """A temporary directory with a www.fsvc for a free port."""

    def __init__(self, www_attributes="", directories="", extra_hosts=()):
        self.tmp = tempfile.TemporaryDirectory(prefix="fenuhttp_process_")
        self.dir = self.tmp.name
        self.port = free_port()
        hosts = ["localhost:%d" % self.port, "127.0.0.1:%d" % self.port] + list(extra_hosts)
        self.write("www.fsvc", service_file(hosts, www_attributes, directories))
        self.write("index.html", "<p>index</p>")
        self.write("hello.fenu", "'hello'")

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self, *arguments, cwd=None):
        process = subprocess.Popen([FENUHTTP, *arguments], cwd=cwd or self.dir, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
        return process

    def close(self):
        self.tmp.cleanup()


def stop(process):
    process.send_signal(signal.SIGTERM)
    out, err = process.communicate(timeout=60)
    return process.returncode, out, err


class ConfigurationErrors(unittest.TestCase):
    def test_each_error_prints_its_message_and_the_usage_and_exits_78(self):
        site = Site()
        self.addCleanup(site.close)
        empty = os.path.join(site.dir, "empty")
        os.mkdir(empty)
        bad = os.path.join(site.dir, "bad")
        os.mkdir(bad)
        with open(os.path.join(bad, "www.fsvc"), "w") as f:
            f.write("<fenuservice name='x' type='WWW'><www>")  # not well formed
        cases = [
            ((), empty, "Configuration file `www.fsvc` not found! [0x02]"),
            (("missing",), site.dir, "Current working directory cannot be used! [0x01]"),
            (("empty",), site.dir, "Configuration file `www.fsvc` not found! [0x02]"),
            (("bad",), site.dir, "Current working directory cannot be used! [0x03]"),
            (("bad/www.fsvc",), site.dir, "The specified directory does not exist! [0x03]"),
        ]
        for arguments, cwd, message in cases:
            with self.subTest(arguments=arguments, cwd=cwd):
                done = subprocess.run([FENUHTTP, *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 78)
                self.assertTrue(done.stderr.startswith("ERROR: " + message + "\n" + USAGE_START), done.stderr)
                self.assertEqual(done.stdout, "")
        self.assertEqual(glob.glob(os.path.join(site.dir, "**", "fenuhttp_*.log"), recursive=True), [])

    def test_an_unknown_option_is_a_configuration_error(self):
        site = Site()
        self.addCleanup(site.close)
        done = subprocess.run([FENUHTTP, "--bogus", "."], cwd=site.dir, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 78)


class Running(unittest.TestCase):
    def test_sigterm_ends_with_terminating_and_exit_0_and_the_log_in_the_working_directory(self):
        site = Site()
        self.addCleanup(site.close)
        elsewhere = tempfile.TemporaryDirectory()
        self.addCleanup(elsewhere.cleanup)
        process = site.start(os.path.relpath(os.path.join(site.dir, "www.fsvc"), elsewhere.name), cwd=elsewhere.name)
        self.assertTrue(wait_until(lambda: answers("127.0.0.1", site.port) == "<p>index</p>"))
        self.assertEqual(answers("127.0.0.1", site.port, "/hello.fenu"), "hello")
        code, out, err = stop(process)
        self.assertEqual(code, 0, err)
        self.assertIn('Started. Host address: "localhost:%d" : ' % site.port, out)
        self.assertIn("GET [", out)
        self.assertIn("---> Status 200 : text/html : 5 bytes\n", out)
        # A request's status line is written after its answer went out, so
        # it may follow the line of the stop.
        self.assertIn("\n\nTerminating...\n", out)
        logs = glob.glob(os.path.join(site.dir, "fenuhttp_*.log"))
        self.assertEqual(len(logs), 1)
        with open(logs[0]) as f:
            log = f.read()
        self.assertIn("Working dir:    " + site.dir + "\n", log)
        self.assertIn("\n\nTerminating...\n", log)
        self.assertEqual(os.listdir(elsewhere.name), [])

    def test_the_log_goes_to_the_service_log_path(self):
        site = Site(directories=' servicelogpath="logs"')
        self.addCleanup(site.close)
        os.mkdir(os.path.join(site.dir, "logs"))
        process = site.start(".")
        self.assertTrue(wait_until(lambda: answers("127.0.0.1", site.port) is not None))
        self.assertEqual(stop(process)[0], 0)
        self.assertEqual(len(glob.glob(os.path.join(site.dir, "logs", "fenuhttp_*.log"))), 1)
        self.assertEqual(glob.glob(os.path.join(site.dir, "fenuhttp_*.log")), [])

    def test_a_port_in_use_exits_70(self):
        site = Site()
        self.addCleanup(site.close)
        with socket.socket() as holder:
            holder.bind(("127.0.0.1", site.port))
            holder.listen()
            done = subprocess.run([FENUHTTP, "."], cwd=site.dir, capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 70, done.stdout + done.stderr)
        self.assertIn("Exception: ", done.stdout)
        self.assertNotIn("Started.", done.stdout)

    def test_the_port_rule_passes_over_a_local_name_without_a_port(self):
        site = Site()
        self.addCleanup(site.close)
        site.write("www.fsvc", service_file(["127.0.0.1", "localhost:%d" % site.port, "my.localhost:1"]))
        process = site.start()
        self.assertTrue(wait_until(lambda: answers("127.0.0.1", site.port) is not None))
        self.assertEqual(stop(process)[0], 0)

    def test_daemon_with_a_relative_pid_file(self):
        site = Site()
        self.addCleanup(site.close)
        parent = os.path.dirname(site.dir)
        name = os.path.basename(site.dir)
        pid_file = os.path.join(site.dir, "run", "fenuhttp.pid")
        os.mkdir(os.path.dirname(pid_file))
        done = subprocess.run([FENUHTTP, "--daemon", "--pidfile=%s/run/fenuhttp.pid" % name, name], cwd=parent,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertTrue(wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file) > 0))
        with open(pid_file) as f:
            pid = int(f.read().strip())
        self.assertTrue(wait_until(lambda: answers("127.0.0.1", site.port) == "<p>index</p>"))
        # A request's status line is written after its answer went out: wait
        # for it, so that the line of the stop is the last.
        def status_logged():
            logs = glob.glob(os.path.join(site.dir, "fenuhttp_*.log"))
            with open(logs[0]) as f:
                return "---> Status 200" in f.read()
        self.assertTrue(wait_until(status_logged))
        os.kill(pid, signal.SIGTERM)
        self.assertTrue(wait_until(lambda: not os.path.exists(pid_file)), "the pid file stays")
        self.assertTrue(wait_until(lambda: answers("127.0.0.1", site.port) is None))
        with open(glob.glob(os.path.join(site.dir, "fenuhttp_*.log"))[0]) as f:
            self.assertTrue(f.read().endswith("\n\nTerminating...\n"))


class ListenAddress(unittest.TestCase):
    def run_site(self, www_attributes):
        site = Site(www_attributes, extra_hosts=["127.0.0.2"])
        self.addCleanup(site.close)
        process = site.start(".")
        self.addCleanup(lambda: process.poll() is None and stop(process))
        return site, process

    def test_loopback_only_by_default(self):
        site, _ = self.run_site("")
        self.assertTrue(wait_until(lambda: answers("127.0.0.1", site.port) is not None))
        self.assertIsNone(answers("127.0.0.2", site.port))

    def test_the_configured_bind_address_only(self):
        site, _ = self.run_site(' bind="127.0.0.2"')
        self.assertTrue(wait_until(lambda: answers("127.0.0.2", site.port) is not None))
        self.assertIsNone(answers("127.0.0.1", site.port))


if __name__ == "__main__":
    FENUHTTP = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
