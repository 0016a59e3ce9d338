find_package(Freetype REQUIRED)
# Only the PNG encoder of the engine: the engine embeds what this draws.
target_link_libraries(mkdebugassets PRIVATE dp_texture Freetype::Freetype PNG::PNG)
set(DP_DEBUG_ASSETS
    ${CMAKE_BINARY_DIR}/sample/debug/debfont.bin
    ${CMAKE_BINARY_DIR}/sample/debug/dbTopHdr.png
    ${CMAKE_BINARY_DIR}/sample/debug/btnShowAll.png
    ${CMAKE_BINARY_DIR}/sample/debug/btnShowAllPress.png)
add_custom_command(OUTPUT ${DP_DEBUG_ASSETS}
    COMMAND mkdebugassets ${CMAKE_BINARY_DIR}/sample
    DEPENDS mkdebugassets
    COMMENT "Drawing the debug overlay's font and pictures")
add_custom_target(debug_assets ALL DEPENDS ${DP_DEBUG_ASSETS})

# The same bytes built into the engine, for the overlay's fallback in edit mode.
set(DP_BUILTIN_DEBUG_SOURCE ${CMAKE_BINARY_DIR}/generated/BuiltinDebugAssets.cpp)
add_custom_command(OUTPUT ${DP_BUILTIN_DEBUG_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${DP_BUILTIN_DEBUG_SOURCE}
            "-DNAMES=debug/debfont.bin\;debug/dbTopHdr.png\;debug/btnShowAll.png\;debug/btnShowAllPress.png"
            "-DFILES=${CMAKE_BINARY_DIR}/sample/debug/debfont.bin\;${CMAKE_BINARY_DIR}/sample/debug/dbTopHdr.png\;${CMAKE_BINARY_DIR}/sample/debug/btnShowAll.png\;${CMAKE_BINARY_DIR}/sample/debug/btnShowAllPress.png"
            -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${DP_DEBUG_ASSETS} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Building the overlay's font and pictures into the engine")
target_sources(dp_effects PRIVATE ${DP_BUILTIN_DEBUG_SOURCE})
