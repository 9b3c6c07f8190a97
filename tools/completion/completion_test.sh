#!/usr/bin/env bash
# The bash completion of telq (tools/completion/telq), called as bash-completion calls it, on
# tables written here byte by byte beside a program file: what it offers for each command line,
# in a UTF-8 locale and in the C locale, for both programs.
# Usage: bash tools/completion/completion_test.sh
set -uo pipefail
script=$(cd "$(dirname "$0")" && pwd)/telq
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# bytes VALUE...: one byte of each value.
bytes() {
  printf '%b' "$(printf '\\x%02x' "$@")"
}

# table FILE VERSION NAME...: a table header with one character field of each name, no records.
table() {
  local file=$1 version=$2 name
  shift 2
  local length=$((32 + 32 * $# + 1)) record=$((1 + 10 * $#))
  {
    bytes "$version" 126 1 1 0 0 0 0 $((length % 256)) $((length / 256)) $((record % 256)) \
      $((record / 256))
    head -c 20 /dev/zero
    for name in "$@"; do
      printf '%s' "$name"
      head -c $((11 - ${#name})) /dev/zero
      printf 'C'
      bytes 0 0 0 0 10 0
      head -c 14 /dev/zero
    done
    printf '\r'
  } >"$file"
}

# The subscribers' table under the upper-case name, the organisations' under the lower-case
# one, each with a field that has no alias; a folder with no table; a link to the program from
# a folder of other tables.
dir=$work/directory
mkdir -p "$dir" "$work/empty" "$work/links"
table "$dir/ATS_DOM.DBF" 3 FAM IMA TEL KWT PHONE_2
table "$dir/ats_org.dbf" 3 NAZ ADR DOM E_MAIL
table "$work/links/ats_dom.dbf" 3 OTHER
for program in telq-dos telq-w32; do
  : >"$dir/$program"
  : >"$work/empty/$program"
done
ln -s "$dir/telq-w32" "$work/links/telq-mine"

# completes LOCALE WORDS...: what the completion offers for the last of WORDS, sorted, one line;
# COMPLETER names the function, the classic programs' unless set.
completes() {
  local locale=$1
  shift
  # shellcheck disable=SC2016  # the words are the inner shell's arguments
  env -i LC_ALL="$locale" COMPLETER="${COMPLETER-}" bash -c '
    source "$1" || exit 1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "${COMPLETER:-_telq}"
    ((${#COMPREPLY[@]} == 0)) || printf "%s\n" "${COMPREPLY[@]}"' completes "$script" "$@" |
    LC_ALL=C sort | tr '\n' ' '
}

options="-n -o -н -о /n /o /н /о "
subscribers="FAM IMA KWT PHONE_2 TEL и имя к квт т тел ф фам "
organisations="ADR DOM E_MAIL NAZ а адр д дом наз "
# Each case: what is offered | the words, the one being completed last ('' for an empty one).
cases=(
  "$options$subscribers|PROGRAM ''"
  "$options$subscribers|PROGRAM /n3 ''"
  # After the criteria, in the case of the prefix: the program upper-cases what it is given.
  "KWT |PROGRAM фам иванов K"
  "kwt |PROGRAM фам иванов k"
  "phone_2 |PROGRAM фам иванов p"
  "fam |PROGRAM /n f"
  "ф фам |PROGRAM ф"
  # Either spelling of the organisations' switch, and what it offers then: that table's names
  # and the aliases of its fields alone.
  "$options$organisations|PROGRAM /o ''"
  "$options$organisations|PROGRAM /о ''"
  "$options$organisations|PROGRAM -О ''"
  "$options$organisations|PROGRAM /о /n ''"
  "$organisations|PROGRAM /о наз связ ''"
  "e_mail |PROGRAM /о e"
  "|PROGRAM /о ф"
  "адр |PROGRAM /о ад"
  # /н is the page limit, in a locale of single bytes too.
  "$options$subscribers|PROGRAM /н ''"
  "$options$subscribers|PROGRAM -н5 ''"
  # Nothing for a value.
  "|PROGRAM фам ''"
  "|PROGRAM /о наз ''"
  # No table beside the program: the aliases of the fields listed in that mode.
  "${options}а адр д дом и имя к квт о отч т тел ф фам |EMPTY ''"
  "${options}а адр д дом наз |EMPTY /о ''"
  # A link finds the tables beside its target.
  "$options$subscribers|LINK ''"
)

# The telq command: the table its rules select (here the directory given), its options and
# format names, and the list of --fields.
command_cases=(
  "$subscribers|telq --dir DIR ''"
  "$subscribers|telq --dir=DIR фам иванов ''"
  "$subscribers|telq -d DIR /н ''"
  "$organisations|telq --dir DIR -o ''"
  "$organisations|telq --org --dir DIR ''"
  "$organisations|telq --dir DIR /о наз связ ''"
  "$organisations|telq -f csv --dir DIR -о ''"
  "|telq --dir DIR фам ''"
  # Short options bundled, the directory joined to -d, and a switch after the first field,
  # which is a value there.
  "$organisations|telq -co --dir DIR ''"
  "$organisations|telq -cod DIR ''"
  "$subscribers|telq -dDIR ''"
  "$subscribers|telq --dir DIR фам /о ''"
  "|telq --dir DIR -l ''"
  "FAM,IMA |telq --dir DIR --fields FAM,I"
  "--fields=FAM,т --fields=FAM,тел |telq --dir DIR --fields=FAM,т"
  "json jsonl |telq -f js"
  "--format=csv |telq --format=c"
  "--format |telq --fo"
  "--deleted --dir |telq --d"
  # No table in the directory given: the aliases of the fields listed in that mode.
  "а адр д дом и имя к квт о отч т тел ф фам |telq --dir EMPTY ''"
)

passed=0
failed=0
for locale in C.UTF-8 C; do
  for case in "${command_cases[@]}"; do
    expected=${case%%|*}
    read -r -a words <<<"${case#*|}"
    for i in "${!words[@]}"; do
      case ${words[i]} in
        *DIR*) words[i]=${words[i]/DIR/$dir} ;;
        EMPTY) words[i]=$work/empty ;;
        "''") words[i]= ;;
      esac
    done
    got=$(COMPLETER=_telq_command completes "$locale" "${words[@]}")
    if [ "$got" == "$expected" ]; then
      passed=$((passed + 1))
    else
      failed=$((failed + 1))
      echo "FAILED ($locale): ${case#*|}"
      echo "  expected: $expected"
      echo "  got:      $got"
    fi
  done
  for program in telq-dos telq-w32; do
    for case in "${cases[@]}"; do
      expected=${case%%|*}
      read -r -a words <<<"${case#*|}"
      for i in "${!words[@]}"; do
        case ${words[i]} in
          PROGRAM) words[i]=$dir/$program ;;
          EMPTY) words[i]=$work/empty/$program ;;
          LINK) words[i]=$work/links/telq-mine ;;
          "''") words[i]= ;;
        esac
      done
      got=$(completes "$locale" "${words[@]}")
      if [ "$got" == "$expected" ]; then
        passed=$((passed + 1))
      else
        failed=$((failed + 1))
        echo "FAILED ($locale): ${case#*|}"
        echo "  expected: $expected"
        echo "  got:      $got"
      fi
    done
  done
done
echo "completion: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
