# Installs a manual page that names where the documentation is: @DOCDIR@ in it is filled in when
# installing, because "cmake --install --prefix DIR" may choose another prefix than the one the
# build was configured with. @PROJECT_VERSION@ is filled in too.
function(install_manual_page page_in page)
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${page}")
  install(CODE "
    set(PROJECT_VERSION \"${PROJECT_VERSION}\")
    set(DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")
    if(NOT IS_ABSOLUTE \"\${DOCDIR}\")
      set(DOCDIR \"\${CMAKE_INSTALL_PREFIX}/\${DOCDIR}\")
    endif()
    configure_file(\"${page_in}\" \"${out}\" @ONLY)")
  install(FILES "${out}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
