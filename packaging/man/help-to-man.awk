# Turns the text of "korvexburner-cli --help" into the manual page's SYNOPSIS,
# DESCRIPTION and one section per heading ("Commands:", "Options (...):"), so
# the page lists exactly the commands and options the program knows. Text after
# the last list (profile, environment, exit status) is left out: the page says
# it in its own sections, and check-man.sh makes sure none of it goes missing.
function esc(s)
{
    gsub(/\\/, "\\e", s)
    gsub(/-/, "\\-", s)
    return s
}
function text(s)
{
    s = esc(s)
    if (s ~ /^[.']/)
        s = "\\&" s
    return s
}
# "--port N" -> bold option, italic value; "lock 1|2" likewise.
function term(s,    n, a, i, out)
{
    n = split(s, a, " ")
    out = "\\fB" esc(a[1]) "\\fR"
    for (i = 2; i <= n; i++)
        out = out " \\fI" esc(a[i]) "\\fR"
    return out
}
function trim(s)
{
    sub(/^ +/, "", s)
    sub(/ +$/, "", s)
    return s
}
NR == 1 {
    if ($1 != "usage:") {
        print "help-to-man: the help text does not start with \"usage:\"" > "/dev/stderr"
        failed = 1
        exit 1
    }
    print ".SH SYNOPSIS"
    line = "\\fB" esc($2) "\\fR"
    for (i = 3; i <= NF; i++) {
        word = esc($i)
        gsub(/[A-Z]+/, "\\fI&\\fR", word)
        line = line " " word
    }
    print line
    print ".SH DESCRIPTION"
    next
}
/^$/ { blank = 1; next }
/^[A-Z][^ ]*( \(.*\))?:$/ {
    name = $0
    sub(/:$/, "", name)
    note = ""
    if (match(name, / \(.*\)$/)) {
        note = substr(name, RSTART + 2, RLENGTH - 3)
        name = substr(name, 1, RSTART - 1)
    }
    print ".SH " toupper(name)
    if (note != "")
        print text(name " come " note ".")
    insection = 1
    blank = 0
    next
}
/^   +[^ ]/ && insection && entry { print text(trim($0)); next }
/^  [^ ]/ && insection {
    rest = substr($0, 3)
    gap = index(rest, "  ")
    print ".TP"
    if (gap == 0) {
        print term(rest)
    } else {
        print term(substr(rest, 1, gap - 1))
        print text(trim(substr(rest, gap)))
    }
    entry = 1
    blank = 0
    next
}
insection { next }
{
    if (blank && started)
        print ".PP"
    print text($0)
    started = 1
    blank = 0
}
END {
    if (!failed && !insection) {
        print "help-to-man: the help text has no list of commands or options" > "/dev/stderr"
        exit 1
    }
}
