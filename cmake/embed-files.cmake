# Writes a C++ source that holds files as byte arrays, each reached by a function that answers a
# std::string_view of its bytes: how a program carries its page (HTML, CSS, script) in itself.
#
#   cmake -DTELQ_EMBED_OUTPUT=<file.cc> -DTELQ_EMBED_HEADER=<header to include>
#     -DTELQ_EMBED_NAMESPACE=<ns> -DTELQ_EMBED_FILES=<Function=path|...> -P cmake/embed-files.cmake
cmake_minimum_required(VERSION 3.20)
set(text "// Made by cmake/embed-files.cmake from the files named below; not to be edited.\n")
string(APPEND text "#include \"${TELQ_EMBED_HEADER}\"\n\nnamespace ${TELQ_EMBED_NAMESPACE} {\n")
string(REPLACE "|" ";" entries "${TELQ_EMBED_FILES}")
foreach(entry ${entries})
  string(REPLACE "=" ";" cells ${entry})
  list(GET cells 0 function)
  list(GET cells 1 path)
  file(READ ${path} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  # A line of the array for each line of the file, so that a compiler's messages stay readable.
  string(REPLACE "'\\x0a'," "'\\x0a',\n" bytes "${bytes}")
  get_filename_component(name ${path} NAME)
  string(APPEND text "\n// ${name}\nstd::string_view ${function}() {\n"
    "  static const char bytes[] = {\n${bytes}'\\0'};\n"
    "  return {bytes, ${size}};\n}\n")
endforeach()
string(APPEND text "\n}  // namespace ${TELQ_EMBED_NAMESPACE}\n")
file(WRITE ${TELQ_EMBED_OUTPUT}.new "${text}")
file(COPY_FILE ${TELQ_EMBED_OUTPUT}.new ${TELQ_EMBED_OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${TELQ_EMBED_OUTPUT}.new)
