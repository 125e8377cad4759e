#!/usr/bin/env bash
# End to end: the week summary and the activity view in the real program, signed in, on a private
# X server.
#
#   tests/e2e/summary_activity_e2e.sh <folder holding quorvia-time and quorvia-desktop.so>
#
# Checks: the week view's Summary for last week writes week-summary.html with hostile window
# titles escaped; on the settings screen's Activity tab, "Log this time" writes one entry over the
# selected blocks, which then show "Logged"; the update window that open_update opens closes itself
# when its check finds nothing (here the service cannot be reached).
set -uo pipefail
source "$(dirname "$0")/session.sh"

e2e_start "${1:?usage: summary_activity_e2e.sh <bin folder>}"
e2e_sign_in
wd_start

page() {  # page SELECTOR SCRIPT: runs once SELECTOR is on the page; SCRIPT ends with done(value)
  wd_js_async "(function poll(n) { if (document.querySelector('$1') || n > 200) { $2 } else setTimeout(function () { poll(n + 1); }, 50); })(0)"
}

# The blocks sit at fixed local hours of the days they are for, whatever the hour now: "today"
# on today's date (the Activity tab shows the whole local day, hours still to come too), last
# week's on the Wednesday of the week before this one (weeks run Monday to Sunday).
at_local() { date -d "$1 $2" +%s; }
read -r today weekday <<<"$(date '+%F %u')"
last_wednesday=$(date -d "$today -$((weekday + 4)) days" +%F)
call setting_set "{key: 'onboarding_done', value: '1'}" >/dev/null
call setting_set "{key: 'activity_enabled', value: '1'}" >/dev/null
call cache_put "{kind: 'project', rows: [{id: 'p1', label: 'Website <redesign>', sub: 'Acme & Co'}]}" >/dev/null
call tracker_rule_save "{rule: {id: 'r1', term: 'figma', match_mode: 'phrase', project_id: 'p1', activity_id: null,
  task_id: null, ticket_id: null, description: '', when_running: 0, auto_start: 0, enabled: 1, position: 0}}" >/dev/null
sqlite3 -cmd '.timeout 5000' "$e2e_store" "INSERT INTO activity (app_key, app, title, url, started_at, ended_at) VALUES
  ('firefox-esr', 'Firefox', 'Figma — logo \"v2\" <draft>', 'https://figma.com/f/1', $(at_local "$last_wednesday" 10:00), $(at_local "$last_wednesday" 11:00)),
  ('code', 'Code', '\"><img src=x onerror=alert(1)>', '', $(at_local "$last_wednesday" 11:00), $(at_local "$last_wednesday" 11:30)),
  ('code', 'Code', 'main.tsx — site', '', $(at_local "$today" 09:00), $(at_local "$today" 09:30)),
  ('inkscape', 'Inkscape', 'logo.svg', '', $(at_local "$today" 09:30), $(at_local "$today" 10:00));"

# 1. The week summary of last week.
summary=$XDG_DATA_HOME/ai.norvix.quorvia.time/week-summary.html
wd POST "/session/$wd_sid/url" '{"url":"app://localhost/index.html"}' >/dev/null
page '[aria-label="Previous week"]' "document.querySelector('[aria-label=\"Previous week\"]').click();
  (function poll(n) { var s = document.querySelector('.wv-summary'); if (s) { s.click(); done('clicked'); }
    else if (n > 200) done('no Summary button'); else setTimeout(function () { poll(n + 1); }, 50); })(0);" >/dev/null
if wait_for 30 test -s "$summary"; then pass "Summary writes week-summary.html"; else fail "no week-summary.html"; fi
grep -q '<div class="nm">Website &lt;redesign&gt;</div><div class="cl">Acme &amp; Co</div>' "$summary" \
  && pass "the project line is escaped" || fail "project line: $(grep -o '<div class="nm">[^/]*' "$summary" | head -1)"
grep -q 'data-notes="&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"' "$summary" \
  && pass "a hostile title is escaped in data-notes" || fail "hostile title in data-notes"
grep -q '<img' "$summary" && fail "a raw <img> reached the page" || pass "no markup from titles"
grep -q 'notes=Figma%20%E2%80%94%20logo%20%22v2%22%20%3Cdraft%3E&amp;project=p1"' "$summary" \
  && pass "the day link carries the notes and the project" || fail "day link"

# 2. "Log this time" on the Activity tab.
wd POST "/session/$wd_sid/url" '{"url":"app://localhost/index.html?window=settings"}' >/dev/null
page '.settings-nav' "var t = document.querySelectorAll('.settings-nav-item');
  for (var i = 0; i < t.length; i++) if (t[i].textContent.trim() === 'Activity') t[i].click(); done('ok');" >/dev/null
answer=$(page '.act-block' "var b = document.querySelectorAll('.act-block'); b[0].click();
  b[1].dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true }));
  setTimeout(function () { var f = document.querySelector('.act-foot-total'); done(f ? f.textContent : 'no foot'); }, 300);")
[[ $answer == '{"value":"1.00 selected · 2 blocks"}' ]] && pass "two blocks selected" || fail "selection: $answer"
answer=$(page '.act-foot' "var l = [].find.call(document.querySelectorAll('.act-foot button'), function (b) { return b.textContent === 'Log this time'; });
  l.click(); (function poll(n) { var d = document.querySelector('.entry-notes'); if (d) done(d.value);
    else if (n > 200) done('no form'); else setTimeout(function () { poll(n + 1); }, 50); })(0);")
[[ $answer == '{"value":"main.tsx — site"}' ]] && pass "the form opens with the first block's label" || fail "form: $answer"
# Pick the project in the form's combo box, then save.
answer=$(page '.entry-form' "document.querySelector('.entry-form .combo').click();
  (function poll(n) { var o = [].find.call(document.querySelectorAll('[role=option]'), function (x) { return x.textContent.indexOf('Website') >= 0; });
    if (o) { o.click(); setTimeout(function () { document.querySelector('.entry-form button[type=submit]').click(); done('saved'); }, 200); }
    else if (n > 200) done('no project option'); else setTimeout(function () { poll(n + 1); }, 50); })(0);")
[[ $answer == '{"value":"saved"}' ]] || fail "saving: $answer"
if wait_for 20 bash -c "[[ \$(sqlite3 -cmd '.timeout 5000' '$e2e_store' 'SELECT count(*) FROM entries') == 1 ]]"; then
  row=$(e2e_db "SELECT project_id, seconds, notes, started_at, ended_at FROM entries")
  [[ $row == "p1|3600|main.tsx — site|$(at_local "$today" 09:00)|$(at_local "$today" 10:00)" ]] && pass "one entry over both blocks" || fail "entry: $row"
else
  fail "no entry was saved"
fi
answer=$(page '.act-logged' "done(document.querySelectorAll('.act-logged').length)")
[[ $answer == '{"value":2}' ]] && pass "both blocks show Logged" || fail "logged: $answer"

# 3. The update window with nothing to offer.
# It closes itself as soon as the check answers, which can be within a fraction of a second, so it
# is watched from before the call: through the window manager's client list (every window it takes
# is looked up by name at once) and by name at short intervals.
spy_update() {
  local first=1 known=" " id line
  while read -r line; do
    for id in $(grep -o '0x[0-9a-f]\+' <<<"$line"); do
      [[ $known == *" $id "* ]] && continue
      known+="$id "
      ((first)) && continue
      xprop -id "$id" WM_NAME 2>/dev/null | grep -q '"Update Quorvia Time"' && { echo seen; return 0; }
    done
    ((first)) && { first=0; echo ready; }
  done
}
: >"$e2e_work/update-spy"
xprop -root -spy _NET_CLIENT_LIST 2>/dev/null | spy_update >"$e2e_work/update-spy" &
spy=$!
wait_for 30 grep -q ready "$e2e_work/update-spy"
(for _ in $(seq 600); do
  grep -q seen "$e2e_work/update-spy" && { echo seen; exit 0; }
  xdotool search --name '^Update Quorvia Time$' >/dev/null 2>&1 && { echo seen; exit 0; }
  sleep 0.05
done) >"$e2e_work/update-seen" &
watcher=$!
call open_update "{}" >/dev/null
wait "$watcher"
pkill -P "$$" -x xprop 2>/dev/null; kill "$spy" 2>/dev/null
if [[ $(cat "$e2e_work/update-seen") == seen ]]; then
  pass "open_update opens the update window"
  if wait_for 60 bash -c "! xdotool search --name '^Update Quorvia Time\$' >/dev/null"; then pass "it closes itself"
  else fail "the update window stays open"; fi
else
  fail "no update window"
fi

((failures == 0)) || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
