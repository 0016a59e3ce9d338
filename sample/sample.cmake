# Assembles the bundled sample presentation in the build tree: every asset drawn or composed by
# our own tools, the script copied beside them. The player runs it from ${DP_SAMPLE_DIR}.
set(DP_SAMPLE_DIR ${CMAKE_BINARY_DIR}/sample)
set(DP_SAMPLE_STAMP ${DP_SAMPLE_DIR}/.assets)

add_custom_command(OUTPUT ${DP_SAMPLE_STAMP}
    COMMAND mksample ${DP_SAMPLE_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${DP_SAMPLE_STAMP}
    DEPENDS mksample
    COMMENT "Drawing the sample's textures, model and music")
add_custom_command(OUTPUT ${DP_SAMPLE_DIR}/script.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/sample/script.txt ${DP_SAMPLE_DIR}/script.txt
    DEPENDS ${CMAKE_SOURCE_DIR}/sample/script.txt)
add_custom_target(sample ALL DEPENDS ${DP_SAMPLE_STAMP} ${DP_SAMPLE_DIR}/script.txt debug_assets)
