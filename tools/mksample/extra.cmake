find_package(Freetype REQUIRED)
# Only the PNG encoder of the engine.
target_link_libraries(mksample PRIVATE dp_texture Freetype::Freetype PNG::PNG JPEG::JPEG)
