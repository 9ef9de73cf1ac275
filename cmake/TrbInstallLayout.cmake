# The install layout (GNUInstallDirs) and the run paths that let installed
# programs and libraries find each other wherever the tree is installed or
# moved: every run path is relative to the file's own folder ($ORIGIN).
include(GNUInstallDirs)

# Folder of the service program, under the library-private libexec folder.
set(TRB_INSTALL_SERVICEDIR ${CMAKE_INSTALL_LIBEXECDIR}/trb)
set(TRB_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qeltrbs)

# trb_relative_path(<var> <from folder> <to path>): the path of <to> as seen
# from <from>, both relative to the install prefix (or absolute).
function(trb_relative_path var from to)
  foreach(p from to)
    if(NOT IS_ABSOLUTE "${${p}}")
      set(${p} "${CMAKE_INSTALL_PREFIX}/${${p}}")
    endif()
  endforeach()
  file(RELATIVE_PATH rel "${from}" "${to}")
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel ".")
  endif()
  set(${var} "${rel}" PARENT_SCOPE)
endfunction()

# The service program as the platform looks for it: relative to the folder
# of the installed platform library.
trb_relative_path(TRB_SERVICE_FROM_LIBDIR ${CMAKE_INSTALL_LIBDIR} ${TRB_INSTALL_SERVICEDIR}/trbsimd)

# trb_install_rpath(<target> <install folder>): the target, installed in
# <install folder>, finds the libraries in the library folder.
function(trb_install_rpath target folder)
  trb_relative_path(rel ${folder} ${CMAKE_INSTALL_LIBDIR})
  if(rel STREQUAL ".")
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  else()
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${rel}")
  endif()
endfunction()

# RUNPATH rather than RPATH: LD_LIBRARY_PATH still wins, as users expect.
add_link_options(LINKER:--enable-new-dtags)
