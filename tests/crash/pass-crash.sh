#!/usr/bin/env bash
# Kills `korvel schedule pass` at random moments, again and again, while a
# stand-in sender takes jobs out of the queue, and then checks that nothing was
# lost, doubled or left half done: every mailing occurrence submitted exactly
# once, every subscriber occurrence started at least once, every item moved on
# or removed with its job file, both files sound. See docs/crash-test.md.
#
#   bash tests/crash/pass-crash.sh --kills N [--build DIR] [--items M] [--seed S] [--keep]
#                                  [--korvel PATH] [--subscriber PATH]
#   bash tests/crash/pass-crash.sh --check FOLDER   (checks a folder kept by --keep again)
#
# Exit status: 0 when every check held, 1 when one failed (each problem is
# named), 2 on bad usage or a set-up that could not be made.
set -euo pipefail
export LC_ALL=C

usage() {
  sed -n '8,10p' "$0" | sed 's/^# *//' >&2
  exit 2
}

die() {
  echo "pass-crash: $*" >&2
  exit 2
}

kills_wanted=""
build=""
items=100
seed=""
keep=0
korvel=""
subscriber=""
check_folder=""
while [ $# -gt 0 ]; do
  case $1 in
    --kills) kills_wanted=${2:-}; shift 2 ;;
    --build) build=${2:-}; shift 2 ;;
    --items) items=${2:-}; shift 2 ;;
    --seed) seed=${2:-}; shift 2 ;;
    --korvel) korvel=${2:-}; shift 2 ;;
    --subscriber) subscriber=${2:-}; shift 2 ;;
    --keep) keep=1; shift ;;
    --check) check_folder=${2:-}; shift 2 ;;
    -h | --help) usage ;;
    *) echo "pass-crash: unexpected '$1'" >&2; usage ;;
  esac
done
here=$(cd "$(dirname "$0")" && pwd)
checks=$here/pass-crash-checks.sql
[ -f "$checks" ] || die "the checks $checks are missing"
command -v sqlite3 >/dev/null || die "the sqlite3 program is needed"
if [ -z "$check_folder" ]; then
  [[ $kills_wanted =~ ^[0-9]+$ ]] || usage
  [[ $items =~ ^[1-9][0-9]*$ ]] || die "--items needs a whole number from 1"
  [ -z "$seed" ] || [[ $seed =~ ^[0-9]+$ ]] || die "--seed needs a whole number"
  build=${build:-$here/../../build}
  korvel=${korvel:-$build/tools/korvel/korvel}
  subscriber=${subscriber:-$(dirname "$korvel")/korvel-subscriber}
  [ -x "$korvel" ] || die "no korvel tool at $korvel (build it, or name it: --build, --korvel)"
  [ -x "$subscriber" ] || die "no subscriber stand-in at $subscriber (--subscriber names it)"
  korvel=$(cd "$(dirname "$korvel")" && pwd)/$(basename "$korvel")
  subscriber=$(cd "$(dirname "$subscriber")" && pwd)/$(basename "$subscriber")
fi

ms() { local t=${EPOCHREALTIME//[.,]/}; echo $((t / 1000)); }
# R = a random whole number from 0 to $1 - 1, wider than $RANDOM's 15 bits; set
# without a subshell, so that --seed makes the same items again.
rnd() { R=$((((RANDOM << 15) | RANDOM) % $1)); }
sleep_ms() { sleep "$(printf '%d.%03d' $(($1 / 1000)) $(($1 % 1000)))"; }
moment() { date '+%Y-%m-%d %H:%M:%S'; }

# --- Checks. --------------------------------------------------------------------
problems=()
problem() { problems+=("round $round: $*"); }
totals=(0 0 0 0 0 0 0 0 0)
message_copies=0

# The file is sound and still what it was made as.
check_file() { # file, application id, what
  local answer
  if [ ! -f "$1" ]; then
    problem "$3 $1 is missing"
    return 1
  fi
  # Opened for writing, as the next program to open it would: a transaction
  # that a killed pass left unfinished is rolled back first (and nothing else
  # is written).
  answer=$(sqlite3 "file:$1?mode=rw" 'PRAGMA integrity_check; PRAGMA journal_mode;
    PRAGMA application_id;' 2>&1 | tr '\n' ' ') || true
  if [ "$answer" != "ok delete $2 " ]; then
    problem "$3: integrity check, journal mode and application id answer '$answer'," \
      "not 'ok delete $2'"
    return 1
  fi
}

check_round() {
  local sound=1 answer line file n
  for failure in "${failed_passes[@]}"; do problem "$failure"; done
  check_file "$queue" 1266043505 "the job queue" || sound=0
  check_file "$data/kvschd.kvs" 1266045540 "the items file" || sound=0
  ((sound)) || return 0

  ls -A "$data/scheduler" >"$round_dir/files.txt"
  ls -A "$data" >"$round_dir/data-files.txt"
  { ls -A "$data/messages" 2>/dev/null || true; } >"$round_dir/copies.txt"
  : >"$round_dir/jobkeys.txt"
  for file in "$data"/scheduler/*.job; do
    [ -e "$file" ] || continue
    awk -v item="$(basename "$file" .job)" '
      { sub(/\r$/, "") }
      /^\[/ { section = $0; next }
      (section == "[Job]" || section == "[Subscriber]") && index($0, "=") > 1 {
        print item "\t" substr($0, 1, index($0, "=") - 1) "\t" substr($0, index($0, "=") + 1)
      }' "$file" >>"$round_dir/jobkeys.txt"
  done
  cat >"$round_dir/check.sql" <<SQL
.bail on
ATTACH 'file:$plan?mode=ro' AS p;
ATTACH 'file:$queue?mode=ro' AS q;
ATTACH 'file:$data/kvschd.kvs?mode=ro' AS s;
.mode tabs
CREATE TABLE taken (job INTEGER, profile TEXT, message TEXT);
.import '$round_dir/sender.log' taken
CREATE TABLE starts (at TEXT, account TEXT, show TEXT);
.import '$round_dir/subscriber.log' starts
CREATE TABLE files (name TEXT);
.import '$round_dir/files.txt' files
CREATE TABLE data_files (name TEXT);
.import '$round_dir/data-files.txt' data_files
CREATE TABLE copies (name TEXT);
.import '$round_dir/copies.txt' copies
CREATE TABLE jobkeys (item TEXT, key TEXT, value TEXT);
.import '$round_dir/jobkeys.txt' jobkeys
.parameter set @made '$made'
.parameter set @finished '$finished_at'
.parameter set @messages '$data/messages/'
.mode list
.separator " "
.bail off
.read '$checks'
SQL
  answer=$(sqlite3 :memory: <"$round_dir/check.sql" 2>"$round_dir/check.err") ||
    problem "the checks could not be run: $(head -n 3 "$round_dir/check.err" | tr '\n' ' ')"
  # A start line of another form than the stand-in writes is named by the
  # checks as a start for no item; the import's own warning adds nothing.
  if grep -v 'expected 3 columns' "$round_dir/check.err" | grep -q .; then
    problem "the checks complained: $(head -n 3 "$round_dir/check.err" | tr '\n' ' ')"
  fi
  while IFS= read -r line; do
    case $line in
      "FIGURES "*)
        read -ra n <<<"${line#FIGURES }"
        totals[0]=$((totals[0] + n[0])) totals[1]=$((totals[1] + n[1]))
        totals[2]=$((totals[2] + n[2])) totals[3]=$((totals[3] + n[3]))
        ((n[4] <= totals[4])) || totals[4]=${n[4]}
        totals[5]=$((totals[5] + n[5])) totals[6]=$((totals[6] + n[6]))
        totals[7]=$((totals[7] + n[7])) totals[8]=$((totals[8] + n[8]))
        ;;
      "") ;;
      *) problem "$line" ;;
    esac
  done <<<"$answer"
}

# Names every problem found; exit status 1 when there was one.
report() {
  if [ ${#problems[@]} -eq 0 ]; then
    echo "pass-crash: every check held"
    return
  fi
  echo "pass-crash: FAILED, ${#problems[@]} problems:"
  local p
  for p in "${problems[@]:0:40}"; do echo "  - $p"; done
  [ ${#problems[@]} -le 40 ] || echo "  ... and $((${#problems[@]} - 40)) more"
  exit 1
}

# --check: the checks again, on the last round of a folder kept by --keep
# (after changing it by hand, say).
if [ -n "$check_folder" ]; then
  [ -f "$check_folder/round/round.env" ] || die "$check_folder holds no round kept by --keep"
  scratch=$(cd "$check_folder" && pwd)
  plan=$scratch/plan.db
  round_dir=$scratch/round
  data=$round_dir/data
  queue=$data/kvqueue.kvs
  failed_passes=()
  # shellcheck source=/dev/null
  . "$round_dir/round.env"
  check_round
  report
  exit 0
fi

started_ms=$(ms)
seed=${seed:-$((started_ms % 1000000))}
RANDOM=$seed

# --- A private world: nothing of the user's is read or touched. ---------------
scratch=$(mktemp -d "${TMPDIR:-/tmp}/pass-crash.XXXXXX")
pass_pid=""
sender_pid=""
stop_sender() {
  if [ -n "$sender_pid" ]; then
    : >"$round_dir/sender.stop"
    wait "$sender_pid" || true
    sender_pid=""
  fi
}
cleanup() {
  if [ -n "$pass_pid" ]; then kill -KILL "$pass_pid" 2>/dev/null || true; fi
  stop_sender
  if [ "$keep" = 1 ]; then
    echo "pass-crash: kept $scratch"
  else
    rm -rf "$scratch"
  fi
}
trap cleanup EXIT
trap 'exit 2' INT TERM

while IFS= read -r name; do unset "$name"; done < <(compgen -e | grep '^KORVEL_' || true)
export HOME=$scratch/home XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/share \
  XDG_CACHE_HOME=$scratch/cache XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export KORVEL_SUBSCRIBER_PROGRAM_PATH=$subscriber
message=$scratch/message.kvd
printf 'Subject: news\r\n\r\nThe news of the week.\r\n' >"$message"
plan=$scratch/plan.db

# --- The items. -------------------------------------------------------------------
# Made once, through `korvel schedule add` as a user would, in a data folder
# that each round starts from a copy of. Each item's job file names the item
# (SendProfile for a mailing, Account for a subscriber run), so that a job in
# the queue or a line in the subscriber's log leads back to it. Repeating items
# are due by up to several steps, but their next occurrence lies hours or days
# ahead, so that none falls due again while the test runs.
made=$(moment)
sqlite3 "$plan" "CREATE TABLE plan (id TEXT PRIMARY KEY, kind TEXT NOT NULL,
  repeats INTEGER NOT NULL, count INTEGER NOT NULL, unit INTEGER NOT NULL, due TEXT NOT NULL,
  logs INTEGER NOT NULL)"
today=$((10#$(date '+%d')))
sql="BEGIN;"
for ((i = 1; i <= items; i++)); do
  rnd 100
  r=$R repeats=1 count=0 unit=0 logs=0 kind=mailing
  # One-time items: due from a minute to 40 days ago.
  rnd 57600
  due="datetime('$made', '-$((1 + R)) minutes')"
  if ((r < 25)); then
    name=once repeats=0
  elif ((r < 35)); then
    # Every 3 to 12 hours, due by up to 5 whole steps and 1 to 10 minutes.
    name=hours unit=0
    rnd 10; count=$((3 + R))
    rnd 6; due="datetime('$made', '-$((R * count)) hours'"
    rnd 10; due+=", '-$((1 + R)) minutes')"
  elif ((r < 45)); then
    name=days unit=1
    rnd 3; count=$((1 + R))
    rnd 6; due="datetime('$made', '-$((R * count)) days'"
    rnd $((count * 720)); due+=", '-$((1 + R)) minutes')"
  elif ((r < 55)); then
    name=weeks unit=2
    rnd 2; count=$((1 + R))
    rnd 5; due="datetime('$made', '-$((R * count * 7)) days'"
    rnd 4320; due+=", '-$((1 + R)) minutes')"
  elif ((r < 65)); then
    # A day that every month has, neither today nor tomorrow, in an earlier month.
    name=months unit=3
    rnd 3; count=$((1 + R))
    day=$today
    while ((day == today || day == today + 1)); do rnd 28; day=$((1 + R)); done
    rnd 4; due="datetime('$made', 'start of month', '-$((R * count + 1)) months'"
    due+=", '+$((day - 1)) days'"
    rnd 24; due+=", '+$R hours'"
    rnd 60; due+=", '+$R minutes'"
    rnd 60; due+=", '+$R seconds')"
  elif ((r < 80)); then
    name=once kind=subscriber repeats=0
  elif ((r < 90)); then
    name=hours kind=subscriber unit=0
    rnd 4; count=$((3 + R))
  else
    name=days kind=subscriber
    rnd 2; count=$((1 + R))
    rnd 2; unit=$((1 + R))
  fi
  if [ "$kind" = mailing ]; then
    rnd 5; ((R > 0)) || logs=1
  fi
  sql+="INSERT INTO plan VALUES ('$i-${kind:0:4}-$name', '$kind', $repeats, $count, $unit,
    $due, $logs);"
done
sqlite3 "$plan" "$sql COMMIT;"

template=$scratch/template
mkdir "$template"
units=(hours days weeks months)
while IFS=$'\t' read -r id kind date time repeats count unit logs; do
  args=(schedule add "$id" "$date" "$time" "$kind")
  if [ "$repeats" = 1 ]; then args+=(--repeat "$count" "${units[$unit]}"); fi
  if [ "$logs" = 1 ]; then args+=(--logs); fi
  if [ "$kind" = mailing ]; then
    args+=("MessageFile=$message" "SendProfile=$id")
  else
    args+=("Account=$id")
  fi
  KORVEL_DATA_PATH=$template/ "$korvel" "${args[@]}" || die "korvel ${args[*]} failed"
done < <(sqlite3 -separator $'\t' "$plan" "SELECT id, kind, date(due), time(due), repeats,
  count, unit, logs FROM plan ORDER BY rowid")

# --- The stand-in sender. -----------------------------------------------------
# As docs/job-queue.md lets another program: while the queue is active it marks
# the oldest jobs sent, then deletes the sent ones (properties first) and, when
# it has taken the last job, stops sending (active = 0). Each change is one
# BEGIN IMMEDIATE transaction under a busy timeout of 5 s. What a deleting
# transaction takes is written down as it runs and kept only when it
# committed, so the sender's log names exactly the jobs it deleted.
sender() {
  local taken=$round_dir/sender.taken rounds=0 failures=0
  while [ ! -e "$round_dir/sender.stop" ]; do
    sleep_ms $((20 + RANDOM % 200))
    [ -f "$queue" ] || continue # no queue yet: the first submission makes it
    rounds=$((rounds + 1))
    # mode=rw: never create the file, which would put an empty database where
    # the Scheduler expects its queue.
    if sqlite3 -bail "file:$queue?mode=rw" >"$taken" 2>>"$round_dir/sender.err" <<SQL; then
.timeout 5000
.mode tabs
BEGIN IMMEDIATE;
UPDATE jobs SET sent = datetime('now', 'localtime')
  WHERE number IN (SELECT number FROM jobs WHERE sent IS NULL ORDER BY number
                   LIMIT $((1 + RANDOM % 4)))
    AND (SELECT active FROM queue_state WHERE id = 1) = 1;
COMMIT;
BEGIN IMMEDIATE;
CREATE TEMP TABLE taken AS SELECT number FROM jobs WHERE sent IS NOT NULL;
SELECT t.number,
    (SELECT value FROM job_properties WHERE job_number = t.number AND position = 3),
    (SELECT value FROM job_properties WHERE job_number = t.number AND position = 4)
  FROM temp.taken t;
DELETE FROM job_properties WHERE job_number IN temp.taken;
DELETE FROM jobs WHERE number IN temp.taken;
UPDATE queue_state SET active = 0 WHERE id = 1 AND NOT EXISTS (SELECT 1 FROM jobs)
  AND EXISTS (SELECT 1 FROM temp.taken);
COMMIT;
SQL
      cat "$taken" >>"$round_dir/sender.log"
    else
      failures=$((failures + 1))
    fi
  done
  echo "$rounds $failures" >"$round_dir/sender.rounds"
}

# --- Passes. --------------------------------------------------------------------
passes=0
kills=0
round=0
declare -A kill_points=()
# What a pass costs, to spread the kills over it: refined as passes run.
startup_ms=20
per_item_us=10000
last_processed=0
last_rc=0
due_left=0
failed_passes=()

# What the pass was doing when it was killed, as the last status line it
# printed tells.
kill_point() {
  if [ ! -s "$1" ]; then
    echo "(nothing printed yet)"
    return
  fi
  local line
  line=$(tail -n 1 "$1")
  case $line in
    "") echo "(between two records)" ;;
    "Checking item scheduled for"*) echo "Checking item scheduled for ..." ;;
    "Processing scheduled item"*) echo "Processing scheduled item (...)" ;;
    "Item: "*) echo "Item: ..." ;;
    *) echo "$line" ;;
  esac
}

# Runs one pass and kills it after $1 ms, unless $1 is -1. Sets last_rc and
# last_processed (the items it began to handle).
run_pass() {
  local delay=$1 out=$round_dir/pass.out begin rc=0 took
  passes=$((passes + 1))
  begin=$(ms)
  if ((delay >= 0)); then
    "$korvel" schedule pass >"$out" 2>&1 &
    pass_pid=$!
    sleep_ms "$delay"
    kill -KILL "$pass_pid" 2>/dev/null || true
  else
    # A pass that hangs is a finding too, not a test that never ends.
    timeout 120 "$korvel" schedule pass >"$out" 2>&1 &
    pass_pid=$!
  fi
  wait "$pass_pid" 2>/dev/null || rc=$?
  pass_pid=""
  took=$(($(ms) - begin))
  last_rc=$rc
  last_processed=$(grep -c '^Processing scheduled item' "$out" || true)
  {
    echo "=== pass $passes: kill after $delay ms, exit $rc, $took ms"
    cat "$out"
  } >>"$round_dir/passes.log"
  if ((rc == 137 && delay >= 0)); then
    kills=$((kills + 1))
    local point
    point=$(kill_point "$out")
    kill_points[$point]=$((${kill_points[$point]:-0} + 1))
    if ((last_processed >= 4 && delay > startup_ms)); then
      per_item_us=$(((per_item_us + (delay - startup_ms) * 1000 / last_processed) / 2))
    fi
    due_left=$((due_left - last_processed + 1))
    ((due_left >= 0)) || due_left=0
    return
  fi
  if ((rc != 0)); then
    if ((rc == 124)); then
      failed_passes+=("pass $passes, which nobody killed, did not end within 120 s")
    else
      failed_passes+=("pass $passes, which nobody killed, ended with exit $rc: $(tail -n 1 "$out")")
    fi
  elif ((last_processed >= 20)); then
    per_item_us=$(((per_item_us + (took - startup_ms) * 1000 / last_processed) / 2))
    ((per_item_us >= 100)) || per_item_us=100
  elif ((last_processed == 0)); then
    startup_ms=$(((startup_ms + took) / 2))
  fi
  due_left=0
}

# --- Rounds. --------------------------------------------------------------------
# Each round starts from a copy of the items, runs passes that are killed at
# random moments until one goes through, then passes that nobody kills until
# one finds nothing left to do, and checks what they left. Rounds follow one
# another until the kills are made. Most kill delays are drawn from the time a
# pass over the items still due would take; one in eight from the time of a
# pass with nothing due, and one in eight from about the end of the walk and a
# little beyond, so that kills land before the walk, in every step of an item,
# and after it.
while :; do
  round=$((round + 1))
  round_dir=$scratch/round
  rm -rf "$round_dir"
  mkdir "$round_dir"
  data=$round_dir/data
  queue=$data/kvqueue.kvs
  cp -a "$template" "$data"
  export KORVEL_DATA_PATH=$data/ KORVEL_SUBSCRIBER_LOG=$round_dir/subscriber.log
  : >"$KORVEL_SUBSCRIBER_LOG"
  : >"$round_dir/sender.log"
  failed_passes=()
  sender &
  sender_pid=$!

  due_left=$items
  while ((kills < kills_wanted)); do
    # How long a pass over what is still due would take.
    estimate=$((startup_ms + per_item_us * due_left / 1000))
    rnd 8
    if ((R == 0)); then
      rnd $((startup_ms + 1)) # in the start-up or the first record
    elif ((R == 1)); then
      rnd $((estimate / 2 + 1)) # about the end of the walk, or after it
      R=$((estimate * 9 / 10 + R))
    else
      rnd $((estimate + 1))
    fi
    run_pass "$R"
    # A pass that went through handled everything that was due.
    ((last_rc != 0)) || break
  done
  finished=0
  for ((i = 0; i < 10; i++)); do
    run_pass -1
    if ((last_rc == 0 && last_processed == 0)); then
      finished=1
      break
    fi
  done
  finished_at=$(moment)
  printf 'round=%q made=%q finished_at=%q\n' "$round" "$made" "$finished_at" >"$round_dir/round.env"
  stop_sender
  # A subscriber run started just before a kill may still be writing its line.
  sleep 0.2
  ((finished)) || problem "ten passes in a row that nobody killed still found items due"
  check_round
  read -r n sender_failures <"$round_dir/sender.rounds"
  if ((sender_failures > 0)); then
    sender_errors+="$(sort "$round_dir/sender.err" | uniq -c | sort -nr | head -n 3)"$'\n'
  fi
  message_copies=$((message_copies + $(find "$data/messages" -type f 2>/dev/null | wc -l)))
  if [ ${#problems[@]} -gt 0 ] || ((kills >= kills_wanted)); then break; fi
done

# --- Summary. -------------------------------------------------------------------
elapsed=$(($(ms) - started_ms))
n_mailings=$(sqlite3 "$plan" "SELECT count(*) FROM plan WHERE kind = 'mailing'")
n_repeating=$(sqlite3 "$plan" "SELECT count(*) FROM plan WHERE repeats = 1")
echo "pass-crash: seed $seed, $(df -T "$scratch" | awk 'NR == 2 { print $2 }') file system," \
  "$((elapsed / 1000)).$(printf '%03d' $((elapsed % 1000))) s"
echo "  kills $kills, passes $passes, rounds $round"
echo "  items $items a round: $n_mailings mailings, $((items - n_mailings)) subscriber runs," \
  "$n_repeating of them repeating"
echo "  jobs submitted ${totals[0]}: the sender deleted ${totals[1]}," \
  "${totals[2]} were left in the queue"
echo "  subscriber starts ${totals[3]}, at most ${totals[4]} for one occurrence," \
  "${totals[5]} occurrences started more than once"
echo "  message copies $message_copies; left behind by kills: ${totals[7]} message copies no job" \
  "names, ${totals[6]} settings temporaries, ${totals[8]} files of an unfinished queue creation"
echo "  kills by the last status line the pass printed:"
for point in "${!kill_points[@]}"; do
  printf '    %5d  %s\n' "${kill_points[$point]}" "$point"
done | sort -k1,1nr
if [ -n "${sender_errors:-}" ]; then echo "  the sender's failed rounds:"$'\n'"$sender_errors"; fi

if [ ${#problems[@]} -gt 0 ] && [ "$keep" != 1 ]; then
  echo "pass-crash: --keep --seed $seed keeps the folder of the round that failed"
fi
report
