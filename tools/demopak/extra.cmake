# The command line, end to end on the fixture archives (skipped without them).
if(DP_TESTS AND EXISTS ${DP_FIXTURES_DIR}/rar/MANIFEST.tsv)
    add_test(NAME demopak_commands
             COMMAND sh ${CMAKE_SOURCE_DIR}/tools/demopak/demopak_test.sh $<TARGET_FILE:demopak>
                     ${DP_FIXTURES_DIR}/rar)
endif()
if(DP_TESTS)
    # Failed writes and symbolic links; editor backups left out of create; member names escaped
    # on output and relative on input (-C DIR); a signal during create or add, whose message and
    # status tell the truth (needs strace). None needs the fixtures.
    foreach(check safety:demopak_safety_test.sh create_skips:demopak_create_test.sh
                  names:demopak_names_test.sh signals:demopak_signal_test.sh)
        string(REPLACE ":" ";" parts ${check})
        list(GET parts 0 name)
        list(GET parts 1 script)
        add_test(NAME demopak_${name}
                 COMMAND bash ${CMAKE_SOURCE_DIR}/tools/demopak/${script} $<TARGET_FILE:demopak>)
    endforeach()
endif()
