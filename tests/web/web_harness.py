"""What the tests that run telq-web for real share: tables written byte by byte, the server
started on a loopback port of the system's choosing and stopped again, a proxy that holds chosen
requests back, headless Chromium through chromedriver, and a time limit on the whole run.

Only 127.0.0.1 is ever reached; every wait is bounded."""

import http.client
import http.server
import os
import select
import signal
import socket
import socketserver
import subprocess
import sys
import threading
import time
import urllib.parse

# The exit status that CTest counts as a skipped test (SKIP_RETURN_CODE).
SKIPPED = 77

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'


def skip_unless(paths, why):
    missing = [p for p in paths if not os.path.exists(p)]
    if missing:
        print('skipped: %s (%s missing; bash tools/install-deps installs it)' %
              (why, ', '.join(missing)))
        sys.exit(SKIPPED)


def end_after(seconds):
    """Ends the run, whatever it waits for, once it has taken seconds: the test leads a process
    group of its own, so that every process it started (the servers, nginx, the browser and its
    driver) ends with it."""
    try:
        os.setpgid(0, 0)
    except OSError:
        pass

    def expire():
        print('the test ran past its %d s and was ended' % seconds, file=sys.stderr)
        sys.stderr.flush()
        os.killpg(0, signal.SIGKILL)

    timer = threading.Timer(seconds, expire)
    timer.daemon = True
    timer.start()


# A dBASE III table: the header, a descriptor of 32 bytes a field, the header's end mark, the
# records (a blank, or '*' for a deleted one, before the fields) and the file's end mark.
DBASE3 = 0x03
HEADER_SIZE = 32
DESCRIPTOR_SIZE = 32
HEADER_END = 0x0D
FILE_END = 0x1A
LIVE, DELETED = b' ', b'*'
LANGUAGE_AT = 29
LANGUAGE_CP866 = 0x26


def write_table(path, fields, records, deleted=()):
    """fields: (name, width) of character fields; records: tuples of str (written in CP866,
    cut to the width); deleted: the indexes of the records marked deleted."""
    record_size = 1 + sum(width for _, width in fields)
    header_size = HEADER_SIZE + DESCRIPTOR_SIZE * len(fields) + 1
    out = bytearray(HEADER_SIZE)
    out[0] = DBASE3
    out[1:4] = bytes([124, 1, 1])
    out[4:8] = len(records).to_bytes(4, 'little')
    out[8:10] = header_size.to_bytes(2, 'little')
    out[10:12] = record_size.to_bytes(2, 'little')
    out[LANGUAGE_AT] = LANGUAGE_CP866
    for name, width in fields:
        descriptor = bytearray(DESCRIPTOR_SIZE)
        descriptor[0:len(name)] = name.encode('ascii')
        descriptor[11] = ord('C')
        descriptor[16] = width
        out += descriptor
    out.append(HEADER_END)
    for i, record in enumerate(records):
        out += DELETED if i in deleted else LIVE
        for (_, width), value in zip(fields, record):
            out += value.encode('cp866')[:width].ljust(width, b' ')
    out.append(FILE_END)
    with open(path, 'wb') as f:
        f.write(out)


class TelqWeb:
    """telq-web on 127.0.0.1, on a port the system picks; its log lines are kept."""

    def __init__(self, program, directory, workers=2, extra=()):
        self.log = []
        self.process = subprocess.Popen(
            [program, '--listen', '127.0.0.1:0', '--dir', directory, '--workers',
             str(workers)] + list(extra),
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=dict(os.environ, LC_ALL='C.UTF-8'))
        self.port = None
        deadline = time.monotonic() + 20
        while self.port is None:
            if time.monotonic() > deadline or not self._wait_readable(deadline):
                self.stop()
                raise RuntimeError('telq-web did not start: %s' % '\n'.join(self.log))
            line = self.process.stderr.readline().decode('utf-8', 'replace')
            if not line:
                self.stop()
                raise RuntimeError('telq-web ended at its start: %s' % '\n'.join(self.log))
            self.log.append(line.rstrip('\n'))
            marker = 'listening on http://127.0.0.1:'
            if marker in line:
                self.port = int(line.split(marker, 1)[1].split('/', 1)[0])
        # The log is read on, so that a full pipe never holds the server up.
        self._reader = threading.Thread(target=self._read_log, daemon=True)
        self._reader.start()
        self.origin = 'http://127.0.0.1:%d' % self.port

    def _wait_readable(self, deadline):
        ready, _, _ = select.select([self.process.stderr], [], [],
                                    max(0, deadline - time.monotonic()))
        return bool(ready)

    def _read_log(self):
        for line in self.process.stderr:
            self.log.append(line.decode('utf-8', 'replace').rstrip('\n'))

    def get(self, target, headers=None):
        """(status, headers, body) of a GET straight to the server."""
        return http_get('127.0.0.1', self.port, target, headers)

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(timeout=10)
        return self.process.returncode


def http_get(host, port, target, headers=None, timeout=10):
    connection = http.client.HTTPConnection(host, port, timeout=timeout)
    try:
        connection.request('GET', target, headers=headers or {})
        response = connection.getresponse()
        return response.status, dict(response.getheaders()), response.read()
    finally:
        connection.close()


def query_of(params):
    return urllib.parse.urlencode(params, quote_via=urllib.parse.quote)


class HoldingProxy:
    """An HTTP proxy on 127.0.0.1 in front of the server that holds back, for a while, each
    request that hold(path, params) chooses, and notes whether its client gave up waiting.
    Every request it sees is kept in seen as (path, params, held, abandoned)."""

    def __init__(self, upstream_port, hold, seconds):
        proxy = self
        self.seen = []
        self._lock = threading.Lock()

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def log_message(self, *args):
                pass

            def do_GET(self):
                parts = urllib.parse.urlsplit(self.path)
                params = urllib.parse.parse_qsl(parts.query, keep_blank_values=True)
                entry = {'path': parts.path, 'params': params,
                         'held': hold(parts.path, params), 'abandoned': False}
                with proxy._lock:
                    proxy.seen.append(entry)
                if entry['held']:
                    entry['abandoned'] = proxy._wait_or_abandoned(self.connection, seconds)
                if entry['abandoned']:
                    self.close_connection = True
                    return
                headers = {k: v for k, v in self.headers.items()
                           if k.lower() not in ('connection', 'keep-alive')}
                try:
                    status, answer_headers, body = http_get('127.0.0.1', upstream_port, self.path,
                                                            headers)
                except OSError as problem:
                    self.send_error(502, str(problem))
                    return
                try:
                    self.send_response(status)
                    for name, value in answer_headers.items():
                        if name.lower() not in ('connection', 'keep-alive', 'content-length',
                                                'transfer-encoding'):
                            self.send_header(name, value)
                    self.send_header('Content-Length', str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)
                except OSError:
                    self.close_connection = True

        class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
            daemon_threads = True
            allow_reuse_address = True

        self._server = Server(('127.0.0.1', 0), Handler)
        self.port = self._server.server_address[1]
        self.origin = 'http://127.0.0.1:%d' % self.port
        self._thread = threading.Thread(target=self._server.serve_forever,
                                        kwargs={'poll_interval': 0.1}, daemon=True)
        self._thread.start()

    @staticmethod
    def _wait_or_abandoned(connection, seconds):
        """Waits seconds; True as soon as the client closes its connection meanwhile."""
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            ready, _, _ = select.select([connection], [], [], left)
            if ready:
                try:
                    if connection.recv(1, socket.MSG_PEEK) == b'':
                        return True
                except OSError:
                    return True
                # Bytes of a next request on the same connection: not an end.
                time.sleep(min(0.05, max(0, left)))

    def requests(self):
        with self._lock:
            return [dict(entry) for entry in self.seen]

    def stop(self):
        self._server.shutdown()
        self._server.server_close()


def chromium(javascript=True, width=1200, height=900, language='ru-RU,ru', phone=False):
    """Headless Chromium through chromedriver, its performance log (the network's events) on;
    with phone, a phone's screen (390 by 844 CSS pixels) emulated."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ('--headless=new', '--no-sandbox', '--disable-gpu',
                     '--disable-dev-shm-usage', '--no-first-run', '--disable-extensions',
                     '--disable-background-networking', '--disable-sync',
                     '--disable-component-update', '--disable-default-apps',
                     '--metrics-recording-only', '--no-default-browser-check',
                     '--window-size=%d,%d' % (width, height)):
        options.add_argument(argument)
    prefs = {'intl.accept_languages': language}
    if not javascript:
        prefs['profile.managed_default_content_settings.javascript'] = 2
    options.add_experimental_option('prefs', prefs)
    if phone:
        options.add_experimental_option('mobileEmulation', {
            'deviceMetrics': {'width': 390, 'height': 844, 'pixelRatio': 2},
            'userAgent': 'Mozilla/5.0 (Linux; Android 13) Mobile'})
    options.set_capability('goog:loggingPrefs', {'performance': 'ALL', 'browser': 'ALL'})
    service = Service(CHROMEDRIVER, log_path=os.devnull)
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(30)
    driver.set_script_timeout(30)
    return driver
