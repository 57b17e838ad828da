# Sourced by the scripts: runs one stage with its output appended to a log file, prints one
# line for it, and on failure the tail of the log, so that a failing build is still readable.
run_stage() {
    local title="$1" log="$2"
    shift 2
    local start=$SECONDS
    mkdir -p "$(dirname "$log")"
    printf '%s ... ' "$title"
    if "$@" >>"$log" 2>&1; then
        echo "done ($((SECONDS - start)) s)"
    else
        local status=$?
        echo "FAILED (exit $status)"
        echo "--- last 40 lines of $log ---"
        tail -n 40 "$log"
        return $status
    fi
}
