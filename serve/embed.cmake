# Writes the page, with its script inside, into a C++ source as bytes, so
# that zem-serve reads no file when it serves it.
#   cmake -DHTML=page.html -DSCRIPT=page.js -DOUT=assets.cpp -P embed.cmake
cmake_policy(VERSION 3.20)
file(READ ${HTML} html)
file(READ ${SCRIPT} script)
string(FIND "${html}" "@SCRIPT@" at)
if(at LESS 0)
  message(FATAL_ERROR "${HTML} has no script placeholder")
endif()
string(REPLACE "@SCRIPT@" "${script}" page "${html}")
file(WRITE ${OUT}.page "${page}")
file(READ ${OUT}.page hex HEX)
file(REMOVE ${OUT}.page)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}.tmp
  "// Written by serve/embed.cmake from page.html and page.js.\n"
  "#include \"serve/assets.h\"\n"
  "namespace zem::serve {\n"
  "const unsigned char kPage[] = {${bytes}};\n"
  "const std::size_t kPageSize = ${size};\n"
  "}\n")
file(RENAME ${OUT}.tmp ${OUT})
