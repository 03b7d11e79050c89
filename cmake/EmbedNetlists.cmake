# Turns every .cir file of a folder into a C++ source holding the texts as byte arrays.
#   cmake -DIN_DIR=<folder> -DOUT=<file.cpp> -P EmbedNetlists.cmake
# The key of a text is its file name without the extension.
if(NOT IN_DIR OR NOT OUT)
  message(FATAL_ERROR "EmbedNetlists: IN_DIR and OUT are required")
endif()

file(GLOB files "${IN_DIR}/*.cir")
list(SORT files)

set(body "// Generated from the .cir files of tr808/board/netlists; do not edit.\n")
string(APPEND body "#include \"tr808/board/Netlists.h\"\n\nnamespace\n{\n")
set(table "")
set(count 0)
foreach(file IN LISTS files)
  get_filename_component(key "${file}" NAME_WE)
  if(NOT key MATCHES "^[A-Za-z0-9_]+$")
    message(FATAL_ERROR "EmbedNetlists: ${file}: a key is made of letters, digits and '_'")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  # Twenty bytes a line keeps the generated file readable.
  set(bytes "")
  set(at 0)
  while(at LESS hexLength)
    string(SUBSTRING "${hex}" ${at} 40 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chunk "${chunk}")
    string(APPEND bytes "${chunk}\n    ")
    math(EXPR at "${at} + 40")
  endwhile()
  string(APPEND body "const char text_${key}[] = {\n    ${bytes}'\\0' };\n")
  string(APPEND table "    { \"${key}\", text_${key}, ${size} },\n")
  math(EXPR count "${count} + 1")
endforeach()

string(APPEND body "} // namespace\n\nconst tr808::Netlists::Entry tr808::Netlists::entries[] = {\n${table}    { nullptr, nullptr, 0 }\n};\n")
string(APPEND body "const std::size_t tr808::Netlists::entryCount = ${count};\n")

# Rewrite only on change so that an unchanged text does not rebuild the library.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUT}" "${body}")
endif()
