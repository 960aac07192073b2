"""Ending child processes of our own, each by its own id."""

import subprocess
import time


class ProcessError(RuntimeError):
    pass


def stop_process(process, timeout=10):
    """Waits for a process to end and returns its status; kills it after the time limit and
    fails."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise ProcessError(f"process {process.pid} did not end within {timeout} s")


def end_process(process, grace=5):
    """Asks a process to end (SIGTERM) and kills it if it has not after `grace` seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def kill_process(process):
    """Kills a process that is still running and reaps it: the clean-up after a failure."""
    if process.poll() is None:
        process.kill()
        process.wait()


def read_port_file(process, path, timeout):
    """The port a browser writes into a file of its profile once it listens: the number on the
    file's first line. None when the process ended first or the time ran out."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if process.poll() is not None:
            return None
        try:
            with open(path) as f:
                first = f.readline().strip()
            if first:
                return int(first)
        except (FileNotFoundError, ValueError):
            pass
        time.sleep(0.1)
    return None
