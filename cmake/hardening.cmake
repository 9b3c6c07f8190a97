# The hardening Debian builds its own programs with: checked buffer functions, stack guards,
# and relocations resolved at start and then made read-only. The sanitizer build has checks
# of its own, and the checked functions need an optimised build.
if(NOT TELQ_SANITIZE)
  add_compile_options(-fstack-protector-strong
    $<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE> $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
