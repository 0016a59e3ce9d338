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
# Its password is a setting of the build, kept in a file that only the run command reads.
set(DP_SAMPLE_PASSWORD "sample-pak-2026" CACHE STRING "Password of the sample's data.pak")
set(DP_SAMPLE_PASSWORD_FILE ${CMAKE_BINARY_DIR}/sample-password)
file(WRITE ${DP_SAMPLE_PASSWORD_FILE} "${DP_SAMPLE_PASSWORD}\n")
file(CHMOD ${DP_SAMPLE_PASSWORD_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)
add_custom_command(OUTPUT ${DP_SAMPLE_DIR}/data.pak
    COMMAND ${CMAKE_COMMAND} -E rm -f ${DP_SAMPLE_DIR}/data.pak
    COMMAND demopak --password-file ${DP_SAMPLE_PASSWORD_FILE} create ${DP_SAMPLE_DIR}/data.pak
            ${DP_SAMPLE_DIR}
    DEPENDS demopak ${DP_SAMPLE_STAMP} ${DP_SAMPLE_DIR}/script.txt debug_assets
            ${DP_SAMPLE_PASSWORD_FILE}
    COMMENT "Packing the sample into an encrypted data.pak")
add_custom_target(sample ALL DEPENDS ${DP_SAMPLE_STAMP} ${DP_SAMPLE_DIR}/script.txt debug_assets
                  ${DP_SAMPLE_DIR}/data.pak)
