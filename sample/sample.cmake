# Assembles the bundled sample presentation in the build tree: every asset drawn or composed by
# our own tools, the script copied beside them. The player runs it from ${DP_SAMPLE_DIR}.
set(DP_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample)
set(DP_SAMPLE_STAMP ${CMAKE_BINARY_DIR}/sample-assets.stamp)

add_custom_command(OUTPUT ${DP_SAMPLE_STAMP}
    COMMAND mksample ${DP_SAMPLE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${DP_SAMPLE_STAMP}
    DEPENDS mksample
    COMMENT "Drawing the sample's textures, model and music")
add_custom_command(OUTPUT ${DP_SAMPLE_DIR}/script.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/sample/script.txt ${DP_SAMPLE_DIR}/script.txt
    DEPENDS ${CMAKE_SOURCE_DIR}/sample/script.txt)

# The sample is also packed into an encrypted data.pak, which the player prefers to loose files.
# Its password is read at build time from the environment variable DP_SAMPLE_PASSWORD, else from
# the file DP_SAMPLE_PASSWORD_FILE (default: sample/password, the sample's published one), into
# build/sample-password (owner only), which the run command and the tests read. The cache holds
# the file's name, never the password.
if(DEFINED CACHE{DP_SAMPLE_PASSWORD})
    message(WARNING "DP_SAMPLE_PASSWORD is no longer a cache setting and has been removed from the"
                    " cache; give it in the environment or in DP_SAMPLE_PASSWORD_FILE")
    unset(DP_SAMPLE_PASSWORD CACHE)
endif()
set(DP_SAMPLE_PASSWORD_FILE ${CMAKE_SOURCE_DIR}/sample/password CACHE FILEPATH
    "File whose first line is the password of the sample's data.pak")
set(DP_SAMPLE_PASSWORD_OUT ${CMAKE_BINARY_DIR}/sample-password)
# Runs at every build, so a changed environment is seen; the file changes only with the password.
add_custom_target(sample_password
    COMMAND ${CMAKE_COMMAND} -DPASSWORD_FILE=${DP_SAMPLE_PASSWORD_FILE}
            -DOUT=${DP_SAMPLE_PASSWORD_OUT} -P ${CMAKE_SOURCE_DIR}/cmake/SamplePassword.cmake
    BYPRODUCTS ${DP_SAMPLE_PASSWORD_OUT}
    COMMENT "Reading the sample's password")
add_custom_command(OUTPUT ${DP_SAMPLE_DIR}/data.pak
    COMMAND ${CMAKE_COMMAND} -E rm -f ${DP_SAMPLE_DIR}/data.pak
    COMMAND demopak --password-file ${DP_SAMPLE_PASSWORD_OUT} create ${DP_SAMPLE_DIR}/data.pak
            ${DP_SAMPLE_DIR}
    DEPENDS demopak ${DP_SAMPLE_STAMP} ${DP_SAMPLE_DIR}/script.txt debug_assets sample_password
            ${DP_SAMPLE_PASSWORD_OUT}
    COMMENT "Packing the sample into an encrypted data.pak")
# A ten-minute presentation of 3,600 timeline lines made from the sample, for the jumps' tests
# and benchmarks (tools/mklongsample).
set(DP_LONG_SAMPLE_DIR ${CMAKE_BINARY_DIR}/long-sample)
add_custom_command(OUTPUT ${DP_LONG_SAMPLE_DIR}/script.txt
    COMMAND mklongsample ${DP_SAMPLE_DIR} ${DP_LONG_SAMPLE_DIR}
    DEPENDS mklongsample ${DP_SAMPLE_STAMP} ${DP_SAMPLE_DIR}/script.txt debug_assets
    COMMENT "Making the ten-minute sample")
add_custom_target(sample ALL DEPENDS ${DP_SAMPLE_STAMP} ${DP_SAMPLE_DIR}/script.txt debug_assets
                  ${DP_SAMPLE_DIR}/data.pak ${DP_LONG_SAMPLE_DIR}/script.txt)
