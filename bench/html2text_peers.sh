#!/bin/sh
# Times `korvel html2text` against html2text, lynx -dump and w3m -dump on one
# generated 20 MB newsletter-like document, side by side in one run, and shows
# each program's peak memory. The peers come from Debian's packages.
#   bench/html2text_peers.sh KORVEL [RUNS]
# KORVEL: the korvel tool (for instance build-release/tools/korvel/korvel).
set -eu
korvel=${1:?usage: html2text_peers.sh KORVEL [RUNS]}
runs=${2:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

missing=""
for program in html2text lynx w3m; do
  command -v "$program" >/dev/null 2>&1 || missing="$missing $program"
done
if [ -n "$missing" ]; then
  apt-get install -y html2text lynx w3m >/dev/null
fi
[ -x /usr/bin/time ] || apt-get install -y time >/dev/null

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
echo "input: $(wc -c <"$input") bytes, $runs runs each, median wall time"

# Median wall seconds of `runs` runs of the command, and the largest peak RSS.
measure() {
  for _ in $(seq "$runs"); do
    /usr/bin/time -f "%e %M" -o "$work/t" "$@" <"$input" >/dev/null 2>"$work/err" || true
    cat "$work/t"
  done | sort -n | awk '{ t[NR] = $1; if ($2 > m) m = $2 }
    END { printf "%.3f %d\n", t[int((NR + 1) / 2)], m }'
}

printf "%-22s %10s %12s %10s\n" program seconds peak_MiB "vs korvel"
korvel_result=$(measure "$korvel" html2text -)
korvel_seconds=${korvel_result% *}
for entry in "korvel html2text" html2text "lynx -dump" "w3m -dump"; do
  case "$entry" in
    "korvel html2text") result=$korvel_result ;;
    html2text) result=$(measure html2text -utf8) ;;
    "lynx -dump") result=$(measure lynx -dump -force_html -stdin) ;;
    "w3m -dump") result=$(measure w3m -dump -T text/html) ;;
  esac
  seconds=${result% *}
  kib=${result#* }
  awk -v n="$entry" -v s="$seconds" -v k="$kib" -v base="$korvel_seconds" \
    'BEGIN { printf "%-22s %10.3f %12.1f %9.1fx\n", n, s, k / 1024, (base > 0 ? s / base : 0) }'
done
