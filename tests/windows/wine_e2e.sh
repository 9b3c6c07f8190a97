#!/usr/bin/env bash
# The native Win32 program under Wine, seen from the Linux side: a copy of telq-w32.exe beside
# its tables in a fresh directory, run in one setting, with the exact bytes it writes and the
# exit status that Wine hands on (the low 8 bits of the exit code; the whole code is read
# through cmd). Then a byte-range lock held by one Wine process is refused to another.
#
#   wine_e2e.sh TELQ_W32_EXE LOCK_PROBE_EXE [LOCALE]
# LOCALE is the setting: ru_RU.UTF-8 (the default) is the Russian one (ANSI code page 1251, OEM
# 866, short date dd.MM.yyyy); en_US.UTF-8 is a Latin one (ANSI 1252, OEM 437, M/d/yyyy), where
# the same look-ups must give the same bytes. WINEPREFIX must name a prefix prepared in LOCALE.
set -uo pipefail
export LC_ALL=C
program=$(realpath "$1")
probe=$(realpath "$2")
setting=${3:-ru_RU.UTF-8}
: "${WINEPREFIX:?WINEPREFIX must name the Wine prefix}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=$(command -v wine || command -v wine64)
# Every Wine program of this test starts in the setting of the other tests that run beside it
# in the same prefix: Wine rewrites the prefix's regional settings when a program starts in
# another locale, and a test started meanwhile would read them half rewritten.
wine() { LC_ALL=$setting "$wine" "$@"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/telq-wine.XXXXXX")
trap 'rm -rf "$work"' EXIT
# Wine's services keep the standard streams of the program that started them: they get none of
# this test's, and every run below writes to files, never into a pipe that is waited on.
wine cmd /c exit >/dev/null 2>&1 </dev/null
source "$(dirname "$0")/checks.sh"

# ---- the tables, byte by byte ------------------------------------------------------------------

cp866() { printf '%s' "$1" | LC_ALL=C.UTF-8 iconv -f UTF-8 -t CP866; }

# The bytes of a little-endian number, as printf escapes.
le16() { printf '\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)); }
le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) \
  $((($1 >> 16) & 255)) $((($1 >> 24) & 255)); }

# write_table FILE "NAME:TYPE:WIDTH ..." ROW...  where a row is its UTF-8 values joined by "|".
# A dBASE III table: the header, one descriptor per field, 0x0D, the records and 0x1A.
write_table() {
  local file=$1 specs=$2
  shift 2
  local -a names types widths
  local spec record=1
  for spec in $specs; do
    IFS=: read -r n t w <<<"$spec"
    names+=("$n")
    types+=("$t")
    widths+=("$w")
    record=$((record + w))
  done
  local count=${#names[@]} rows=$#
  {
    printf "\\x03\\x7c\\x01\\x01$(le32 "$rows")$(le16 $((32 + 32 * count + 1)))$(le16 "$record")"
    head -c 20 /dev/zero
    local i
    for ((i = 0; i < count; i++)); do
      printf '%s' "${names[i]}"
      head -c $((11 - ${#names[i]})) /dev/zero
      printf '%s' "${types[i]}"
      head -c 4 /dev/zero
      printf "\\x$(printf %02x "${widths[i]}")"
      head -c 15 /dev/zero
    done
    printf '\r'
    local row value
    for row in "$@"; do
      printf ' '
      IFS='|' read -r -a values <<<"$row"
      for ((i = 0; i < count; i++)); do
        value=$(cp866 "${values[i]:-}")
        printf "%-${widths[i]}.${widths[i]}s" "$value"
      done
    done
    printf '\x1a'
  } >"$file"
}

SUBSCRIBER_FIELDS="FAM:C:20 IMA:C:15 OTH:C:15 TEL:C:8 ADR:C:25 DOM:C:5 KWT:C:4 DR:D:8"
ROW1="ИВАНОВ|ИВАН|ИВАНОВИЧ|2234567|ЛЕНИНА|1|12|19990305"
ROW2="ПЕТРОВ-ИВАНОВ|ПЕТР|ИВАНОВИЧ|2345678|МИРА|2|3|19990503"
ROW3="ИВАНОВА|ИРИНА|ОЛЕГОВНА|2456789|ЛЕНИНА|1|7|20010203"
ROW4="ЁЛКИН|ЁЖ|ПЕТРОВИЧ|2567890|САДОВАЯ|10|1|20000101"
# Ъ, Ь and Ю: a Latin code page's upper-casing would take their CP866 bytes for its own small
# letters and turn them into those of К, М and О.
ROW5="ПОДЪЯЧЕВ|ЮРИЙ|ИЛЬИЧ|2678901|ЮЖНАЯ|5|8|19980707"
ROW6="ЮРЬЕВ|ИЛЬЯ|ЮРЬЕВИЧ|2789012|ПОДЪЕЗДНАЯ|7|9|19970808"

# The listing lines of rows into REPLY: every value at its full stored width, CP866, CR LF.
# (A command substitution would drop the last line end.)
lines() {
  local all="" row i
  local -a v p w=(20 15 15 8 25 5 4)
  for row in "$@"; do
    IFS='|' read -r -a v <<<"$row"
    for i in 0 1 2 3 4 5 6; do p[i]=$(printf "%-${w[i]}s" "$(cp866 "${v[i]:-}")"); done
    printf -v REPLY '%s %s. %s. %s %s %s %s\r\n' "${p[@]}"
    all+=$REPLY
  done
  REPLY=$all
}

# A directory with its own copy of the program (the tables are looked for beside it).
new_dir() {
  local dir
  dir=$(mktemp -d "$work/dir.XXXXXX")
  cp "$program" "$dir/telq-w32.exe"
  printf '%s' "$dir"
}

# The name under which the engine reports a file of dir: Wine's drive Z: is the root.
engine_name() { printf 'Z:%s\\%s' "$(printf '%s' "$1" | tr '/' '\\' | tr 'a-z' 'A-Z')" "$2"; }

# ---- running -----------------------------------------------------------------------------------

# check TITLE DIR EXPECTED_BYTES EXPECTED_STATUS ARGS...: runs the program of DIR with the
# arguments (UTF-8, as typed in a terminal; Wine hands them on as Unicode) and compares output and status.
check() {
  local title=$1 dir=$2 expected=$3 status=$4
  shift 4
  local out="$work/out" err="$work/err"
  (cd "$dir" && wine "$dir/telq-w32.exe" "$@" >"$out" 2>"$err" </dev/null)
  local got=$?
  if [ "$(od -An -tx1 -v "$out")" == "$(printf '%s' "$expected" | od -An -tx1 -v)" ] &&
    [ "$got" -eq "$status" ]; then
    pass "$title"
  else
    fail "$title (exit status $got, expected $status)" \
      "expected: $(printf '%s' "$expected" | od -An -c -v | head -c 600)" \
      "got:      $(od -An -c -v "$out" | head -c 600)"
    [ -s "$err" ] && echo "  stderr: $(head -c 600 "$err")"
  fi
}

# The exit code whole, as Windows gives it to a Windows parent (cmd's ERRORLEVEL).
check_whole_code() {
  local title=$1 dir=$2 code=$3
  shift 3
  printf '@telq-w32.exe %s >NUL\r\n@echo %%ERRORLEVEL%%\r\n' "$*" >"$dir/code.bat"
  (cd "$dir" && wine cmd /c code.bat </dev/null >"$work/code" 2>/dev/null)
  local got
  got=$(tr -d '\r\n ' <"$work/code")
  if [ "$got" == "$code" ]; then
    pass "$title"
  else
    fail "$title (exit code '$got', expected $code)"
  fi
}

# ---- the look-up -------------------------------------------------------------------------------

main_dir=$(new_dir)
write_table "$main_dir/ATS_DOM.DBF" "$SUBSCRIBER_FIELDS" "$ROW1" "$ROW2" "$ROW3" "$ROW4" "$ROW5" \
  "$ROW6"

usage=$(
  cp866 "telq/w32 v0.1 - поиск в телефонном справочнике"$'\r\n'
  for text in "запуск: telq [/n[xxx]] ПОЛЕ ЗНАЧЕНИЕ [[ПОЛЕ ЗНАЧЕНИЕ]...]" \
    "пример: telq фам иванов имя и отч и" "" "/n    - выводить все записи" \
    "/nxxx - выводить максимум xxx записей" "Поля (можно сократить до первой буквы, фам -> ф) : " \
    "    фам - фамилия" "    имя - имя" "    отч - отчество" "    адр - адрес" \
    "    дом - N дома" "    квт - N квартиры" "    тел - телефон"; do
    cp866 "$text"$'\r\n'
  done
  printf x
)
usage=${usage%x}
check "usage screen without arguments" "$main_dir" "$usage" 0
check "usage screen for a name without a value" "$main_dir" "$usage" 0 фам

lines "$ROW1" "$ROW3"
check "surname: every record that begins with it" "$main_dir" "$REPLY" 0 фам иванов
lines "$ROW3"
check "aliases of one letter, mixed case, extra criteria" "$main_dir" "$REPLY" 0 Ф Иванов имя ир
lines "$ROW4"
check "ё is upper-cased by the system into Ё" "$main_dir" "$REPLY" 0 фам ёлкин
lines "$ROW1"
check "the page limit of /n1" "$main_dir" "$REPLY" 0 /n1 фам иванов
lines "$ROW5"
check "ъ typed small" "$main_dir" "$REPLY" 0 фам подъячев
check "Ъ typed as a capital stays Ъ" "$main_dir" "$REPLY" 0 фам ПОДЪЯЧЕВ
lines "$ROW6"
check "Ю and Ь, small and capital, in several criteria" "$main_dir" "$REPLY" 0 ф ЮРЬЕВ отч юрьЕвич
check "ъ in the address" "$main_dir" "$REPLY" 0 адр подъе имя ильЯ
check "a character that CP866 lacks becomes ?" "$main_dir" \
  "$(cp866 "Field ФАМ? does not exist")"$'\r\n' 0 фам€ юрьев
# The date style follows the regional settings.
if [ "$setting" == ru_RU.UTF-8 ]; then
  order="day first (regional dd.MM.yyyy)" date1=05.03.1999 date2=03.05.1999
else
  order="month first (regional M/d/yyyy)" date1=03/05/1999 date2=05/03/1999
fi
lines "$ROW1"
check "dates are read $order" "$main_dir" "$REPLY" 0 DR $date1
lines "$ROW2"
check "the same date the other way round is another day" "$main_dir" "$REPLY" 0 DR $date2
check "an unknown field ends the run" "$main_dir" "$(cp866 "Field ФАМИЛИЯ does not exist")"$'\r\n' \
  0 фамилия иванов

empty_dir=$(new_dir)
check "no table beside the program" "$empty_dir" \
  "$(cp866 "Файл БД  (ats_dom.dbf или adres.dbf) не найден")"$'\r\n' 0 фам иванов

bad_dir=$(new_dir)
printf '\x43\x7c\x01\x01\0\0\0\0\x41\0\x0b\0' >"$bad_dir/ats_dom.dbf"
head -c 20 /dev/zero >>"$bad_dir/ats_dom.dbf"
printf 'FAM\0\0\0\0\0\0\0\0C\0\0\0\0\x0a' >>"$bad_dir/ats_dom.dbf"
head -c 15 /dev/zero >>"$bad_dir/ats_dom.dbf"
printf '\r\x1a' >>"$bad_dir/ats_dom.dbf"
check "an engine error: report line of the exception, exit code 1" "$bad_dir" \
  "Exception EInOutError: Tessary Error 1001, SubCode 1204  $(engine_name "$bad_dir" ATS_DOM.DBF)"$'\r\n' \
  1 фам иванов

many_dir=$(new_dir)
many=()
for i in $(seq 1 40); do many+=("АБРАМОВ|ИВАН||$((1000000 + i))|МИРА|1|$i|"); done
write_table "$many_dir/ats_dom.dbf" "$SUBSCRIBER_FIELDS" "${many[@]}"
lines "${many[@]}"
check "output to a pipe has no page limit" "$many_dir" "$REPLY" 0 фам а
lines "${many[@]:0:25}"
check "the page limit of /n25" "$many_dir" "$REPLY" 0 /n25 фам а

# On a console the default page is the buffer's height less three: Wine gives a terminal's
# console the terminal's rows. It shows the characters the CP866 bytes stand for: in the
# Russian setting the console's code page is 866; in a Latin one it is 437, where only text
# written as Unicode shows Cyrillic. The arguments are ASCII, so that what the console shows
# rests on the output alone.
if command -v script >/dev/null && script -qec true /dev/null </dev/null >/dev/null 2>&1; then
  (cd "$many_dir" && TERM=xterm timeout 120 script -qec \
    "stty rows 20 cols 150; LC_ALL=$setting '$wine' telq-w32.exe TEL 1" "$work/typescript" \
    </dev/null >/dev/null 2>&1)
  expect_equal "a console of 20 rows shows 17 lines" \
    "$(grep -ao '10000[0-4][0-9]' "$work/typescript" | wc -l)" 17
  expect_equal "the console shows the Cyrillic text" \
    "$(grep -ao 'АБРАМОВ' "$work/typescript" | wc -l)" 17
else
  echo "skipped: no terminal can be had here for the console's page"
fi

number_dir=$(new_dir)
NUMBER_ROW1="ИВАНОВ|ИВАН||1|МИРА|   12|1|"
write_table "$number_dir/ats_dom.dbf" "FAM:C:20 IMA:C:15 OTH:C:15 TEL:C:8 ADR:C:25 DOM:N:5 KWT:C:4" \
  "$NUMBER_ROW1" "ПЕТРОВ|ПЕТР||2|МИРА|  12А|2|" "СИДОРОВ|ИВАН||3|МИРА|   12|3|"
lines "$NUMBER_ROW1"
check "no number in a numeric field: exit code 1004, seen as 236" "$number_dir" "$REPLY" 236 \
  дом 12
check_whole_code "exit code 1004 whole" "$number_dir" 1004 DOM 12

# ---- standard output that refuses the bytes ----------------------------------------------------

# check_full TITLE DIR ARGS...: the run with standard output on a full disk says so once on
# standard error, in the system's words, and ends with exit status 1 whatever its own.
check_full() {
  local title=$1 dir=$2
  shift 2
  local err="$work/err"
  (cd "$dir" && LC_ALL=ru_RU.UTF-8 "$wine" "$dir/telq-w32.exe" "$@" >/dev/full 2>"$err" </dev/null)
  local got=$? said="telq-w32: standard output: "
  local text
  text=$(cat "$err"; printf x)
  text=${text%x}
  if [ "$got" -eq 1 ] && [ "${text:0:${#said}}" == "$said" ] && [ "${#text}" -gt $((${#said} + 2)) ] &&
    [ "$(printf '%s' "$text" | wc -l)" -eq 1 ] && [ "${text: -2}" == $'\r\n' ]; then
    pass "$title"
  else
    fail "$title (exit status $got, expected 1)" "stderr: $(od -An -c -v "$err" | head -c 600)"
  fi
}
check_full "a full standard output after the usage screen" "$main_dir"
check_full "a full standard output after a listing" "$main_dir" фам иванов
check_full "a full standard output after an engine error of exit code 1004" "$number_dir" дом 12

# ---- locks between two Wine processes -----------------------------------------------------------

lock_dir=$(new_dir)
write_table "$lock_dir/ATS_DOM.DBF" "$SUBSCRIBER_FIELDS" "$ROW1"
cp "$probe" "$lock_dir/lock_probe.exe"
table='ATS_DOM.DBF'
fifo="$work/hold-input"
mkfifo "$fifo"
# The holder waits for the end of its input, which comes when fd 3 closes; no other process
# may keep fd 3, so every other Wine process is started without it.
(cd "$lock_dir" && timeout 120 env LC_ALL="$setting" "$wine" lock_probe.exe hold "$table" 0x40000000 1 <"$fifo" \
  >"$work/hold-output" 2>/dev/null) &
holder=$!
exec 3>"$fifo"
for _ in $(seq 1 600); do
  grep -q locked "$work/hold-output" 2>/dev/null && break
  sleep 0.1
done
expect_equal "the holder takes the lock" "$(tr -d '\r' <"$work/hold-output")" "locked 0"
probe_try() {
  (cd "$lock_dir" && wine lock_probe.exe try "$table" "$@" >"$work/try" 2>/dev/null 3>&-)
  tr -d '\r' <"$work/try"
}
expect_equal "another process is refused the same byte with 33" "$(probe_try 0x40000000 1)" 33
expect_equal "an overlapping range is refused too" "$(probe_try 0x3FFFFFFF 2)" 33
expect_equal "a range beside it is free" "$(probe_try 0x40000001 1)" 0
exec 3>&-
wait "$holder"
expect_equal "the holder releases it" "$(tr -d '\r' <"$work/hold-output" | tail -n 1)" "released 0"
expect_equal "then the other process gets it" "$(probe_try 0x40000000 1)" 0

report_checks "wine e2e ($setting)"
