find_package(Freetype REQUIRED)
target_link_libraries(mksample PRIVATE Freetype::Freetype PNG::PNG JPEG::JPEG)
