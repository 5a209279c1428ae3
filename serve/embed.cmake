# Writes the page, with its script inside (and the key tables inside that),
# into a C++ source as bytes, so that zem-serve reads no file when it
# serves it, with the
# Content-Security-Policy that allows its inline script and style by their
# SHA-256 (the page is the same in every answer: zem-serve puts the
# program's name in and compresses it once, when it starts).
#   cmake -DHTML=page.html -DSCRIPT=page.js -DKEYS=page_keys.js -DOUT=assets.cpp -P embed.cmake
cmake_policy(VERSION 3.20)
file(READ ${HTML} html)
file(READ ${SCRIPT} script)
file(READ ${KEYS} keys)
string(FIND "${script}" "@KEYS@" at)
if(at LESS 0)
  message(FATAL_ERROR "${SCRIPT} has no key tables placeholder")
endif()
string(REPLACE "@KEYS@" "${keys}" script "${script}")
string(FIND "${html}" "@SCRIPT@" at)
if(at LESS 0)
  message(FATAL_ERROR "${HTML} has no script placeholder")
endif()
string(REPLACE "@SCRIPT@" "${script}" page "${html}")
string(REPLACE " nonce=\"@NONCE@\"" "" page "${page}")

# The base64 of the SHA-256 of `text`, as a CSP source wants it.
function(csp_hash text out)
  string(SHA256 hex "${text}")
  set(abc "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  set(b64 "")
  # 32 bytes: ten groups of three, then two bytes and one '='.
  foreach(i RANGE 0 30 3)
    math(EXPR pos "${i} * 2")
    string(SUBSTRING "${hex}" ${pos} 6 group)
    string(LENGTH "${group}" glen)
    if(glen EQUAL 4)
      set(group "${group}00")
    endif()
    math(EXPR v "0x${group}")
    foreach(shift 18 12 6 0)
      math(EXPR d "(${v} >> ${shift}) & 63")
      string(SUBSTRING "${abc}" ${d} 1 ch)
      string(APPEND b64 "${ch}")
    endforeach()
  endforeach()
  string(SUBSTRING "${b64}" 0 43 b64)
  set(${out} "'sha256-${b64}='" PARENT_SCOPE)
endfunction()

# Every inline script and style of the page, by its hash.
set(scripts "")
set(styles "")
foreach(kind script style)
  set(rest "${page}")
  while(TRUE)
    string(FIND "${rest}" "<${kind}>" open)
    if(open LESS 0)
      break()
    endif()
    string(LENGTH "<${kind}>" olen)
    math(EXPR from "${open} + ${olen}")
    string(SUBSTRING "${rest}" ${from} -1 rest)
    string(FIND "${rest}" "</${kind}>" close)
    if(close LESS 0)
      message(FATAL_ERROR "${HTML}: <${kind}> without its end")
    endif()
    string(SUBSTRING "${rest}" 0 ${close} body)
    csp_hash("${body}" h)
    list(APPEND ${kind}s "${h}")
    string(SUBSTRING "${rest}" ${close} -1 rest)
  endwhile()
endforeach()
list(JOIN scripts " " scripts)
list(JOIN styles " " styles)
set(csp "default-src 'none'; script-src ${scripts}; style-src ${styles}; connect-src 'self'; img-src data:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'")

file(WRITE ${OUT}.page "${page}")
function(as_bytes file name out)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" n)
  math(EXPR size "${n} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "const unsigned char ${name}[] = {${bytes}};\nconst std::size_t ${name}Size = ${size};\n"
      PARENT_SCOPE)
endfunction()
as_bytes(${OUT}.page kPage plain)
file(REMOVE ${OUT}.page)
file(WRITE ${OUT}.tmp
  "// Written by serve/embed.cmake from page.html and page.js.\n"
  "#include \"serve/assets.h\"\n"
  "namespace zem::serve {\n"
  "${plain}"
  "const char kPagePolicy[] = \"${csp}\";\n"
  "}\n")
file(RENAME ${OUT}.tmp ${OUT})
