# Warnings for first-party code. CI (where the environment sets CI) builds
# with BRIMWELL_WARNINGS_AS_ERRORS on, so a new warning in our own code fails
# the build there; third-party headers are included as system headers and
# stay out of it.
if(DEFINED ENV{CI} AND NOT "$ENV{CI}" STREQUAL "" AND NOT "$ENV{CI}" STREQUAL "false")
  set(brimwell_warnings_as_errors_default ON)
else()
  set(brimwell_warnings_as_errors_default OFF)
endif()
option(BRIMWELL_WARNINGS_AS_ERRORS "Treat warnings in first-party code as errors" ${brimwell_warnings_as_errors_default})

# brimwell_target_defaults(<target>): the warning set for first-party code.
function(brimwell_target_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
  # In a unity build each source is included into a group file, and GCC takes
  # a type of a source's anonymous namespace, used by a class of that source,
  # for one leaking out of a header.
  if(CMAKE_UNITY_BUILD)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
  if(BRIMWELL_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(BRIMWELL_SANITIZE)
    brimwell_sanitizer_options(${target})
  endif()
endfunction()

# brimwell_sanitizer_options(<target>): a sanitized program carries its
# sanitizers' options itself, so they are the same whoever starts it (ctest
# listing or running its tests, a script, another program of ours).
function(brimwell_sanitizer_options target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(options_source ${CMAKE_SOURCE_DIR}/cmake/SanitizerOptions.cpp)
    get_target_property(sources ${target} SOURCES)
    if(NOT options_source IN_LIST sources)
      target_sources(${target} PRIVATE ${options_source})
      set_source_files_properties(${options_source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endif()
endfunction()

# brimwell_enable_sanitizers(<target>): AddressSanitizer and UndefinedBehaviorSanitizer
# for one target (its own sources must be compiled into it, not linked from an
# unsanitized library, to be checked).
# Such a program compiles at -O1, as the sanitized tree does: sanitized code
# takes several times as long to optimise fully, and its reports are as exact.
function(brimwell_enable_sanitizers target)
  target_compile_options(${target} PRIVATE -O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  brimwell_sanitizer_options(${target})
endfunction()

# BRIMWELL_SANITIZE=ON sanitizes the whole tree. BRIMWELL_SANITIZED_TREE tells
# code that starts our other programs that they are sanitized too: their
# shadow memory does not fit under an address-space limit.
if(BRIMWELL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(BRIMWELL_SANITIZED_TREE=1)
endif()
