# Run by CPack after it has staged the install rules and before it makes the
# package: adds what a Debian binary package holds beyond them. The program
# loses its symbols, debugging sections and compiler notes; the manual page
# and the changelog are compressed as Debian wants them (gzip -9n: no name
# or time inside, so the same sources give the same bytes); the copyright
# file stands beside the help document. Any failure stops cpack.
set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/tevra")
set(man "${usr}/share/man/man1/tvw.1")

function(gzip_into source target)
  execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${target}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${source} failed: ${rc}")
  endif()
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

if(NOT EXISTS "${usr}/bin/tvw" OR NOT EXISTS "${man}" OR NOT IS_DIRECTORY "${doc}")
  message(FATAL_ERROR "the staged tree lacks bin/tvw, ${man} or ${doc}")
endif()
if(NOT CPACK_TEVRA_STRIP)
  set(CPACK_TEVRA_STRIP strip)
endif()
execute_process(COMMAND "${CPACK_TEVRA_STRIP}" --remove-section=.comment
                        --remove-section=.note --strip-unneeded "${usr}/bin/tvw"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "strip ${usr}/bin/tvw failed: ${rc}")
endif()
gzip_into("${man}" "${man}.gz")
file(REMOVE "${man}")
gzip_into("${CPACK_TEVRA_CHANGELOG}" "${doc}/changelog.gz")
file(COPY "${CPACK_TEVRA_PACKAGING_DIR}/copyright" DESTINATION "${doc}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
