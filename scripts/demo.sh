#!/usr/bin/env bash
# The main job, seen from start to end: installs what is needed, builds, then
# runs the product on a data folder of its own (build/demo/, made afresh each
# time), so that no schedule, registry value or setting of this user is touched.
# It schedules a mailing and a subscriber run a few seconds ahead, starts the
# main program's stand-in (kvmain) and KVSdlr, and shows the first pass handle
# both: KVSdlr's log lines, kvmain told to reload its schedules, the subscriber
# stand-in's command line, then the job queue. KVSdlr keeps running, with its
# icon where there is a desktop, until Ctrl+C, which ends KVSdlr, then kvmain,
# then the session bus when the demo started one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
bash scripts/build.sh build -- korvel korvel-product

korvel=$root/build/tools/korvel/korvel
product=$root/build/product
demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo/data" "$demo/registry" "$demo/settings" "$demo/work" "$demo/config"

# Every setting points into the demo folder; XDG_CONFIG_HOME too, so that the
# menu's "Load at Startup" writes its autostart entry there and not in the
# user's session.
export KORVEL_DATA_PATH=$demo/data/
export KORVEL_REGISTRY_DIR=$demo/registry
export KORVEL_PROFILE_DIR=$demo/settings
export KORVEL_WORK_PATH=$demo/work/
export KORVEL_PROGRAM_PATH=$product/
export KORVEL_SUBSCRIBER_PROGRAM_PATH=$product/korvel-subscriber
export XDG_CONFIG_HOME=$demo/config

kvmain_pid="" tail_pid="" bus_pid="" watch_pid=""
finish() {
  trap - EXIT INT TERM
  if [ -n "$watch_pid" ]; then
    kill -TERM "$watch_pid" 2>/dev/null || true
    wait "$watch_pid" 2>/dev/null || true
  fi
  if [ -n "$kvmain_pid" ]; then
    kill -TERM "$kvmain_pid" 2>/dev/null || true
    wait "$kvmain_pid" 2>/dev/null || true
  fi
  # kvmain's last lines are shown before the demo says it has ended.
  if [ -n "$tail_pid" ]; then wait "$tail_pid" 2>/dev/null || true; fi
  if [ -n "$bus_pid" ]; then kill -TERM "$bus_pid" 2>/dev/null || true; fi
  echo "demo: ended; its files stay in $demo"
}
trap finish EXIT
# Ctrl+C reaches KVSdlr, which shuts down in order; the script then goes on to
# end the rest instead of leaving at once. One that comes before KVSdlr runs
# keeps it from starting.
interrupted=""
trap 'interrupted=1' INT TERM

# KVSdlr, kvmain and the peers speak over one session bus; without a desktop
# session there is none, so the demo brings its own. dbus-daemon --fork leaves
# the terminal's process group, so Ctrl+C does not end the bus before the
# programs that use it.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  { read -r DBUS_SESSION_BUS_ADDRESS; read -r bus_pid; } < <(
    dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS
  echo "demo: started a private session bus (no DBUS_SESSION_BUS_ADDRESS was set)"
fi

# The same settings for a second terminal: `. build/demo/env`.
{
  for name in DBUS_SESSION_BUS_ADDRESS KORVEL_DATA_PATH KORVEL_REGISTRY_DIR KORVEL_PROFILE_DIR \
    KORVEL_WORK_PATH KORVEL_PROGRAM_PATH KORVEL_SUBSCRIBER_PROGRAM_PATH; do
    printf 'export %s=%q\n' "$name" "${!name}"
  done
} >"$demo/env"

"$korvel" env
echo

# A few seconds ahead: KVSdlr's first pass, 20 seconds after it starts, finds
# both due. Local time, as the Scheduler reads it.
read -r day moment < <(date -d '+5 seconds' '+%Y-%m-%d %H:%M:%S')
printf 'Korvel Gardens: December news\r\n\r\nIssue 12, from the demo.\r\n' >"$demo/data/news.kvd"
"$korvel" schedule add news-1 "$day" "$moment" mailing "MessageFile=$demo/data/news.kvd"
"$korvel" schedule add run-1 "$day" "$moment" subscriber Account=Members ShowSession=1
echo "demo: scheduled for $day $moment (korvel schedule list):"
"$korvel" schedule list
echo

# kvmain must serve the main program's topic before KVSdlr starts, or KVSdlr's
# "Scheduler Started" has no one to go to. It runs in a session of its own so
# that Ctrl+C reaches it only through the shut-down below, after KVSdlr's
# "Scheduler Closing". Its lines go to a file that is shown as it grows.
: >"$demo/kvmain.out"
setsid "$product/kvmain" >"$demo/kvmain.out" 2>&1 &
kvmain_pid=$!
for _ in $(seq 100); do
  if [ -s "$demo/kvmain.out" ] || ! kill -0 "$kvmain_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if ! kill -0 "$kvmain_pid" 2>/dev/null; then
  cat "$demo/kvmain.out"
  echo "demo: kvmain did not start" >&2
  exit 1
fi
# The reader of that file leaves the terminal's process group too, so that a
# signal to the group leaves it to show kvmain's last lines.
setsid tail -n +1 -f --pid="$kvmain_pid" "$demo/kvmain.out" &
tail_pid=$!

# Once both items are handled (a handled item that does not repeat goes with
# its job file), the queue shows the submitted mailing.
(
  # A TERM from the shut-down takes the current nap with it.
  nap_pid=""
  trap 'kill "$nap_pid" 2>/dev/null; exit 0' TERM
  nap() {
    sleep "$1" &
    nap_pid=$!
    wait "$nap_pid"
  }
  for _ in $(seq 120); do
    if [ ! -e "$demo/data/scheduler/news-1.job" ] && [ ! -e "$demo/data/scheduler/run-1.job" ]; then
      nap 1
      echo
      echo "demo: the job queue now (korvel queue list):"
      "$korvel" queue list
      echo
      echo "demo: to open the XML Transformer against the editor's stand-in, in a second"
      echo "      terminal (on a desktop; the dialog needs a display), from $root:"
      echo "        . build/demo/env"
      echo "        build/tools/korvel/korvel peer editor --service Editor1 --location '1000|2000|6000|8000' --ishtml False &"
      echo "        build/product/transform /S:Editor1"
      echo "      then fill in examples/news.xml and examples/news.xsl and press Transform."
      echo "demo: KVSdlr runs on until Ctrl+C."
      exit 0
    fi
    nap 0.5
  done
  echo "demo: the pass has not handled the items within a minute" >&2
) &
watch_pid=$!

if [ -n "$interrupted" ]; then exit 130; fi
echo "demo: starting KVSdlr; its first pass comes 20 seconds after it starts"
started=$SECONDS
"$product/KVSdlr" || true
if [ $((SECONDS - started)) -lt 3 ]; then
  echo "demo: KVSdlr ended at once; a KVSdlr of this login must end before the demo can run" >&2
fi
