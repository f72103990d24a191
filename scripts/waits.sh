# Sourced by the scripts: waits that end, each with a time limit, and fail with a
# line that says what did not happen. Text is compared as text, never as a pattern.
#
#   wait_for_line FILE TEXT PID SECONDS WHAT
#       until a line of FILE starts with TEXT; fails when the process PID ended first
#       or the time is up (then prints FILE). The rest of that line: line_after.
#   line_after FILE TEXT
#       prints what follows TEXT on the first line of FILE that starts with it.
#   start_session VARIABLE COMMAND...
#       starts COMMAND in the background as the leader of a new session (setsid, no
#       controlling terminal; its standard streams stay), and sets VARIABLE to its
#       process number, which is the session's number.
#   wait_for_session_end SID SECONDS
#       until no process of the session is left (the ones it started and the ones
#       they handed over to, whoever became their parent); fails when the time is up,
#       naming those still running.

line_after() {
  awk -v text="$2" 'index($0, text) == 1 { print substr($0, length(text) + 1); exit }' "$1" 2>/dev/null
}

wait_for_line() {
  local file=$1 text=$2 pid=$3 seconds=$4 what=$5
  local deadline=$((SECONDS + seconds))
  while :; do
    if [ -f "$file" ] && awk -v text="$text" 'index($0, text) == 1 { found = 1; exit } END { exit !found }' "$file"; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "$what ended before it printed \"$text\"; its output:" >&2
      cat "$file" >&2 2>/dev/null || true
      return 1
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "$what printed no \"$text\" within $seconds s; its output:" >&2
      cat "$file" >&2 2>/dev/null || true
      return 1
    fi
    sleep 0.05
  done
}

start_session() {
  local variable=$1 command=$2
  shift
  # A background job of a script is no process-group leader, so setsid makes the
  # session itself rather than in a child: the job's number is the session's.
  setsid "$@" &
  local pid=$!
  printf -v "$variable" '%s' "$pid"
  # Returns once the session exists (or the command has ended already), so that a
  # wait for its end never looks before it began.
  local rest deadline=$((SECONDS + 30))
  while { read -r rest < "/proc/$pid/stat"; } 2>/dev/null; do
    rest=${rest##*) }
    set -- $rest
    [ "$4" != "$pid" ] || return 0
    if [ $SECONDS -ge $deadline ]; then
      echo "start_session: $command did not become a session leader" >&2
      return 1
    fi
    sleep 0.01
  done
}

# The processes of a session that have not ended (zombies have), one "pid program"
# a line. The command name in /proc/<pid>/stat may hold blanks and parentheses: the
# fields are read after its last ")".
session_members() {
  local sid=$1 stat rest pid
  for stat in /proc/[0-9]*/stat; do
    { read -r rest < "$stat"; } 2>/dev/null || continue
    rest=${rest##*) }
    # state ppid pgrp session ...
    set -- $rest
    if [ "$4" = "$sid" ] && [ "$1" != Z ]; then
      pid=${stat#/proc/}
      pid=${pid%/stat}
      echo "$pid $(readlink "/proc/$pid/exe" 2>/dev/null || echo '?')"
    fi
  done
}

# A scan reads the processes one after the other: one that a member started while
# the scan ran, just before that member ended, can be missed. Every member starts
# the next before it ends, so a scan begun after an empty one sees any such process:
# the session counts as ended when two scans in a row find nobody.
wait_for_session_end() {
  local sid=$1 seconds=$2
  local deadline=$((SECONDS + seconds)) empty=0
  while [ $empty -lt 2 ]; do
    if [ -n "$(session_members "$sid")" ]; then
      empty=0
    else
      empty=$((empty + 1))
      continue
    fi
    if [ $SECONDS -ge $deadline ]; then
      echo "still running after $seconds s:" >&2
      session_members "$sid" >&2
      return 1
    fi
    sleep 0.1
  done
}
