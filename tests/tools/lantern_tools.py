"""What the scripts that run `lantern` against real programs share: the program under test and
how slow it may be (from the command line: LANTERN [--sanitized]), children that never outlive
their case, failures gathered rather than raised, the lines a process writes with bounded
waits for them, and lantern itself on a free loopback port."""
import os, re, signal, socket, subprocess, sys, threading, time
from pathlib import Path

program = sys.argv[1]
sanitized = '--sanitized' in sys.argv[2:]
slow = 3 if sanitized else 1  # how much longer a wait may be under a sanitizer (it keeps freed memory, runs slower)
failures = []
children = []  # every program started: none outlives its case


def start(command, **options):
    """A child that is killed if this script dies first."""
    child = subprocess.Popen(['setpriv', '--pdeathsig', 'KILL', *command], **options)
    children.append(child)
    return child


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def free_port():
    with socket.socket() as probe:
        probe.bind(('127.0.0.1', 0))
        return probe.getsockname()[1]


def wait_for_port(port, process, timeout):
    """True once the port takes connections; False when the process ended or the time is up.
    The servers give no sign of readiness of their own: the port is tried again shortly."""
    deadline = time.monotonic() + timeout * slow
    while time.monotonic() < deadline and process.poll() is None:
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=1):
                return True
        except OSError:
            time.sleep(0.02)
    return False


class Lines:
    """The lines a process writes, read as they come; waits are for a line, bounded in time."""

    def __init__(self, *streams):
        self.lines = []
        self.changed = threading.Condition()
        for stream in streams:
            threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            with self.changed:
                self.lines.append(raw.decode('utf-8', 'replace').rstrip('\r\n'))
                self.changed.notify_all()

    def mark(self):
        with self.changed:
            return len(self.lines)

    def wait(self, pattern, timeout, since=0, count=1):
        """The count-th line from since that matches pattern, or None once timeout has passed."""
        expression = re.compile(pattern)
        deadline = time.monotonic() + timeout * slow
        found, at = 0, since
        with self.changed:
            while True:
                for line in self.lines[at:]:
                    at += 1
                    if match := expression.search(line):
                        found += 1
                        if found == count:
                            return match
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.changed.wait(left)

    def in_order(self, patterns, since=0):
        """Whether lines matching the patterns come in this order (others between them)."""
        with self.changed:
            lines = self.lines[since:]
        at = 0
        for pattern in patterns:
            expression = re.compile(pattern)
            while at < len(lines) and not expression.search(lines[at]):
                at += 1
            if at == len(lines):
                return False
            at += 1
        return True

    def text(self, since=0):
        with self.changed:
            return '\n'.join(self.lines[since:])


def lantern_env(home):
    return dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / 'config'), LANTERN_LANG='en',
                QT_QPA_PLATFORM='offscreen')


class Lantern:
    """lantern --headless on a free loopback port, stopped (and if need be killed) on exit;
    with commands, lantern --terminal reading the commands typed (type) from a pipe."""

    def __init__(self, home, *arguments, commands=False):
        self.home, self.arguments, self.commands = home, arguments, commands

    def __enter__(self):
        for attempt in range(3):  # the free port may be taken before the program binds it
            self.port = free_port()
            self.process = start(
                [program, '--terminal' if self.commands else '--headless', '--bind', '127.0.0.1', '--port', str(self.port),
                 *self.arguments],
                stdin=subprocess.PIPE if self.commands else subprocess.DEVNULL, stdout=subprocess.PIPE,
                stderr=subprocess.PIPE, env=lantern_env(self.home))
            self.out, self.err = Lines(self.process.stdout), Lines(self.process.stderr)
            if self.out.wait(r'^lantern: listening on', 15):
                return self
            self.stop()
        raise RuntimeError(f'lantern did not start: {self.err.text()}')

    def __exit__(self, *_):
        self.stop()

    def type(self, command):
        self.process.stdin.write(command.encode() + b'\n')
        self.process.stdin.flush()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10 * slow)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                failures.append(f'lantern {" ".join(self.arguments)}: did not stop on SIGTERM')

    def ended(self, since, what, count=1):
        """Waits for the count-th connection end from since; False (a failure noted) if none came."""
        return check(self.out.wait(r'^\[\d+\] == END', 10, since, count),
                     f'{what}: the connection did not end in the log:\n{self.out.text(since)}')

    def rss_kib(self):
        status = Path(f'/proc/{self.process.pid}/status').read_text()
        return int(re.search(r'^VmRSS:\s+(\d+) kB', status, re.M).group(1))


def run_cases(cases, home, done):
    """Runs each (name, case) with home; a case that cannot run is a failure, and the next
    runs. Prints the failures, or done, and ends with the status."""
    started = time.monotonic()
    for name, case in cases:
        began = time.monotonic()
        try:
            case(home)
        except Exception as error:
            failures.append(f'{name}: {error!r}')
        finally:
            for child in children:
                if child.poll() is None:
                    child.kill()
                    child.wait()
        print(f'{name}: {time.monotonic() - began:.1f} s')
    print('\n\n'.join(failures) or f'{done} ({time.monotonic() - started:.1f} s)')
    sys.exit(1 if failures else 0)
