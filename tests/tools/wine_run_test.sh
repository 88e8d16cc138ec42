#!/bin/sh
# tools/wine-run with a stand-in for wine that fails or succeeds as each case says: Wine's own
# failure to start is tried once more, and only that.
#   wine_run_test.sh PATH-TO-wine-run
run=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

# The stand-in: its Nth start does what word N of $WINE_PLAN says. start: Wine cannot find the
# program; fails: the program fails; own53: the program exits with 53 itself; runs: it runs.
mkdir "$scratch/bin"
cat >"$scratch/bin/wine" <<'WINE'
#!/bin/sh
n=$(($(cat "$WINE_CALLS" 2>/dev/null || echo 0) + 1))
echo "$n" >"$WINE_CALLS"
set -- $WINE_PLAN
shift $((n - 1))
case "$1" in
start) echo 'wine: failed to open "prog.exe": c0000135' >&2; exit 53 ;;
fails) echo "ran and failed"; exit 1 ;;
own53) echo "ran"; echo "the program's own message" >&2; exit 53 ;;
*) echo "ran"; exit 0 ;;
esac
WINE
chmod +x "$scratch/bin/wine"

# plan | wine-run's exit status | how many starts | whether it says it starts again
while IFS='|' read -r plan want_status want_calls says; do
    rm -f "$scratch/calls"
    status=0
    WINEPREFIX=$scratch/prefix WINE_PLAN=$plan WINE_CALLS=$scratch/calls PATH="$scratch/bin:$PATH" \
        sh "$run" prog.exe >"$scratch/out" 2>"$scratch/err" || status=$?
    calls=$(cat "$scratch/calls")
    if grep -q "starting it once more" "$scratch/err"; then said=yes; else said=no; fi
    if [ "$status" != "$want_status" ] || [ "$calls" != "$want_calls" ] || [ "$said" != "$says" ]; then
        echo "FAIL: plan '$plan': exit status $status, $calls starts, said so: $said;" \
            "wanted $want_status, $want_calls, $says"
        cat "$scratch/out" "$scratch/err"
        failures=$((failures + 1))
    fi
done <<'CASES'
runs|0|1|no
start runs|0|2|yes
start start|53|2|yes
fails runs|1|1|no
own53 runs|53|1|no
CASES

[ "$failures" -eq 0 ] || exit 1
echo "wine-run: all cases passed"
