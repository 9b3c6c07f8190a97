"""telq-web against the limits of its job, measured in the same run (bench/web-ratio runs this):

1. A keystroke's look-up (few records listed, the whole table scanned), answered by telq-web over
   one kept-alive connection, against the engine's scan for that query (telq --format json, less
   the start of a telq process, telq --version) plus cpp-httplib's answer to a one-byte request
   (bench/httplib_hello.cc); paired rounds, the median of the rounds' ratios. Target: 1.2 at most.
2. wrk at 1, 8 and 64 connections on telq-web with a worker per core: requests per second against
   linear growth from one connection up to the cores (target: 0.7 at least), the 50th and 99th
   percentile latency; beside it, the machine's own limit in the same run: as many telq processes
   side by side, each running the same query again and again. Each look-up reads the whole table
   (104 MB) from the page cache, so where the machine's memory bandwidth caps the scans side by
   side, that last column tells what is the server's own.
3. The memory of each worker after the load (resident and proportional set).

    web_ratio.py BUILD DIRECTORY ROUNDS"""

import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
import web_harness as harness  # noqa: E402

# A keystroke of the page: a surname, a first name and the start of a telephone number, that list
# a few dozen of the 1,000,000 records.
CRITERIA = [('фам', 'мак'), ('имя', 'яков'), ('тел', '2')]
PAGE_LIMIT = 100
CONNECTIONS = [1, 8, 64]
SECONDS = 5

UNITS = {'us': 1e-6, 'ms': 1e-3, 's': 1.0}


def run(command, **kwargs):
    return subprocess.run(command, check=True, capture_output=True, text=True, timeout=600,
                          **kwargs).stdout


def wrk(url, connections, seconds, threads=None):
    """(requests a second, {percentile: seconds}) of a wrk run."""
    threads = threads or min(connections, 4)
    out = run(['wrk', '--latency', '-t', str(threads), '-c', str(connections),
               '-d', '%ds' % seconds, '--timeout', '10s', url])
    rate = float(re.search(r'Requests/sec:\s+([0-9.]+)', out).group(1))
    latency = {}
    for percent, value, unit in re.findall(r'^\s+(\d+)%\s+([0-9.]+)(us|ms|s)\s*$', out, re.M):
        latency[int(percent)] = float(value) * UNITS[unit]
    errors = re.search(r'Non-2xx or 3xx responses: (\d+)', out)
    if errors or 'Socket errors' in out:
        raise SystemExit('wrk met errors:\n' + out)
    return rate, latency


def hyperfine(commands, runs):
    """The median seconds of each command."""
    with tempfile.NamedTemporaryFile(suffix='.json') as exported:
        run(['hyperfine', '-N', '--warmup', '5', '--runs', str(runs), '--export-json',
             exported.name] + commands)
        return [statistics.median(r['times']) for r in json.load(open(exported.name))['results']]


def scans_side_by_side(command, parallel, runs_each=40):
    """Runs of command a second, parallel of them at a time (xargs -P starts each as soon as
    one ends), after a round to warm up."""
    def rounds(count):
        start = time.monotonic()
        subprocess.run(['xargs', '-P', str(parallel), '-I', '{}'] + command,
                       input='\n'.join(['x'] * count), text=True, stdout=subprocess.DEVNULL,
                       check=True, timeout=600)
        return count / (time.monotonic() - start)

    rounds(parallel * 4)
    return rounds(parallel * runs_each)


def memory_of(pid):
    """(resident, proportional) kB of a process."""
    values = {}
    with open('/proc/%d/smaps_rollup' % pid) as f:
        for line in f:
            name, _, rest = line.partition(':')
            if name in ('Rss', 'Pss'):
                values[name] = int(rest.split()[0])
    return values['Rss'], values['Pss']


def children_of(pid):
    found = []
    for task in os.listdir('/proc/%d/task' % pid):
        with open('/proc/%d/task/%s/children' % (pid, task)) as f:
            found += [int(p) for p in f.read().split()]
    return found


def main():
    build, directory, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
    # What else keeps the machine busy: the figures side by side mean little on a busy one.
    load_before = os.getloadavg()[0]
    telq = os.path.join(build, 'telq')
    env = dict(os.environ, LC_ALL='C.UTF-8')
    os.environ.update(LC_ALL='C.UTF-8')
    cores = os.cpu_count()
    words = [w for pair in CRITERIA for w in pair]
    query = urllib.parse.urlencode(CRITERIA + [('_limit', PAGE_LIMIT)])

    web = harness.TelqWeb(os.path.join(build, 'telq-web'), directory, workers=cores)
    hello = subprocess.Popen([os.path.join(build, 'bench', 'httplib_hello')],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             stdin=subprocess.DEVNULL)
    try:
        hello_url = 'http://127.0.0.1:%s/' % hello.stdout.readline().decode().strip()
        url = web.origin + '/api/lookup?' + query

        # The same records, first: telq-web's page is telq's listing.
        with urllib.request.urlopen(url, timeout=30) as answer:
            page = json.load(answer)
        listing = json.loads(run([telq, '--dir', directory, '--format', 'json'] + words,
                                 env=env))
        if page['records'] != listing['records'] or page['truncated']:
            raise SystemExit('telq-web does not list what telq lists for %s' % words)
        count = page['count']

        # 1. A keystroke, in paired rounds.
        query_command = ' '.join([telq, '--dir', directory, '--format', 'json'] + words)
        rows = []
        for _ in range(rounds):
            telq_query, telq_start = hyperfine([query_command, telq + ' --version'], 40)
            hello_rate, _ = wrk(hello_url, 1, 3)
            web_rate, web_latency = wrk(url, 1, 3)
            scan = telq_query - telq_start
            floor = scan + 1 / hello_rate
            rows.append((1 / web_rate, scan, 1 / hello_rate, telq_query, web_latency[50],
                         (1 / web_rate) / floor))
        web_time, scan, one_byte, telq_whole, web_p50, ratio = (
            statistics.median(column) for column in zip(*rows))
        print('A keystroke on %s (%d records listed of 1,000,000; %d paired rounds, medians):'
              % (' '.join(words), count, rounds))
        print('  telq-web look-up, one connection   %8.3f ms   (p50 %.3f ms)'
              % (web_time * 1e3, web_p50 * 1e3))
        print('  telq, the whole run                %8.3f ms' % (telq_whole * 1e3))
        print('  the engine\'s scan (less the start) %8.3f ms' % (scan * 1e3))
        print('  cpp-httplib, one byte              %8.3f ms' % (one_byte * 1e3))
        print('  ratio telq-web / (scan + one byte) %8.2f     target <= 1.20  %s'
              % (ratio, 'met' if ratio <= 1.2 else 'MISSED'))
        print('  rounds: ' + ', '.join('%.2f' % r[-1] for r in rows))

        # 2. Look-ups side by side.
        print()
        print('wrk on telq-web, %d workers on %d cores, %d s a run, the same keystroke:'
              % (cores, cores, SECONDS))
        print('  %11s %12s %9s %8s %10s %10s %10s %12s %9s' % (
            'connections', 'requests/s', 'x one', 'linear', 'of linear', 'p50', 'p99',
            'telq runs/s', 'of telq'))
        base = None
        command = [telq, '--dir', directory, '--format', 'json'] + words
        for connections in CONNECTIONS:
            wrk(url, connections, 1)
            rate, latency = wrk(url, connections, SECONDS)
            base = base or rate
            linear = min(connections, cores)
            share = rate / (base * linear)
            limit = scans_side_by_side(command, linear)
            print('  %11d %12.0f %9.2f %8d %10.2f %8.2f ms %8.2f ms %12.0f %9.2f  %s'
                  % (connections, rate, rate / base, linear, share, latency[50] * 1e3,
                     latency[99] * 1e3, limit, rate / limit, 'met' if share >= 0.7 else 'MISSED'))
        print('  (telq runs/s: min(connections, cores) telq processes side by side, each run '
              'with its process start; the load average before the run %.1f)' % load_before)

        # 3. Memory, after the load.
        workers = children_of(web.process.pid)
        sizes = [memory_of(pid) for pid in workers]
        main_rss, main_pss = memory_of(web.process.pid)
        print()
        print('Memory of telq-web after the load (kB): %d workers, each resident median %d '
              '(max %d), proportional median %d (max %d); the main process %d resident'
              % (len(sizes), statistics.median(s[0] for s in sizes), max(s[0] for s in sizes),
                 statistics.median(s[1] for s in sizes), max(s[1] for s in sizes), main_rss))
    finally:
        hello.terminate()
        hello.wait(timeout=10)
        web.stop()


if __name__ == '__main__':
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main()
