# Writes a text file into a C++ header as one raw string constant.
# cmake -DIN=<file> -DOUT=<header> -DNAME=<constant> -P embed_text.cmake
file(READ "${IN}" text)
set(delim "QUORVIA_EMBED")
string(FIND "${text}" ")${delim}\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw string's delimiter")
endif()
get_filename_component(source "${IN}" NAME)
file(WRITE "${OUT}.tmp" "// Made from ${source} at build time; edit that file instead.\n#pragma once\n\ninline constexpr char ${NAME}[] = R\"${delim}(${text})${delim}\";\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
