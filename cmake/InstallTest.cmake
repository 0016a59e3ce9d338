# Installs the build into a scratch prefix and checks that every file an installation needs is
# there: the three programs (and that they run), their man pages, the script and model references.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
include(GNUInstallDirs)
foreach(file ${CMAKE_INSTALL_BINDIR}/demoplayer ${CMAKE_INSTALL_BINDIR}/demopak
        ${CMAKE_INSTALL_BINDIR}/demomodel ${CMAKE_INSTALL_MANDIR}/man1/demoplayer.1
        ${CMAKE_INSTALL_MANDIR}/man1/demopak.1 ${CMAKE_INSTALL_MANDIR}/man1/demomodel.1
        ${CMAKE_INSTALL_DATAROOTDIR}/doc/demoplayer/script.md
        ${CMAKE_INSTALL_DATAROOTDIR}/doc/demoplayer/model.md)
    if(NOT EXISTS ${PREFIX}/${file})
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()
foreach(program demoplayer demopak demomodel)
    execute_process(COMMAND ${PREFIX}/${CMAKE_INSTALL_BINDIR}/${program} --help
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "the installed ${program} does not run: ${status}")
    endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
