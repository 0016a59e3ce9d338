# Run at build time (cmake -P): writes the sample archive's password to OUT, readable by its
# owner only, from the environment variable DP_SAMPLE_PASSWORD when it is set, else from the
# first line of PASSWORD_FILE. The password never passes through the CMake cache, and OUT is
# rewritten only when the password changes, so the sample is repacked only then.
if(DEFINED ENV{DP_SAMPLE_PASSWORD})
    set(password "$ENV{DP_SAMPLE_PASSWORD}")
else()
    if(NOT EXISTS "${PASSWORD_FILE}")
        message(FATAL_ERROR "no sample password: set DP_SAMPLE_PASSWORD or DP_SAMPLE_PASSWORD_FILE"
                            " (${PASSWORD_FILE} does not exist)")
    endif()
    file(STRINGS "${PASSWORD_FILE}" lines LIMIT_COUNT 1)
    list(GET lines 0 password)
endif()
if(password STREQUAL "")
    message(FATAL_ERROR "the sample password is empty")
endif()
set(current "")
if(EXISTS "${OUT}")
    file(READ "${OUT}" current)
endif()
if(NOT current STREQUAL "${password}\n")
    # Made private before the password goes in.
    file(TOUCH "${OUT}")
    file(CHMOD "${OUT}" PERMISSIONS OWNER_READ OWNER_WRITE)
    file(WRITE "${OUT}" "${password}\n")
endif()
