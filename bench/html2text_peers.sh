#!/bin/sh
# Times `korvel html2text` against html2text, lynx -dump and w3m -dump on one
# generated 20 MB newsletter-like document, side by side in one run, and shows
# each program's peak memory. The peers come from Debian's packages.
#   bench/html2text_peers.sh KORVEL [ROUNDS]
# KORVEL: the korvel tool (for instance build-release/tools/korvel/korvel).
set -eu
korvel=${1:?usage: html2text_peers.sh KORVEL [ROUNDS]}
runs=${2:-7}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

missing=""
for program in html2text lynx w3m; do
  command -v "$program" >/dev/null 2>&1 || missing="$missing $program"
done
if [ -n "$missing" ]; then
  apt-get install -y html2text lynx w3m >/dev/null
fi

# Layout tables, headings, paragraphs with links, lists and references, as an
# HTML mail generator writes them.
python3 - "$work/newsletter.html" <<'PY'
import random, sys
random.seed(42)
words = ["the", "offer", "our", "customers", "new", "season", "caf&eacute;", "members", "&amp;",
         "events", "weekly", "discount", "read", "more", "summer", "guide", "&nbsp;", "free",
         "delivery", "&copy;", "update"]
def sentence(n): return " ".join(random.choice(words) for _ in range(n))
parts = ['<html>\n<head>\n<title>Weekly News</title>\n</head>\n<body bgcolor="#ffffff">\n']
size = len(parts[0])
story = 0
while size < 20 * 1024 * 1024:
    piece = (f'<!-- story {story} -->\n<table width="600" cellpadding="0" border="0">\n'
             f'  <tr>\n    <td class="head"><h2>{sentence(5)}</h2></td>\n  </tr>\n'
             f'  <tr>\n    <td><img src="https://example.com/i/{story}.png" alt="picture"></td>\n'
             f'    <td>\n      <p>{sentence(40)} <a href="https://example.com/s/{story}">'
             f'{sentence(3)}</a>.</p>\n      <p>{sentence(25)}<br>\n      {sentence(12)}</p>\n'
             f'    </td>\n  </tr>\n  <tr><td>Price</td><td>&#8364; 12,50 &ndash; now 9</td></tr>\n'
             f'</table>\n<ul>\n  <li>{sentence(6)}</li>\n  <li>{sentence(8)}</li>\n</ul>\n'
             f'<p><span style="font-size: 11px">{sentence(10)}</span></p>\n')
    parts.append(piece)
    size += len(piece)
    story += 1
parts.append('</body>\n</html>\n')
open(sys.argv[1], "w", encoding="utf-8").write("".join(parts))
PY
input="$work/newsletter.html"

# The programs run in rounds, each once per round in turn, so that a slow
# moment of the machine falls on all of them alike. Wall time is taken with a
# nanosecond clock around each process and peak memory from its own usage.
python3 - "$input" "$runs" "$korvel" <<'PY2'
import os, statistics, sys, time

source, runs, korvel = sys.argv[1], int(sys.argv[2]), sys.argv[3]
programs = [
    ("korvel html2text", [korvel, "html2text", "-"]),
    ("html2text", ["html2text", "-utf8"]),
    ("lynx -dump", ["lynx", "-dump", "-force_html", "-stdin"]),
    ("w3m -dump", ["w3m", "-dump", "-T", "text/html"]),
]

def run(argv):
    actions = [(os.POSIX_SPAWN_OPEN, 0, source, os.O_RDONLY, 0),
               (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    seconds = (time.perf_counter_ns() - start) / 1e9
    if status != 0:
        sys.exit(f"{argv[0]} failed with status {status}")
    return seconds, usage.ru_maxrss

times = {name: [] for name, _ in programs}
peaks = {name: 0 for name, _ in programs}
for _ in range(runs):
    for name, argv in programs:
        seconds, kib = run(argv)
        times[name].append(seconds)
        peaks[name] = max(peaks[name], kib)

size = os.path.getsize(source)
print(f"input: {size} bytes, {runs} rounds; wall seconds (median, fastest), peak MiB")
print(f"{'program':<18} {'median':>8} {'fastest':>8} {'peak_MiB':>9} {'median/korvel':>14}")
base = statistics.median(times["korvel html2text"])
for name, _ in programs:
    median = statistics.median(times[name])
    print(f"{name:<18} {median:8.3f} {min(times[name]):8.3f} {peaks[name] / 1024:9.1f} "
          f"{median / base:13.1f}x")
peers = [statistics.median(times[name]) for name, _ in programs[1:]]
print(f"korvel html2text is {min(peers) / base:.1f}x faster than the fastest peer (medians)")
PY2
