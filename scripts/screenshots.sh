#!/usr/bin/env bash
# Screenshots of the real program's screens, in light and dark, on a private X server.
#
#   scripts/screenshots.sh [OUT_DIR] [NAME_PATTERN]
#
# Builds nothing: it runs the program in ${QT_BUILD_DIR:-build}. Each screen is one `screen` line
# below: a name, the window parameter of the page, the window size, and a script run in the page
# before the picture is taken (it calls done() when the screen is ready). Add yours at the end of
# the list; `seed` puts fixture data into the store first. Files are OUT_DIR/NAME-light.png and
# OUT_DIR/NAME-dark.png (default OUT_DIR: build/screenshots).
set -uo pipefail
cd "$(dirname "$0")/.."
source tests/e2e/session.sh

out=$(mkdir -p "${1:-${QT_BUILD_DIR:-build}/screenshots}" && cd "${1:-${QT_BUILD_DIR:-build}/screenshots}" && pwd)
only=${2:-}

e2e_start "${QT_BUILD_DIR:-build}"
e2e_sign_in
wd_start

invoke() {  # invoke COMMAND JSON_ARGS: a command from the page, failing the script when it fails
  local answer
  answer=$(wd_js_async "window.__quorvia.invoke('$1', $2).then(function () { done('ok'); }, function (e) { done('failed: ' + e); })")
  [[ $answer == '{"value":"ok"}' ]] || { echo "$1: $answer"; exit 1; }
}

# Helpers the screens' scripts can use: click a button by its text, wait for a selector.
page_helpers="
window.__shot = {
  click: function (text, selector) {
    var all = document.querySelectorAll(selector || 'button');
    for (var i = 0; i < all.length; i++) if (all[i].textContent.trim() === text) { all[i].click(); return true; }
    throw new Error('no button ' + text);
  },
  until: function (selector, then) {
    var tries = 0;
    (function poll() {
      if (document.querySelector(selector)) return then();
      if (++tries > 100) throw new Error('never showed: ' + selector);
      setTimeout(poll, 50);
    })();
  },
  later: function (then) { setTimeout(then, 400); }
};"

# A picture shows its window alone and whole: the window is raised to the top of the stack
# and must lie on the screen; the picture is taken once two grabs in a row agree (the page
# has drawn and its transitions are over).
on_top() {  # on_top WINDOW: no other window stands above it
  [[ $(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/.*, //') == "$(printf '0x%x' "$1")" ]]
}
capture() {  # capture WINDOW FILE [BEFORE]: with BEFORE (a grab), first waits a while for a change from it
  local wid=$1 file=$2 before=${3:-} x y w h sw sh grab=$e2e_work/grab i
  read -r sw sh <<<"$(xwininfo -root | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')"
  xdotool windowraise "$wid"
  if ! wait_for 10 on_top "$wid"; then echo "$file: another window stays above the window"; return 1; fi
  read -r x y w h <<<"$(settled_geometry "$wid")"
  if ((x < 0 || y < 0 || x + w > sw || y + h > sh)); then
    echo "$file: the window (${w}x$h at $x,$y) is not whole on the ${sw}x$sh screen"
    return 1
  fi
  xwd -silent -id "$wid" >"$grab.0"
  # A theme sent to a page it does not drive: the window redraws a moment later (a window
  # already in that theme never changes, so this wait is bounded).
  for ((i = 0; i < 25 && ${#before} > 0; i++)); do
    cmp -s "$before" "$grab.0" || break
    sleep 0.2
    xwd -silent -id "$wid" >"$grab.0"
  done
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    xwd -silent -id "$wid" >"$grab.1"
    if cmp -s "$grab.0" "$grab.1"; then
      convert xwd:"$grab.1" "$file" && echo "$file"
      return
    fi
    mv "$grab.1" "$grab.0"
  done
  echo "$file: the window kept changing"
  return 1
}

# Closes one of the program's own windows as a person would (the window manager's Alt+F4),
# so it covers no later picture.
close_window() {  # close_window WINDOW
  timeout 10 xdotool windowactivate --sync "$1" key alt+F4 2>/dev/null
  wait_for 20 bash -c "! xdotool search --onlyvisible --name . | grep -qx '$1'" ||
    echo "a window of the program did not close"
}

window_shot() {  # window_shot NAME COMMAND TITLE: a window the program opens itself, as it opens it
  local name=$1 command=$2 title=$3 theme wid
  [[ -n $only && ! $name =~ $only ]] && return 0
  invoke "$command" "{}"
  wait_for 30 xdotool search --onlyvisible --name "$title" || { echo "$name: no window $title"; return 0; }
  wid=$(xdotool search --onlyvisible --name "$title" | head -n1)
  for theme in light dark; do
    xwd -silent -id "$wid" >"$e2e_work/before"
    invoke setting_set "{key:'theme',value:'$theme'}"
    wd_js_async "window.__quorvia.emit('theme-changed', '$theme').then(function () { done('ok'); }, function (e) { done(String(e)); })" >/dev/null
    capture "$wid" "$out/$name-$theme.png" "$e2e_work/before"
  done
  invoke setting_set "{key:'theme',value:'system'}"
  close_window "$wid"
}

seed() {
  local now=$(date +%s)
  invoke setting_set "{key:'onboarding_done',value:'1'}"
  invoke setting_set "{key:'account_parallel_timers',value:'1'}"
  invoke setting_set "{key:'tracker_enabled',value:'1'}"
  invoke setting_set "{key:'activity_enabled',value:'1'}"
  invoke setting_set "{key:'remind_at',value:'17:00'}"
  invoke setting_set "{key:'remind_days',value:'1,2,3,4,5'}"
  invoke setting_set "{key:'suggest_ignored',value:JSON.stringify([{key:'site:news.example.com',label:'news.example.com'}])}"
  invoke cache_put "{kind:'project',rows:[{id:'p1',label:'Website redesign',sub:'Acme'},{id:'p2',label:'Support',sub:'Acme'},{id:'p3',label:'Mobile app',sub:'Northwind'},{id:'p4',label:'Internal'}]}"
  invoke cache_put "{kind:'project_activity',rows:[{id:'p1:a1',label:'Design',sub:'p1'},{id:'p1:a2',label:'Review',sub:'p1'}]}"
  invoke tracker_rule_save "{rule:{id:'r1',term:'figma',match_mode:'phrase',project_id:'p1',activity_id:'a1',task_id:null,ticket_id:null,description:'',when_running:0,auto_start:1,enabled:1,position:0}}"
  invoke tracker_rule_save "{rule:{id:'r2',term:'support ticket',match_mode:'words',project_id:'p2',activity_id:null,task_id:null,ticket_id:null,description:'',when_running:1,auto_start:0,enabled:1,position:1}}"
  sqlite3 "$e2e_store" "
    INSERT INTO activity (app_key, app, title, url, started_at, ended_at) VALUES
      ('firefox-esr', 'Firefox', 'Pull requests', 'https://github.com/acme/site/pulls', $((now - 9000)), $((now - 4000))),
      ('code', 'Code', 'main.tsx — site', '', $((now - 4000)), $((now - 1200))),
      ('inkscape', 'Inkscape', 'logo.svg', '', $((now - 1200)), $((now - 300))),
      ('code', 'Code', 'main.tsx — site', '', $((now - 300)), $((now - 60)));"
}

screen() {  # screen NAME WINDOW WIDTH HEIGHT SCRIPT
  local name=$1 window=$2 width=$3 height=$4 script=$5 theme answer wid
  [[ -n $only && ! $name =~ $only ]] && return 0
  for theme in light dark; do
    # The theme as the settings screen sets it, so the page's theme watcher agrees.
    invoke setting_set "{key:'theme',value:'$theme'}"
    wd POST "/session/$wd_sid/url" "{\"url\":\"app://localhost/index.html?window=$window\"}" >/dev/null
    wd POST "/session/$wd_sid/window/rect" "{\"width\":$width,\"height\":$height}" >/dev/null
    answer=$(wd_js_async "document.documentElement.setAttribute('data-theme', '$theme'); $page_helpers
      try { __shot.until('#root main', function () { __shot.later(function () { $script }); }); } catch (e) { done('failed: ' + e); }")
    [[ $answer == '{"value":"ok"}' ]] || { echo "$name ($theme): $answer"; continue; }
    wid=$(e2e_window automation-1)  # not the program's own popover of the same title
    capture "$wid" "$out/$name-$theme.png"
  done
}

# Screenshot files for the activity view: JPEGs drawn by the web view's own canvas (a window
# with a title bar and lines of text in the application's colour), stored as the scheduler would.
seed_shots() {
  local now=$(date +%s) dir=$XDG_DATA_HOME/ai.norvix.quorvia.time/shots/seed i=0 answer
  mkdir -p "$dir"
  for spec in "$((now - 6000)) firefox-esr Firefox #e66000" "$((now - 5000)) firefox-esr Firefox #e66000" \
              "$((now - 2500)) code Code #2f6feb" "$((now - 600)) inkscape Inkscape #2b8a3e"; do
    read -r taken key app colour <<<"$spec"
    i=$((i + 1))
    answer=$(wd_js_async "var c = document.createElement('canvas'); c.width = 480; c.height = 300;
      var g = c.getContext('2d'); g.fillStyle = '#f4f4f4'; g.fillRect(0, 0, 480, 300);
      g.fillStyle = '$colour'; g.fillRect(0, 0, 480, 28); g.fillStyle = '#ffffff'; g.font = '14px sans-serif';
      g.fillText('$app', 12, 19); g.fillStyle = '#d0d0d0';
      for (var y = 48; y < 290; y += 22) g.fillRect(16, y, 120 + ((y * $i * 37) % 300), 10);
      done(c.toDataURL('image/jpeg', 0.8).split(',')[1]);")
    answer=${answer#*\"value\":\"}
    printf '%s' "${answer%\"\}}" | base64 -d >"$dir/$i.jpg"
    sqlite3 "$e2e_store" "INSERT INTO screenshots (taken_at, path, app_key, app) VALUES ($taken, 'seed/$i.jpg', '$key', '$app');"
  done
}

seed
seed_shots

# Screens. A script ends with done('ok'), after its last click has been drawn (__shot.later).
tab() { echo "__shot.click('$1', '.settings-nav-item'); __shot.later(function () { ${2:-done('ok');} });"; }
section() { tab Tracking "__shot.until('.trk-chip', function () { __shot.click('$1', '.trk-chip'); __shot.later(function () { done('ok'); }); });"; }

screen settings-general settings 960 700 "$(tab General)"
screen settings-shortcuts settings 960 700 "$(tab Shortcuts)"
screen settings-idle settings 960 700 "$(tab Idle)"
screen settings-tracking-recording settings 960 700 "$(section Recording)"
screen settings-tracking-autotracker settings 960 700 "$(section Autotracker)"
screen settings-tracking-privacy settings 960 700 "$(section 'Privacy & data')"
screen settings-tracking-browsers settings 960 700 "$(section Browsers)"
screen settings-reminders settings 960 700 "$(tab Reminders)"
screen settings-account settings 960 700 "$(tab Account)"
screen settings-activity settings 960 700 "$(tab Activity)"
screen rule-dialog settings 960 700 "$(tab Tracking "__shot.until('.trk-chip', function () { __shot.click('Autotracker', '.trk-chip'); __shot.later(function () { __shot.click('Edit', '.trk-act'); __shot.later(function () { done('ok'); }); }); });")"
screen rule-dialog-pick settings 960 700 "$(tab Tracking "__shot.until('.trk-chip', function () { __shot.click('Autotracker', '.trk-chip'); __shot.later(function () { __shot.click('+ Add tracking rule'); __shot.until('.trk-dialog', function () { __shot.later(function () { document.querySelector('.trk-dialog .combo').click(); __shot.later(function () { done('ok'); }); }); }); }); });")"
for step in 0 1 2 3 4; do
  clicks=""
  for ((i = 0; i < step; i++)); do clicks+="document.querySelector('.foot .btn--accent').click(); "; done
  screen "walkthrough-$step" getstarted 460 540 "$clicks __shot.later(function () { done('ok'); });"
done
window_shot settings-window open_settings '^Quorvia Time Settings$'
window_shot getstarted-window open_get_started '^Get Started$'
screen activity settings 960 700 "$(tab Activity "__shot.until('.act-block', function () { __shot.later(function () { done('ok'); }); });")"
screen activity-selected settings 960 700 "$(tab Activity "__shot.until('.act-block', function () { var b = document.querySelectorAll('.act-block'); b[0].click(); b[1].dispatchEvent(new MouseEvent('click', {bubbles: true, shiftKey: true})); __shot.later(function () { done('ok'); }); });")"
screen activity-item settings 960 700 "$(tab Activity "__shot.until('.act-block', function () { var g = document.querySelector('.act-group'); g.value = 'item'; g.dispatchEvent(new Event('change', {bubbles: true})); __shot.later(function () { done('ok'); }); });")"
screen activity-shot settings 960 700 "$(tab Activity "__shot.until('.act-shot', function () { document.querySelector('.act-shot').click(); __shot.later(function () { done('ok'); }); });")"
screen activity-log settings 960 700 "$(tab Activity "__shot.until('.act-block', function () { document.querySelectorAll('.act-block')[1].click(); __shot.later(function () { __shot.click('Log this time'); __shot.later(function () { done('ok'); }); }); });")"

# The welcome window, the popover and the entry window.
invoke cache_put "{kind:'activity',rows:[{id:'a1',label:'Design'},{id:'a2',label:'Review'},{id:'a3',label:'Meeting'}]}"
entries() {  # entries SQL_VALUES: replaces every entry by these rows (dirty 0, so nothing waits to go up)
  sqlite3 -cmd '.timeout 5000' "$e2e_store" "DELETE FROM entries; ${1:+INSERT INTO entries (id, project_id, activity_id,
    spent_on, seconds, notes, started_at, ended_at, parallel, locked, dirty) VALUES $1;}"
}
drawn() { echo "__shot.until('$1', function () { __shot.later(function () { ${2:-done('ok');} }); });"; }
today=$(date +%F) now=$(date +%s)
monday=$(date -d "$today -$(($(date +%u) - 1)) days" +%F)

screen welcome welcome 420 480 "done('ok');"
entries ""
screen popover-no-timer "" 410 500 "$(drawn .weekview)"
entries "('E1', 'p1', 'a1', '$today', 0, 'Checkout page', $((now - 4500)), NULL, 0, 0, 0),
         ('E2', 'p4', NULL, '$today', 1800, 'Planning', $((now - 9000)), $((now - 7200)), 0, 0, 0)"
screen popover-one-timer "" 410 500 "$(drawn .head-stop)"
# Attached above the icon (a panel at the bottom): the arrow on the bottom edge, pointing down.
screen popover-above "" 410 500 "$(drawn .head-stop "var b = document.body.classList; b.remove('window--detached'); b.add('window--attached', 'window--above');
  document.querySelector('.anchor-arrow').classList.remove('anchor-arrow--off'); __shot.later(function () { done('ok'); });")"
entries "('E1', 'p1', 'a1', '$today', 0, 'Checkout page', $((now - 4500)), NULL, 0, 0, 0),
         ('E2', 'p3', 'a3', '$today', 0, 'Call with the client', $((now - 1200)), NULL, 1, 0, 0)"
invoke setting_set "{key:'multiple_timers',value:'1'}"
screen popover-two-timers "" 410 500 "$(drawn .para-row)"
week=""
for i in 0 1 2 3 4 5 6; do
  d=$(date -d "$monday +$i days" +%F)
  [[ $d > $today ]] && break
  week+="${week:+,}('W${i}A', 'p1', 'a1', '$d', $((9000 + i * 900)), 'Landing page layout', $((now - 90000)), $((now - 80000)), 0, 0, 0),
    ('W${i}B', 'p3', 'a3', '$d', 2700, 'Weekly sync with the client', $((now - 70000)), $((now - 67300)), 0, $((i == 0)), 0),
    ('W${i}C', 'p4', NULL, '$d', 1800, '', NULL, NULL, 0, 0, 0)"
done
entries "$week"
screen popover-week "" 410 500 "$(drawn .wv-row)"
# An entry's menu opened near the right edge: it moves left to stay inside the window.
screen popover-menu "" 410 500 "$(drawn .wv-row "var r = document.querySelector('.wv-row'), b = r.getBoundingClientRect();
  r.dispatchEvent(new MouseEvent('contextmenu', {bubbles: true, cancelable: true, clientX: b.right - 10, clientY: b.top + 10}));
  __shot.later(function () { done('ok'); });")"
# The entry window shows the form the main window asked for.
form="{\\\"day\\\":\\\"$today\\\",\\\"isToday\\\":false,\\\"initial\\\":{\\\"project_id\\\":\\\"p1\\\",\\\"activity_id\\\":\\\"a1\\\",\\\"notes\\\":\\\"Landing page layout\\\",\\\"seconds\\\":9000}}"
invoke show_entry_form "{payload: \"$form\"}"
# The program opens its own entry window for it, always on top: closed, it leaves the
# form to the page below.
if wait_for 20 e2e_window entry && entry_wid=$(e2e_window entry) &&
   wait_for 20 bash -c "xdotool search --onlyvisible --name . | grep -qx '$entry_wid'"; then
  close_window "$entry_wid"
fi
screen entry entry 410 420 "$(drawn .entry-form)"
screen entry-project entry 410 420 "$(drawn .entry-form "document.querySelector('.combo').click(); __shot.later(function () { done('ok'); });")"
# A company too long for the project box, at the entry window's own width.
if [[ -z $only || entry-long-company =~ $only ]]; then
  invoke cache_put "{kind:'project',rows:[{id:'p1',label:'Website redesign',sub:'Acme'},{id:'p2',label:'Support',sub:'Acme'},{id:'p3',label:'Mobile app',sub:'Northwind'},{id:'p4',label:'Internal'},{id:'p5',label:'Website relaunch',sub:'Internationale Handelsgesellschaft für Maschinenbau und Anlagentechnik mbH'}]}"
  form="{\\\"day\\\":\\\"$today\\\",\\\"isToday\\\":false,\\\"initial\\\":{\\\"project_id\\\":\\\"p5\\\",\\\"activity_id\\\":null,\\\"notes\\\":\\\"\\\",\\\"seconds\\\":5400}}"
  invoke show_entry_form "{payload: \"$form\"}"
  if wait_for 20 e2e_window entry && entry_wid=$(e2e_window entry) &&
     wait_for 20 bash -c "xdotool search --onlyvisible --name . | grep -qx '$entry_wid'"; then
    close_window "$entry_wid"
  fi
  screen entry-long-company entry 570 500 "$(drawn .entry-form)"
fi
# The notification window with two bubbles, one with buttons.
bubble() { echo "{bubble: {kind: '$1', title: '$2', body: '$3', actions: $4, fadeMs: null}}"; }
invoke notify "$(bubble remind 'No timer running' 'You have not tracked any time since 9:00.' \
  "[{id: 'start', label: 'Start timer', primary: true, target: 'timer'}, {id: 'later', label: 'Not now', primary: false, target: null}]")"
invoke notify "$(bubble 'suggest:code' 'Track “Code” automatically?' 'You spent 2 hours in Code this week without a rule.' '[]')"
# The program's own notification window, as it sizes and shows itself for the queue.
if [[ -z $only || notify =~ $only ]]; then
  if wait_for 30 bash -c 'source tests/e2e/session.sh; w=$(e2e_window notify) && xdotool search --onlyvisible --name . | grep -qx "$w"'; then
    wid=$(e2e_window notify)
    for theme in light dark; do
      xwd -silent -id "$wid" >"$e2e_work/before"
      invoke setting_set "{key:'theme',value:'$theme'}"
      wd_js_async "window.__quorvia.emit('theme-changed', '$theme').then(function () { done('ok'); }, function (e) { done(String(e)); })" >/dev/null
      capture "$wid" "$out/notify-$theme.png" "$e2e_work/before"
    done
    invoke setting_set "{key:'theme',value:'system'}"
  else
    echo "notify: the notification window did not show"
  fi
fi
