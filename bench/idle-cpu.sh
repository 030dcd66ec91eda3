#!/usr/bin/env bash
# How much CPU KVSdlr takes while it has nothing to do: it walks its items file
# every 20 seconds, so with items that are all in the future it should stay
# well under a tenth of a percent of one core.
#
# Usage: bench/idle-cpu.sh [KVSDLR] [SECONDS] [ITEMS]
#   KVSDLR   the built program (default build-release/src/scheduler/app/KVSdlr)
#   SECONDS  how long to watch it once it has started (default 300)
#   ITEMS    future items in its items file (default 1000)
# The korvel tool of the same build adds the first item (KORVEL_TOOL names
# another); the others are copies of its rows made with sqlite3, or added one
# by one with the tool when sqlite3 is missing.
#
# KVSdlr runs on a scratch folder of its own (home, XDG folders, data folder),
# offscreen, with nothing else of the caller's environment, on the session bus
# when there is one and on a private one (dbus-run-session) otherwise.
# CPU time is utime + stime from /proc/PID/stat, in clock ticks.
set -euo pipefail

root=$(realpath "$(dirname "$0")/..")
kvsdlr=$(realpath "${1:-$root/build-release/src/scheduler/app/KVSdlr}")
seconds=${2:-300}
items=${3:-1000}
tool=$(realpath -m "${KORVEL_TOOL:-$(dirname "$kvsdlr")/../../../tools/korvel/korvel}")
[ -x "$kvsdlr" ] || { echo "no KVSdlr at $kvsdlr" >&2; exit 2; }
[ -x "$tool" ] || { echo "no korvel tool at $tool (set KORVEL_TOOL)" >&2; exit 2; }
[ "$items" -ge 1 ] || { echo "ITEMS must be at least 1" >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/korvel-idle-XXXXXX")
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -TERM "$pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch"/{home,config,share,cache,data}
install -d -m 0700 "$scratch/run"

environment=(PATH="$PATH" HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config"
  XDG_DATA_HOME="$scratch/share" XDG_CACHE_HOME="$scratch/cache" XDG_RUNTIME_DIR="$scratch/run"
  KORVEL_DATA_PATH="$scratch/data/" QT_QPA_PLATFORM=offscreen)
bus=()
if [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  environment+=(DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS")
else
  bus=(dbus-run-session --)
fi
korvel() { env -i "${environment[@]}" "$tool" "$@"; }

# Far in the future, so that no pass finds one due.
printf 'the message\n' >"$scratch/news.kvd"
korvel schedule add idle-1 2099-12-31 09:30 mailing "MessageFile=$scratch/news.kvd" >/dev/null
if [ "$items" -gt 1 ] && command -v sqlite3 >/dev/null; then
  # One transaction, as the store writes: new records, then the first one's
  # fields under each new id.
  sqlite3 "$scratch/data/kvschd.kvs" >/dev/null <<SQL
.bail on
PRAGMA busy_timeout = 5000;
BEGIN IMMEDIATE;
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < $items)
INSERT INTO records (id) SELECT NULL FROM n;
INSERT INTO record_fields (record_id, number, kind, value)
  SELECT r.id, f.number, f.kind, CASE f.number WHEN 1 THEN 'idle-' || r.id ELSE f.value END
  FROM records AS r JOIN record_fields AS f ON f.record_id = (SELECT min(id) FROM records)
  WHERE r.id > (SELECT min(id) FROM records);
COMMIT;
SQL
else
  for ((i = 2; i <= items; i++)); do
    korvel schedule add "idle-$i" 2099-12-31 09:30 mailing >/dev/null
  done
fi
listed=$(korvel schedule list --tsv | wc -l)
[ "$listed" -eq "$items" ] || { echo "the items file holds $listed items, not $items" >&2; exit 1; }

ticks=$(getconf CLK_TCK)
cpu_ticks() {  # utime + stime; the fields after the command name, which may hold spaces
  local stat rest
  stat=$(<"/proc/$1/stat")
  rest=${stat##*) }
  read -r -a fields <<<"$rest"
  echo $((fields[11] + fields[12]))
}
now() { date +%s.%N; }

log="$scratch/kvsdlr.log"
launched_at=$(now)
env -i "${environment[@]}" "${bus[@]}" sh -c 'echo $$ >"$0"; exec "$1"' "$scratch/pid" "$kvsdlr" \
  >"$log" 2>&1 &
runner=$!
for _ in $(seq 100); do
  [ -s "$scratch/pid" ] && grep -q "KVSdlr started" "$log" && break
  kill -0 "$runner" 2>/dev/null || break
  sleep 0.1
done
pid=$(cat "$scratch/pid" 2>/dev/null || true)
if [ -z "$pid" ] || ! grep -q "KVSdlr started" "$log"; then
  echo "KVSdlr did not start:" >&2
  cat "$log" >&2
  exit 1
fi
started_ticks=$(cpu_ticks "$pid")
started_at=$(now)
echo "KVSdlr (pid $pid) started with $items future items in $scratch/data; watching for $seconds s"

sleep "$seconds"
if ! kill -0 "$pid" 2>/dev/null; then
  echo "KVSdlr ended by itself:" >&2
  cat "$log" >&2
  exit 1
fi
ended_ticks=$(cpu_ticks "$pid")
ended_at=$(now)
kill -TERM "$pid"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "KVSdlr did not end within 10 s of SIGTERM" >&2
  exit 1
fi
wait "$runner" || true

awk -v s="$started_ticks" -v e="$ended_ticks" -v hz="$ticks" -v t="$launched_at" \
  -v t0="$started_at" -v t1="$ended_at" 'BEGIN {
  wall = t1 - t0
  passes = int(wall / 20)
  printf "start-up:  %.2f s CPU over %.1f s\n", s / hz, t0 - t
  printf "idle:      %.2f s CPU over %.1f s = %.3f%% of one core (goal: under 0.1%%)\n",
         (e - s) / hz, wall, 100 * (e - s) / hz / wall
  if (passes > 0) printf "           %d passes, %.1f ms CPU each\n", passes, 1000 * (e - s) / hz / passes
  printf "whole run: %.2f s CPU over %.1f s = %.3f%% of one core\n", e / hz, t1 - t, 100 * e / hz / (t1 - t)
}'
