find_package(Freetype REQUIRED)
target_link_libraries(mkdebugassets PRIVATE Freetype::Freetype PNG::PNG)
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
