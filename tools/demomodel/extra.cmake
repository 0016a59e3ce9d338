# The commands end to end: import of a hand-written export, info, export and a byte-exact
# re-import, refusals and the usage.
if(DP_TESTS)
    add_test(NAME demomodel_commands
             COMMAND bash ${CMAKE_SOURCE_DIR}/tools/demomodel/demomodel_test.sh
                     $<TARGET_FILE:demomodel>)
endif()
