#!/usr/bin/env bash
# The zip that a Windows user downloads, tried as that user would: what it holds, that
# `cmake --install` installs the same files, and the examples of its README.txt run from the
# unzipped folder under Wine, in the Russian setting and in a Latin one, each answering the
# lines the README shows, as CP866 bytes with CR LF line ends, the same bytes in both; and the
# same again as the usage screen writes them, by telq.cmd.
#
#   wine_package.sh BUILD_DIR RUSSIAN_PREFIX LATIN_PREFIX
# BUILD_DIR is the cross build, where `cpack -G ZIP` has made telq-<version>-win64.zip; the
# prefixes are Wine prefixes made in ru_RU.UTF-8 and en_US.UTF-8.
set -uo pipefail
export LC_ALL=C
build=$(realpath "$1")
russian=$(realpath "$2")
latin=$(realpath "$3")
export WINEDEBUG=${WINEDEBUG:--all}
wine=$(command -v wine || command -v wine64)
objdump=x86_64-w64-mingw32-objdump
source_dir=$(realpath "$(dirname "$0")/../..")

work=$(mktemp -d "${TMPDIR:-/tmp}/telq-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$source_dir/tests/windows/checks.sh"

zips=("$build"/telq-*-win64.zip)
expect_equal "one zip in the build folder" "${#zips[@]}" 1
zip=${zips[0]}
name=$(basename "$zip" .zip)
version=${name#telq-}
version=${version%-win64}

# ---- what the zip holds --------------------------------------------------------------------------

mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
folder=$work/unzipped/$name
expect_equal "the zip holds one folder named like it" "$(ls "$work/unzipped")" "$name"
expect_equal "the folder's files" "$(ls "$folder" | sort | tr '\n' ' ')" \
  "ATS_DOM.DBF ATS_ORG.DBF LICENSE.txt README.txt telq-w32.exe telq.cmd "

cmake --install "$build" --prefix "$work/installed" >/dev/null
expect_equal "cmake --install installs the same files" \
  "$(diff -r "$folder" "$work/installed" >/dev/null && echo same)" same

exe=$folder/telq-w32.exe
expect_equal "the program is stripped" \
  "$("$objdump" -h "$exe" | grep -c ' \.debug')" 0
# Resource types 16 (version) and 24 (manifest).
resources=$("$objdump" -p "$exe" | sed -n '/The .rsrc Resource Directory/,$p')
expect_equal "a version resource" "$(grep -c 'Entry: ID: 0x000010' <<<"$resources")" 1
expect_equal "an application manifest" "$(grep -c 'Entry: ID: 0x000018' <<<"$resources")" 1
# The version's texts are UTF-16: each name is followed by its value.
texts=$(strings -el -n 3 "$exe")
value_of() { grep -A1 -x "$1" <<<"$texts" | sed -n 2p; }
expect_equal "its product" "$(value_of ProductName)" telq
expect_equal "its version" "$(value_of ProductVersion)" "$version"
expect_equal "its description" "$(value_of FileDescription)" \
  "telq/w32 - telephone directory look-up in dBASE tables"
expect_equal "the manifest asks for no elevation" \
  "$(grep -ac 'requestedExecutionLevel level="asInvoker"' "$exe")" 1

for text in README.txt LICENSE.txt telq.cmd; do
  expect_equal "$text has CR LF line ends only" \
    "$(grep -c -v $'\r$' "$folder/$text"; tail -c 1 "$folder/$text" | od -An -c | tr -d ' ')" \
    "0"$'\n''\n'
done
expect_equal "LICENSE.txt is the licence" "$(tr -d '\r' <"$folder/LICENSE.txt")" \
  "$(cat "$source_dir/LICENSE")"
expect_equal "README.txt names the folder" "$(grep -c "$name" "$folder/README.txt")" 3

# ---- the README's examples, from the unzipped folder -----------------------------------------------

# The examples: "    > telq-w32 ARGS" and the lines it shows, up to a blank line.
examples=$work/examples
tr -d '\r' <"$folder/README.txt" | awk -v dir="$examples" '
  /^    > telq-w32 / { n++; file = dir "." n; sub(/^    > telq-w32 /, ""); print > (file ".args");
                       printf "" > (file ".lines"); next }
  file && /^    / { sub(/^    /, ""); print >> (file ".lines"); next }
  { file = "" }'
count=$(ls "$examples".*.args 2>/dev/null | wc -l)
expect_equal "README.txt shows five examples" "$count" 5

run_in() {
  local prefix=$1 setting=$2 args=$3 out=$4
  # shellcheck disable=SC2086  # the example's arguments are words without quotes
  (cd "$work" && WINEPREFIX=$prefix LC_ALL=$setting "$wine" "$folder/telq-w32.exe" $args \
    >"$out" 2>/dev/null </dev/null)
}

# The Windows name of a file here: Wine's drive Z: is the root.
windows_name() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# run_cmd PREFIX SETTING DIR ARGS OUT: telq ARGS by DIR's telq.cmd, run by cmd from another
# folder; the exit status is cmd's, which is the program's.
run_cmd() {
  local prefix=$1 setting=$2 dir=$3 args=$4 out=$5
  # shellcheck disable=SC2086
  (cd "$work" && WINEPREFIX=$prefix LC_ALL=$setting "$wine" cmd /c "$(windows_name "$dir")\telq.cmd" \
    $args >"$out" 2>/dev/null </dev/null)
}

for ((i = 1; i <= count; i++)); do
  args=$(cat "$examples.$i.args")
  # Run from another folder: the tables are found beside the program.
  run_in "$russian" ru_RU.UTF-8 "$args" "$work/russian.$i"
  run_in "$latin" en_US.UTF-8 "$args" "$work/latin.$i"
  shown=$(iconv -f CP866 -t UTF-8 <"$work/russian.$i" | tr -d '\r' | sed 's/ *$//')
  expect_equal "telq-w32 $args: the lines README.txt shows" "$shown" "$(cat "$examples.$i.lines")"
  expect_equal "telq-w32 $args: CR LF line ends" \
    "$(grep -c $'\r$' "$work/russian.$i")" "$(wc -l <"$examples.$i.lines")"
  expect_equal "telq-w32 $args: the same bytes in the Latin setting" \
    "$(cmp "$work/russian.$i" "$work/latin.$i" && echo same)" same
  run_cmd "$russian" ru_RU.UTF-8 "$folder" "$args" "$work/cmd-russian.$i"
  run_cmd "$latin" en_US.UTF-8 "$folder" "$args" "$work/cmd-latin.$i"
  expect_equal "telq $args: the same bytes by telq.cmd" \
    "$(cmp "$work/russian.$i" "$work/cmd-russian.$i" && echo same)" same
  expect_equal "telq $args: the same bytes by telq.cmd in the Latin setting" \
    "$(cmp "$work/latin.$i" "$work/cmd-latin.$i" && echo same)" same
done

# telq.cmd finds the program by its own folder, also one whose name holds a blank, and ends with
# the program's exit code: a table file too short for its header ends the run with 1.
spaced="$work/a folder"
cp -r "$folder" "$spaced"
printf 'no table' >"$spaced/ATS_DOM.DBF"
run_cmd "$russian" ru_RU.UTF-8 "$spaced" "фам иванов" "$work/cmd-spaced"
expect_equal "telq.cmd in a folder with a blank: the program's exit code" "$?" 1
expect_equal "telq.cmd in a folder with a blank: the program's report" \
  "$(tr -d '\r' <"$work/cmd-spaced")" \
  "Exception EInOutError: Tessary Error 221, SubCode 1204  $(windows_name "$spaced" | tr 'a-z' 'A-Z')\\ATS_DOM.DBF"

report_checks "wine package"
