# trb_sources(<var> <dir>...): the .cc files of the given folders (relative to
# the current source folder). Folders are globbed so that areas can grow
# without touching a shared list; CONFIGURE_DEPENDS picks new files up on the
# next build.
function(trb_sources var)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cc)
    list(APPEND result ${found})
  endforeach()
  if(NOT result)
    # A folder whose first sources have not landed yet still yields a target.
    set(empty ${CMAKE_BINARY_DIR}/trb_empty.cc)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// no sources yet\n")
    endif()
    set(result ${empty})
  endif()
  set(${var} ${result} PARENT_SCOPE)
endfunction()
