#!/usr/bin/env bash
# Writes a man page in roff from a program's own --help texts, so the page says what the program says.
#   manpage.sh PROGRAM NAME SECTION VERSION DATE SUMMARY TAIL OUTPUT
# With commands listed under "Commands:" in the general help, each command's own --help becomes a subsection.
# TAIL is a roff file appended at the end (FILES, SEE ALSO, ...).
set -euo pipefail
program=$1 name=$2 section=$3 version=$4 date=$5 summary=$6 tail=$7 output=$8

# Help text on standard input to roff: "Usage:" lines in bold, "Label:" lines as bold labels, two-column rows
# ("  TERM  DESCRIPTION") as tagged paragraphs, blank lines as paragraph breaks.
to_roff() {
    awk '
    function esc(s) { gsub(/\\/, "\\e", s); gsub(/-/, "\\-", s); return s }
    function line(s) { s = esc(s); if (s ~ /^[.'"'"']/) s = "\\&" s; return s }
    /^Usage: / { sub(/^Usage: /, ""); print ".PP"; print "\\fB" esc($0) "\\fR"; next }
    /^[A-Z][A-Za-z ]*:$/ { print ".PP"; print "\\fB" esc($0) "\\fR"; next }
    /^  [^ ]/ {
        if (match($0, /[^ ]  +[^ ]/)) {
            term = substr($0, 3, RSTART - 2); rest = substr($0, RSTART + 1); sub(/^ +/, "", rest)
            print ".TP"; print ".B " esc(term); print line(rest); next
        }
    }
    /^$/ { print ".PP"; next }
    { sub(/^ +/, ""); print line($0) }
    '
}

general=$("$program" --help)
commands=$(printf '%s\n' "$general" | awk '/^Commands:$/ { on = 1; next } on && /^  [^ ]/ { print $1; next } on { exit }')
usage=$(printf '%s\n' "$general" | sed -n 's/^Usage: //p' | head -n 1)
upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')

{
    printf '.TH %s %s "%s" "%s %s" "User Commands"\n' "$upper" "$section" "$date" "$name" "$version"
    printf '.SH NAME\n%s \\- %s\n' "$name" "$summary"
    printf '.SH SYNOPSIS\n\\fB%s\\fR\n' "$(printf '%s' "$usage" | sed 's/\\/\\e/g; s/-/\\-/g')"
    printf '.SH DESCRIPTION\n'
    printf '%s\n' "$general" | sed '1,/^$/d' | to_roff
    if [ -n "$commands" ]; then
        printf '.SH COMMANDS\n'
        for c in $commands; do
            printf '.SS %s\n' "$c"
            "$program" "$c" --help | to_roff
        done
    fi
    cat "$tail"
} >"$output.tmp"
mv "$output.tmp" "$output"
