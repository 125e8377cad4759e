#!/usr/bin/env bash
# Runs a command with TZ set to a whole-hour zone in which local time is in the given hour now,
# so that tests meet that hour whenever they run (00 for just after midnight, 23 for just before).
#   at_local_hour.sh HOUR command...
# The zones are the Etc/GMT±N ones (UTC-12 to UTC+14; their sign is inverted, Etc/GMT-14 is
# UTC+14), which every process reads the same way: the C library from tzdata, Node and WebKit
# through ICU. Every UTC hour has such a zone for every local hour; the minute is UTC's. Where two
# zones fit, the one whose local day is not the UTC day is taken: there a day read from the UTC
# clock is the wrong one. At every UTC hour hour 00 or hour 23 has such a zone (00 from 10:00
# UTC on, 23 until 11:59), so the two runs together catch that fault whenever they run.
#   at_local_hour.sh --zone HOUR   prints the zone only
# QT_CLOCK_AT=UNIX_SECONDS makes the choice for that moment instead of now (for its own test).
set -euo pipefail
print_only=0
[[ ${1:-} == --zone ]] && { print_only=1; shift; }
want=${1:?usage: at_local_hour.sh [--zone] HOUR command...}
shift
[[ $want =~ ^[0-9]{1,2}$ ]] && ((10#$want < 24)) || { echo "at_local_hour.sh: HOUR is 0 to 23, not $want" >&2; exit 2; }
want=$((10#$want))
((print_only || $#)) || { echo "usage: at_local_hour.sh HOUR command..." >&2; exit 2; }
at=()
[[ -n ${QT_CLOCK_AT:-} ]] && at=(-d "@$QT_CLOCK_AT")

# The zone for the hour now; one whose local day is not the UTC day is preferred where two fit.
choose() {
  local utc_hour offset candidate
  utc_hour=$((10#$(date -u "${at[@]}" '+%H')))
  zone=
  for offset in $((want - utc_hour)) $((want - utc_hour - 24)) $((want - utc_hour + 24)); do
    ((offset >= -12 && offset <= 14)) || continue
    if ((offset == 0)); then candidate=Etc/GMT
    elif ((offset > 0)); then candidate=Etc/GMT-$offset
    else candidate=Etc/GMT+$((-offset)); fi
    # The local day is the UTC one, or its neighbour where the offset crosses midnight.
    if [[ -z $zone ]] || ((utc_hour + offset < 0 || utc_hour + offset >= 24)); then zone=$candidate; fi
  done
}

# The hour may turn between the choice and the check: then once more.
for attempt in 1 2; do
  choose
  [[ -n $zone ]] || { echo "at_local_hour.sh: no zone has local hour $want now" >&2; exit 1; }
  # Without tzdata the C library takes an unknown zone for UTC while ICU still shifts.
  [[ -e /usr/share/zoneinfo/$zone ]] ||
    { echo "at_local_hour.sh: /usr/share/zoneinfo/$zone is missing (scripts/deps.sh installs tzdata)" >&2; exit 1; }
  got=$(TZ=$zone date "${at[@]}" '+%H')
  ((10#$got == want)) && break
  ((attempt == 2)) && { echo "at_local_hour.sh: $zone gives hour $got, not $want" >&2; exit 1; }
done
((print_only)) && { echo "$zone"; exit 0; }
export TZ=$zone
echo "at_local_hour.sh: TZ=$TZ, local time $(date '+%a %F %H:%M')" >&2
exec "$@"
