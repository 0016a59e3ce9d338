# Run at build time (cmake -P): writes OUT, a source that gives the browser entry the bundled
# sample's password, from the first line of IN (the native build's sample-password). The bytes
# go in as numbers, so no character needs quoting; OUT is rewritten only when they change.
if(NOT EXISTS "${IN}")
    message(FATAL_ERROR "${IN} is missing: build the native sample first (./setup.sh build)")
endif()
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" length)
set(bytes "")
set(i 0)
while(i LESS length)
    string(SUBSTRING "${hex}" ${i} 2 byte)
    if(byte STREQUAL "0a" OR byte STREQUAL "0d")
        break()
    endif()
    string(APPEND bytes "0x${byte}, ")
    math(EXPR i "${i} + 2")
endwhile()
set(text "// Made by cmake/web/EmbedPassword.cmake from the native build's sample-password.
namespace dp {
extern const unsigned char kBundledSamplePassword[];
const unsigned char kBundledSamplePassword[] = {${bytes}0};
} // namespace dp
")
set(current "")
if(EXISTS "${OUT}")
    file(READ "${OUT}" current)
endif()
if(NOT current STREQUAL text)
    file(WRITE "${OUT}" "${text}")
endif()
