# Makes a header-only library installed by a Debian package visible to the cross build: its own
# folder under /usr/include is linked into the build tree, and that folder alone goes on the
# include path (Debian's own configs add /usr/include itself, and with it glibc's headers).
function(admin_host_header_only_target target include_subdir)
  if(TARGET ${target})
    return()
  endif()
  set(farm ${CMAKE_BINARY_DIR}/host-header-only)
  file(MAKE_DIRECTORY ${farm})
  if(NOT EXISTS /usr/include/${include_subdir})
    message(FATAL_ERROR "/usr/include/${include_subdir} is missing: install the Debian package")
  endif()
  file(CREATE_LINK /usr/include/${include_subdir} ${farm}/${include_subdir} SYMBOLIC COPY_ON_ERROR)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${farm})
endfunction()
