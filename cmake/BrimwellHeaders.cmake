# brimwell_public_headers(<target> <spelling> <folder>): the target's own
# headers, and only those, are what its users include, spelled
# "<spelling>/<path below folder>" ("services/library/AppSettings.h").
#
# Many targets share one source tree (src/), whose root on an include path
# would let any file include any other, in any spelling, whatever it links.
# Instead each target gets an include folder of its own in the build tree that
# holds a link to each of its headers under the spelling its users write, so
# an include of a header from a target that is not linked does not compile.
# The links are made once the whole tree is read, so headers that other
# folders add to the target (the view rooms) are linked too.
function(brimwell_public_headers target spelling folder)
  set(include_root ${CMAKE_BINARY_DIR}/include/${target})
  target_include_directories(${target} PUBLIC ${include_root})
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL brimwell_link_public_headers [[${target}]] [[${spelling}]] [[${folder}]])")
endfunction()

function(brimwell_link_public_headers target spelling folder)
  set(include_root ${CMAKE_BINARY_DIR}/include/${target})
  # Made anew each time, so a header that was removed or moved cannot be
  # included through a link left from before.
  file(REMOVE_RECURSE ${include_root})
  file(MAKE_DIRECTORY ${include_root})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.h$")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE header)
    cmake_path(IS_PREFIX folder ${header} NORMALIZE inside)
    if(NOT inside)
      message(FATAL_ERROR "${target}: ${header} is outside ${folder}, the folder its headers are included from")
    endif()
    file(RELATIVE_PATH relative ${folder} ${header})
    set(link ${include_root}/${spelling}/${relative})
    get_filename_component(link_folder ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_folder})
    file(CREATE_LINK ${header} ${link} SYMBOLIC)
  endforeach()
endfunction()
