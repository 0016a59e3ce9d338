# The checked-in manual is rewritten from its template on request (a fresh clone reads and
# installs it as it is; test_cli fails when it is stale).
add_custom_target(manpage
    COMMAND mkmanpage ${CMAKE_SOURCE_DIR}/docs/man/demoplayer.1.in
            ${CMAKE_SOURCE_DIR}/docs/man/demoplayer.1
    DEPENDS mkmanpage
    COMMENT "Making docs/man/demoplayer.1 from its template and the option table")
