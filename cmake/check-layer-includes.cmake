# Run at every build (cmake -DLAYERS=<admin folder> -P check-layer-includes.cmake): a header of the
# library is found by its name alone, in the layers a library links, so that an include that
# points upward does not build. A path in an include ("../store/safe_save.h") would reach around
# that, so none is allowed.
file(GLOB_RECURSE layer_files ${LAYERS}/*.cpp ${LAYERS}/*.h)
foreach(layer_file IN LISTS layer_files)
  file(STRINGS ${layer_file} path_includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*[/\\]")
  if(path_includes)
    message(FATAL_ERROR "${layer_file} includes a header by a path: ${path_includes}; name the header "
                        "alone and link the layer that holds it (only layers below may be linked)")
  endif()
endforeach()
