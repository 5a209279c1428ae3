# Writes one code block of the README to a file, so that the tests build
# what the README shows. A block is named by an HTML comment on the line
# before its fence:
#
#   <!-- block: NAME -->
#   ```cpp
#   ...
#   ```
#
# cmake -DREADME=README.md -DNAME=NAME -DOUT=FILE -P ZemReadmeBlock.cmake
# (a named block must not hold a backtick).
file(READ "${README}" text)
string(REGEX MATCH "<!-- block: ${NAME} -->\n```[a-z]*\n([^`]*)```" found "${text}")
if(NOT found)
  message(FATAL_ERROR "${README}: no code block named ${NAME}")
endif()
file(WRITE "${OUT}.new" "${CMAKE_MATCH_1}")
# Rewritten only when it changed, so that nothing rebuilds for nothing.
configure_file("${OUT}.new" "${OUT}" COPYONLY)
file(REMOVE "${OUT}.new")
