#!/usr/bin/env bash
# tarnwick.exe writing on a real console: Wine gives a program started from a
# terminal a console of its own, so the text goes through WriteConsoleW. The
# terminal is a tmux pane, read back as a person would see it. A path holding
# an OSC sequence must show as escapes, the glyph as the glyph.
set -euo pipefail
exe=$1
work=$(mktemp -d)
session=tarnwick-console-$$
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT

cat > "$work/run.sh" <<SCRIPT
#!/usr/bin/env bash
export WINEDEBUG=-all
wine '$exe' theme update --jar-path "\$(printf 'C:\\\\no\\\\\\033]0;pwned\\007.zip')"
echo "EXIT=\$?"
sleep 600
SCRIPT
chmod +x "$work/run.sh"

tmux new-session -d -s "$session" -x 160 -y 20 "$work/run.sh"
for _ in $(seq 1 120); do
  screen=$(tmux capture-pane -p -t "$session")
  if grep -q '^EXIT=' <<<"$screen"; then break; fi
  sleep 0.5
done
printf '%s\n' "$screen" | sed '/^$/d'

expected="✖ Can't find specified Dunmoor .jar file: stat('C:\\no\\\\x1b]0;pwned\\x07.zip'): No such file or directory"
grep -qF "Unzipping Dunmoor Dedicated .zip file..." <<<"$screen"
grep -qF -- "$expected" <<<"$screen" || { echo "missing: $expected"; exit 1; }
grep -q '^EXIT=1$' <<<"$screen"
