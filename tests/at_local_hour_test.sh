#!/usr/bin/env bash
# tests/at_local_hour.sh over a whole week, hour by hour: the zone it picks has the asked local
# hour, exists for the C library, and has a local day other than the UTC day wherever some
# whole-hour zone does; at every hour one of hour 00 and hour 23 has such a day.
set -uo pipefail
pick=$(dirname "$0")/at_local_hour.sh
failures=0
monday_utc=1797813000  # Monday 2026-12-21 00:30 UTC
for ((k = 0; k < 7 * 24; k++)); do
  t=$((monday_utc + k * 3600))
  other_day=0
  for want in 0 23; do
    zone=$(QT_CLOCK_AT=$t bash "$pick" --zone "$want") || { echo "FAILED: no zone at $t for $want"; ((failures++)); continue; }
    case $zone in
      Etc/GMT) offset=0 ;;
      Etc/GMT-*) offset=${zone#Etc/GMT-} ;;
      Etc/GMT+*) offset=-${zone#Etc/GMT+} ;;
      *) echo "FAILED: $zone is not a whole-hour zone"; ((failures++)); continue ;;
    esac
    local_s=$((t + offset * 3600))
    hour=$((local_s / 3600 % 24))
    got=$(TZ=$zone date -d "@$t" +%H)
    if ((hour != want || 10#$got != want)); then
      echo "FAILED: $zone at $t gives hour $hour ($got by date), not $want"; ((failures++)); continue
    fi
    other_reachable=0
    for ((o = -12; o <= 14; o++)); do
      l=$((t + o * 3600))
      ((l / 3600 % 24 == want && l / 86400 != t / 86400)) && other_reachable=1
    done
    if [[ $(TZ=$zone date -d "@$t" +%F) != "$(date -u -d "@$t" +%F)" ]]; then
      other_day=1
    elif ((other_reachable)); then
      echo "FAILED: $zone at $t for $want has the UTC day, where another zone has not"; ((failures++))
    fi
  done
  ((other_day)) || { echo "FAILED: at $t neither hour 00 nor hour 23 has a day other than UTC's"; ((failures++)); }
done
# A command runs under the zone, and a wrong hour is refused.
out=$(QT_CLOCK_AT=$monday_utc bash "$pick" 0 bash -c 'echo "$TZ"' 2>/dev/null)
[[ $out == Etc/GMT ]] || { echo "FAILED: the command saw TZ=$out"; ((failures++)); }
bash "$pick" 24 true 2>/dev/null && { echo "FAILED: hour 24 was taken"; ((failures++)); }
((failures == 0)) || { echo "$failures failed"; exit 1; }
echo "all checks passed"
