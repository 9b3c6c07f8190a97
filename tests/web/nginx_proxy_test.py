"""Two telq-web processes behind Debian's nginx, as doc/nginx/telq-web.conf sets it up: that very
file, with its addresses, certificate, password file and log put in a temporary folder, served by
an nginx of the test's own (no root, ports on 127.0.0.1). TLS and sign-in are nginx's; the
answers through it are those of either process; with one of them stopped the other answers all.

    nginx_proxy_test.py TELQ_WEB [unittest arguments]"""

import base64
import grp
import http.client
import json
import os
import pwd
import re
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_harness as harness  # noqa: E402

NGINX = '/usr/sbin/nginx'
OPENSSL = '/usr/bin/openssl'
harness.skip_unless([NGINX, OPENSSL], 'telq-web is tested behind nginx')
harness.end_after(300)

PROGRAM = None
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'doc', 'nginx',
                       'telq-web.conf')

PEOPLE_FIELDS = [('FAM', 20), ('IMA', 15), ('OTH', 18), ('TEL', 9), ('ADR', 30), ('DOM', 6),
                 ('KWT', 5)]
PEOPLE = [('ИВАНОВ', 'ИВАН', 'ИВАНОВИЧ', '2-09-08', 'УЛ.ГОРЬКОГО', '60', '67'),
          ('ПЕТРОВ', 'ПЁТР', 'ПЕТРОВИЧ', '4-75-25', 'УЛ.СОВЕТСКАЯ', '10', '29'),
          ('ИВАНОВА', 'ИРИНА', 'ИГОРЕВНА', '6-20-49', 'УЛ.ЗАВОДСКАЯ', '56', '158'),
          ('СЕМЁНОВ', 'ОЛЕГ', 'ЮРЬЕВИЧ', '3-11-12', 'ПР.МИРА', '7', '1')]
ORG_FIELDS = [('NAZ', 40), ('ADR', 30), ('DOM', 6), ('TEL', 9)]
ORGS = [('УЗЕЛ СВЯЗИ', 'УЛ.САДОВАЯ', '90', '2-00-01'),
        ('БОЛЬНИЦА N1', 'УЛ.МИРА', '5', '2-00-02')]

USER = 'operator'
LOOKUPS = ['/api/lookup?fam=%D0%B8%D0%B2', '/api/lookup?fam=%D1%81%D0%B5%D0%BC%D0%B5%D0%BD',
           '/api/lookup?naz=%D1%81%D0%B2%D1%8F%D0%B7&_org=1', '/api/lookup.csv?fam=%D0%BF',
           '/api/fields', '/healthz', '/?fam=%D0%B8%D0%B2', '/page.js']


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def comparable(target, body):
    """An answer less the time its look-up took, which differs from one run to the next."""
    if target.startswith('/api/lookup?'):
        document = json.loads(body)
        document.pop('query_ms')
        return document
    if target.startswith('/?'):
        return re.sub(rb' \xc2\xb7 [0-9.]+ ', b' ', body)
    return body


def replaced_once(text, old, new):
    if text.count(old) != 1:
        raise AssertionError('%s: %r stands %d times, not once' % (EXAMPLE, old, text.count(old)))
    return text.replace(old, new)


class BehindNginxTest(unittest.TestCase):
    # The requests sent over TLS, each of which nginx logs.
    sent = 0

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix='telq-web-nginx-')
        root = cls.folder.name
        tables = os.path.join(root, 'tables')
        os.mkdir(tables)
        harness.write_table(os.path.join(tables, 'ATS_DOM.DBF'), PEOPLE_FIELDS, PEOPLE)
        harness.write_table(os.path.join(tables, 'ATS_ORG.DBF'), ORG_FIELDS, ORGS)
        cls.servers = [harness.TelqWeb(PROGRAM, tables, workers=2) for _ in range(2)]

        # nginx's own folder: its configuration, certificate, password file, logs and scratch.
        conf = cls.conf = os.path.join(root, 'nginx')
        os.mkdir(conf)
        cls.certificate = os.path.join(conf, 'cert.pem')
        key = os.path.join(conf, 'key.pem')
        subprocess.run([OPENSSL, 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1',
                        '-subj', '/CN=127.0.0.1', '-addext', 'subjectAltName=IP:127.0.0.1',
                        '-keyout', key, '-out', cls.certificate], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
        cls.password = base64.b32encode(os.urandom(10)).decode()
        hashed = subprocess.run([OPENSSL, 'passwd', '-apr1', '-stdin'], input=cls.password,
                                capture_output=True, text=True, check=True, timeout=30).stdout
        with open(os.path.join(conf, 'htpasswd'), 'w') as f:
            f.write('%s:%s\n' % (USER, hashed.strip()))
        cls.access_log = os.path.join(conf, 'access.log')

        cls.http_port, cls.https_port = free_port(), free_port()
        with open(EXAMPLE, encoding='utf-8') as f:
            site = f.read()
        for old, new in [
                ('server 127.0.0.1:8866 ', 'server 127.0.0.1:%d ' % cls.servers[0].port),
                ('server 127.0.0.1:8867 ', 'server 127.0.0.1:%d ' % cls.servers[1].port),
                ('listen 80;', 'listen 127.0.0.1:%d;' % cls.http_port),
                ('listen 443 ssl', 'listen 127.0.0.1:%d ssl' % cls.https_port),
                ('/etc/ssl/certs/directory.example.org.pem', cls.certificate),
                ('/etc/ssl/private/directory.example.org.key', key),
                ('/etc/nginx/telq-web.htpasswd', os.path.join(conf, 'htpasswd')),
                ('/var/log/nginx/telq-web.access.log', cls.access_log)]:
            site = replaced_once(site, old, new)
        with open(os.path.join(conf, 'telq-web.conf'), 'w', encoding='utf-8') as f:
            f.write(site)
        main = os.path.join(conf, 'nginx.conf')
        with open(main, 'w') as f:
            f.write('daemon off;\nworker_processes 1;\npid %(d)s/nginx.pid;\n'
                    'error_log %(d)s/error.log info;\nevents { worker_connections 64; }\n'
                    'http {\n  access_log off;\n'
                    '  client_body_temp_path %(d)s/body;\n  proxy_temp_path %(d)s/proxy;\n'
                    '  fastcgi_temp_path %(d)s/fastcgi;\n  uwsgi_temp_path %(d)s/uwsgi;\n'
                    '  scgi_temp_path %(d)s/scgi;\n  include %(d)s/telq-web.conf;\n}\n'
                    % {'d': conf})

        command = [NGINX, '-p', conf + '/', '-e', os.path.join(conf, 'error.log'), '-c', main]
        if os.geteuid() == 0:
            # As root, nginx runs as nobody all the same: no privilege is needed.
            nobody, nogroup = pwd.getpwnam('nobody').pw_uid, grp.getgrnam('nogroup').gr_gid
            os.chmod(root, 0o711)
            for name in [conf] + [os.path.join(conf, n) for n in os.listdir(conf)]:
                os.chown(name, nobody, nogroup)
            command = ['setpriv', '--reuid', str(nobody), '--regid', str(nogroup),
                       '--clear-groups', '--'] + command
        cls.nginx = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 15
        while True:
            if cls.nginx.poll() is not None:
                raise RuntimeError('nginx ended: %s %s' % (cls.nginx.stderr.read(),
                                                          cls.error_log()))
            try:
                socket.create_connection(('127.0.0.1', cls.https_port), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise RuntimeError('nginx did not listen: %s' % cls.error_log())
                time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        if cls.nginx.poll() is None:
            cls.nginx.send_signal(signal.SIGQUIT)
            try:
                cls.nginx.wait(timeout=10)
            except subprocess.TimeoutExpired:
                cls.nginx.kill()
                cls.nginx.wait(timeout=10)
        for server in cls.servers:
            server.stop()
        cls.folder.cleanup()

    @classmethod
    def error_log(cls):
        try:
            with open(os.path.join(cls.conf, 'error.log'), errors='replace') as f:
                return f.read()[-4000:]
        except OSError:
            return ''

    def through_nginx(self, target, password=None, user=USER):
        """(status, headers, body) of a GET over TLS, signed in unless password is False."""
        context = ssl.create_default_context(cafile=self.certificate)
        connection = http.client.HTTPSConnection('127.0.0.1', self.https_port, context=context,
                                                 timeout=15)
        headers = {}
        type(self).sent += 1
        if password is not False:
            secret = '%s:%s' % (user, password or self.password)
            headers['Authorization'] = 'Basic ' + base64.b64encode(secret.encode()).decode()
        try:
            connection.request('GET', target, headers=headers)
            response = connection.getresponse()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, \
                response.read()
        finally:
            connection.close()

    def logged(self):
        """The access log's lines, once it holds one for every request sent through nginx: nginx
        writes a request's line once it has finished, which may be a moment after the client has
        read the answer."""
        deadline = time.monotonic() + 5
        while True:
            with open(self.access_log, encoding='utf-8', errors='replace') as f:
                lines = f.read().splitlines()
            if len(lines) >= type(self).sent or time.monotonic() > deadline:
                return lines
            time.sleep(0.02)

    def test_a_sign_in_over_tls(self):
        status, headers, _ = harness.http_get('127.0.0.1', self.http_port, '/?fam=x')
        self.assertEqual(status, 301)
        self.assertTrue(headers['Location'].startswith('https://'), headers)
        self.assertEqual(self.through_nginx('/', password=False)[0], 401)
        self.assertEqual(self.through_nginx('/', password='wrong')[0], 401)
        self.assertEqual(self.through_nginx('/', user='somebody')[0], 401)
        status, headers, body = self.through_nginx('/')
        self.assertEqual(status, 200, self.error_log())
        self.assertIn(b'id="lookup"', body)
        # telq-web's own headers come through, and nginx adds HSTS.
        self.assertIn("default-src 'self'", headers['content-security-policy'])
        self.assertEqual(headers['x-content-type-options'], 'nosniff')
        self.assertEqual(headers['referrer-policy'], 'no-referrer')
        self.assertIn('max-age', headers['strict-transport-security'])

    def test_b_answers_identical_through_either(self):
        direct = {}
        for target in LOOKUPS:
            answers = [server.get(target) for server in self.servers]
            for status, _, body in answers:
                self.assertEqual(status, 200, (target, body))
            self.assertEqual(comparable(target, answers[0][2]), comparable(target, answers[1][2]))
            direct[target] = comparable(target, answers[0][2])
        before = len(self.logged())
        for _ in range(3):
            for target in LOOKUPS:
                status, _, body = self.through_nginx(target)
                self.assertEqual(status, 200, (target, body))
                self.assertEqual(comparable(target, body), direct[target], target)
        lines = self.logged()[before:]
        self.assertEqual(len(lines), 3 * len(LOOKUPS), lines)
        # Both processes served, and no query string (people's names) reached the log.
        upstreams = {line.rsplit(' ', 1)[1] for line in lines}
        self.assertEqual(upstreams, {'127.0.0.1:%d' % s.port for s in self.servers}, lines)
        for line in lines:
            self.assertNotIn('?', line)
            self.assertNotIn('%D0', line.upper())

    def test_c_one_stopped_the_other_answers(self):
        expected = {t: comparable(t, self.servers[1].get(t)[2]) for t in LOOKUPS}
        self.assertEqual(self.servers[0].stop(), 0)
        before = len(self.logged())
        for _ in range(3):
            for target in LOOKUPS:
                status, _, body = self.through_nginx(target)
                self.assertEqual(status, 200, (target, body, self.error_log()))
                self.assertEqual(comparable(target, body), expected[target], target)
        lines = self.logged()[before:]
        self.assertEqual(len(lines), 3 * len(LOOKUPS), lines)
        # Each answer came from the process that is left (the first after the stop may have
        # tried the stopped one first).
        for line in lines:
            self.assertTrue(line.endswith('127.0.0.1:%d' % self.servers[1].port), line)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    PROGRAM = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
