# Warnings and sanitizers for the project's own targets.
if(ZEM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Warnings are errors in zem's own builds (ZEM_WERROR, on when zem is the
# top-level project); inside another project or with -DZEM_WERROR=OFF they
# stay warnings, so a newer compiler's new warning cannot break a build.
function(zem_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(ZEM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
