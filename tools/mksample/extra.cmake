find_package(Freetype REQUIRED)
# Only the PNG encoder and the composer of the engine.
target_link_libraries(mksample PRIVATE dp_texture dp_starter Freetype::Freetype PNG::PNG JPEG::JPEG)
