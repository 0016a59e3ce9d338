# The AddressSanitizer + UndefinedBehaviorSanitizer build (-DDP_SANITIZE=ON).
#
# Every program of this build gets the dlclose of KeepModulesLoaded.c, exported so that the
# OpenGL libraries' own dlclose calls reach it. The test command runs the programs with
# LSAN_OPTIONS=suppressions=cmake/lsan.supp, which holds the one suppression left: SDL's D-Bus
# connection under X11, which the D-Bus library keeps for the life of the process.
add_library(dp_keep_modules OBJECT ${CMAKE_SOURCE_DIR}/cmake/KeepModulesLoaded.c)

set(dp_sanitized_dirs ${CMAKE_SOURCE_DIR})
if(DP_TESTS)
    list(APPEND dp_sanitized_dirs ${CMAKE_SOURCE_DIR}/tests)
endif()
foreach(dir ${dp_sanitized_dirs})
    get_property(dp_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${dp_targets})
        get_target_property(dp_type ${target} TYPE)
        if(dp_type STREQUAL "EXECUTABLE")
            target_link_libraries(${target} PRIVATE dp_keep_modules)
            target_link_options(${target} PRIVATE "LINKER:--export-dynamic-symbol=dlclose")
        endif()
    endforeach()
endforeach()
