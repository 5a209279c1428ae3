# The manual pages (docs/man, their version filled in): each formats without
# a warning from groff and has the NAME line whatis and apropos read.
find_program(ZEM_MAN man)
find_program(ZEM_LEXGROG lexgrog)
if(ZEM_MAN AND ZEM_LEXGROG)
  add_test(NAME man_pages_format_cleanly
    COMMAND sh -c [[
      for page in "$@"; do
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] || { echo "$page: $warnings"; exit 1; }
        lexgrog "$page" >/dev/null || { echo "$page: no NAME line"; exit 1; }
      done
      echo "$# manual pages"
    ]] sh ${ZEM_MAN_PAGES})
else()
  message(STATUS "man or lexgrog not found (Debian: man-db): the manual pages are not checked")
endif()
