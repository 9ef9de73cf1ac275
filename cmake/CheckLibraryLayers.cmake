# cmake -DSOURCE_DIR=<DLL folder> -DLAYERS=<library_layers.cmake> -P CheckLibraryLayers.cmake
#
# Fails when a file of a library layer includes a header of a layer it does
# not build on (directly or through the layers it uses), such as core
# including an area: the declared layering is then only on paper.
cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

# The layers `layer` builds on, through every layer it uses.
function(reachable layer out)
  set(seen)
  set(todo ${uses_${layer}})
  while(todo)
    list(POP_FRONT todo next)
    if(NOT next IN_LIST seen)
      list(APPEND seen ${next})
      list(APPEND todo ${uses_${next}})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

set(faults)
foreach(layer ${layers})
  reachable(${layer} allowed)
  list(APPEND allowed ${layer})
  file(GLOB files ${SOURCE_DIR}/${layer}/*.cc ${SOURCE_DIR}/${layer}/*.h)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[A-Za-z]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([A-Za-z]+)/.*" "\\1" folder "${line}")
      if(folder IN_LIST layers AND NOT folder IN_LIST allowed)
        file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
        list(APPEND faults "${name}: ${line} (${layer} builds on: ${uses_${layer}})")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "includes across the library's layers:\n  ${text}")
endif()
list(LENGTH layers count)
message(STATUS "${count} layers, every include within what its layer builds on")
