# brimwell_target_defaults(<target>): the warning set for first-party code.
function(brimwell_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# brimwell_enable_sanitizers(<target>): AddressSanitizer and UndefinedBehaviorSanitizer
# for one target (its own sources must be compiled into it, not linked from an
# unsanitized library, to be checked).
function(brimwell_enable_sanitizers target)
  target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
endfunction()

# BRIMWELL_SANITIZE=ON sanitizes the whole tree.
if(BRIMWELL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
