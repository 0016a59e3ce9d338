# The command line, end to end on the fixture archives (skipped without them).
if(DP_TESTS AND EXISTS ${DP_FIXTURES_DIR}/rar/MANIFEST.tsv)
    add_test(NAME demopak_commands
             COMMAND sh ${CMAKE_SOURCE_DIR}/tools/demopak/demopak_test.sh $<TARGET_FILE:demopak>
                     ${DP_FIXTURES_DIR}/rar)
endif()
# Failed writes and symbolic links (no fixtures needed).
if(DP_TESTS)
    add_test(NAME demopak_safety
             COMMAND bash ${CMAKE_SOURCE_DIR}/tools/demopak/demopak_safety_test.sh
                     $<TARGET_FILE:demopak>)
endif()
if(DP_TESTS)
    add_test(NAME demopak_create_skips
             COMMAND sh ${CMAKE_SOURCE_DIR}/tools/demopak/demopak_create_test.sh
                     $<TARGET_FILE:demopak>)
endif()
# Member names: escaped on output, relative on input (-C DIR).
if(DP_TESTS)
    add_test(NAME demopak_names
             COMMAND bash ${CMAKE_SOURCE_DIR}/tools/demopak/demopak_names_test.sh
                     $<TARGET_FILE:demopak>)
endif()
# A signal during create or add: the message and the status tell the truth (needs strace).
if(DP_TESTS)
    add_test(NAME demopak_signals
             COMMAND bash ${CMAKE_SOURCE_DIR}/tools/demopak/demopak_signal_test.sh
                     $<TARGET_FILE:demopak>)
endif()
