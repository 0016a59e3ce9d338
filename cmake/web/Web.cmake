# The browser build (emcmake cmake ... from setup.sh web): the layers a viewer's run needs, on
# the libraries cmake/web/build-sysroot.sh built into DP_WEB_SYSROOT, linked into
# demoplayer.html / .js / .wasm beside the bundled sample's data.pak.
#
# The editor panel, the capture pipeline, the file watcher, the GL driver preload and X11 have
# no place in a page: their layers and sources are not built. Threads are not used (no shared
# memory, so the page needs no cross-origin isolation): see core/Threads.h.
set(DP_WEB_SYSROOT ${CMAKE_BINARY_DIR}/sysroot CACHE PATH
    "Folder of the libraries built with emscripten (cmake/web/build-sysroot.sh)")
set(DP_NATIVE_BUILD_DIR ${CMAKE_SOURCE_DIR}/build CACHE PATH
    "Native build folder whose sample/data.pak and sample-password the page is given")
set(DP_WEB_LAYERS core platform data audio texture scene script effects app web)
# Native-only sources of the layers built here besides the SDL twins (*Sdl.cpp): SDL's clock,
# inotify, dlinfo, X11, the editor's session and the reloader (edit mode).
set(DP_WEB_EXCLUDED
    platform/FileWatcher.cpp platform/GLDriverPreload.cpp platform/TickSource.cpp
    platform/X11WindowName.cpp app/EditorSession.cpp app/Reload.cpp)

foreach(lib z png16 jpeg openmpt vorbisfile vorbis ogg sndfile)
    if(NOT EXISTS ${DP_WEB_SYSROOT}/lib/lib${lib}.a)
        message(FATAL_ERROR "${DP_WEB_SYSROOT}/lib/lib${lib}.a is missing: run ./setup.sh web "
                            "(it builds the libraries with cmake/web/build-sysroot.sh)")
    endif()
endforeach()
add_library(dp_web_libraries INTERFACE)
target_include_directories(dp_web_libraries SYSTEM INTERFACE ${DP_WEB_SYSROOT}/include
                           ${DP_WEB_SYSROOT}/include/libopenmpt)
foreach(lib openmpt sndfile vorbisfile vorbis ogg png16 jpeg z)
    target_link_libraries(dp_web_libraries INTERFACE ${DP_WEB_SYSROOT}/lib/lib${lib}.a)
endforeach()

# emscripten's link runs acorn, which Debian's Node finds only on this path.
set_property(GLOBAL PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs")

# Exceptions are caught as natively (the libraries are built with them too).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

file(STRINGS ${CMAKE_SOURCE_DIR}/src/layers.txt dp_layer_lines REGEX "^[a-z]+ +\\|")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/layers.txt)
foreach(line ${dp_layer_lines})
    string(REGEX MATCH "^([a-z]+) +\\| *([^|]*)\\|" _ "${line}")
    set(name ${CMAKE_MATCH_1})
    if(NOT name IN_LIST DP_WEB_LAYERS)
        continue()
    endif()
    string(STRIP "${CMAKE_MATCH_2}" uses)
    set(deps dp_web_libraries)
    if(NOT uses STREQUAL "-")
        string(REPLACE " " ";" uses "${uses}")
        foreach(dep ${uses})
            if(dep IN_LIST DP_WEB_LAYERS)
                list(APPEND deps dp_${dep})
            endif()
        endforeach()
    endif()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
    list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
    list(FILTER sources EXCLUDE REGEX ".*Sdl\\.cpp$")
    foreach(excluded ${DP_WEB_EXCLUDED})
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/src/${excluded})
    endforeach()
    add_library(dp_${name} STATIC ${sources})
    target_include_directories(dp_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(dp_${name} PUBLIC ${deps})
endforeach()

# The overlay's own font and pictures, from the native build's drawing of them
# (tools/mkdebugassets/extra.cmake does the same there).
set(dp_debug_names debug/debfont.bin debug/dbTopHdr.png debug/btnShowAll.png
    debug/btnShowAllPress.png)
set(dp_debug_files "")
foreach(name ${dp_debug_names})
    list(APPEND dp_debug_files ${DP_NATIVE_BUILD_DIR}/sample/${name})
endforeach()
string(REPLACE ";" "\\;" dp_debug_names_arg "${dp_debug_names}")
string(REPLACE ";" "\\;" dp_debug_files_arg "${dp_debug_files}")
set(dp_debug_source ${CMAKE_BINARY_DIR}/generated/BuiltinDebugAssets.cpp)
add_custom_command(OUTPUT ${dp_debug_source}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${dp_debug_source} "-DNAMES=${dp_debug_names_arg}"
            "-DFILES=${dp_debug_files_arg}" -P ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    DEPENDS ${dp_debug_files} ${CMAKE_SOURCE_DIR}/cmake/EmbedFiles.cmake
    COMMENT "Building the overlay's font and pictures into the engine")
target_sources(dp_effects PRIVATE ${dp_debug_source})

# The bundled sample's password, read at build time from the native build's private file into
# a source of the entry (the cache holds only the file's name; the page never puts it in a URL).
set(dp_password_source ${CMAKE_BINARY_DIR}/generated/SamplePassword.cpp)
add_custom_command(OUTPUT ${dp_password_source}
    COMMAND ${CMAKE_COMMAND} -DIN=${DP_NATIVE_BUILD_DIR}/sample-password
            -DOUT=${dp_password_source} -P ${CMAKE_SOURCE_DIR}/cmake/web/EmbedPassword.cmake
    DEPENDS ${DP_NATIVE_BUILD_DIR}/sample-password ${CMAKE_SOURCE_DIR}/cmake/web/EmbedPassword.cmake
    COMMENT "Giving the page the sample's password")
target_sources(dp_web PRIVATE ${dp_password_source})

set(CMAKE_EXECUTABLE_SUFFIX ".html")
add_executable(demoplayer ${CMAKE_SOURCE_DIR}/src/web/main.cpp)
target_link_libraries(demoplayer PRIVATE dp_web)
# The page's JavaScript: web/library-*.js are emscripten JS libraries, web/pre-*.js run before
# the program.
file(GLOB dp_web_js CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*.js)
set(dp_web_link
    # OpenGL 1.1 on WebGL (2 where the browser has it, for glBlitFramebuffer).
    -sLEGACY_GL_EMULATION=1 -sMAX_WEBGL_VERSION=2
    # The page writes a data.pak or loose files into the in-memory file system.
    -sFORCE_FILESYSTEM=1 -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB
    "-sEXPORTED_RUNTIME_METHODS=['ccall','cwrap','FS','UTF8ToString','HEAPU8']"
    # The minifier of HTML breaks the page at -O2.
    -sMINIFY_HTML=0
    --shell-file ${CMAKE_SOURCE_DIR}/web/demoplayer.html)
foreach(js ${dp_web_js})
    get_filename_component(js_name ${js} NAME)
    if(js_name MATCHES "^library-")
        list(APPEND dp_web_link --js-library ${js})
    elseif(js_name MATCHES "^pre-")
        list(APPEND dp_web_link --pre-js ${js})
    endif()
endforeach()
target_link_options(demoplayer PRIVATE ${dp_web_link})
set_property(TARGET demoplayer APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/demoplayer.html
                                                             ${dp_web_js})

# The sample's data.pak beside the page, as the native build packed it (our own demopak).
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/data.pak
    COMMAND ${CMAKE_COMMAND} -E copy ${DP_NATIVE_BUILD_DIR}/sample/data.pak
            ${CMAKE_BINARY_DIR}/data.pak
    DEPENDS ${DP_NATIVE_BUILD_DIR}/sample/data.pak
    COMMENT "Copying the sample's data.pak")
add_custom_target(web_sample ALL DEPENDS ${CMAKE_BINARY_DIR}/data.pak)
