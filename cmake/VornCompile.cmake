# Warnings and sanitizer flags shared by every target of the project.
add_library(vorn_options INTERFACE)
target_compile_options(vorn_options INTERFACE -Wall -Wextra -Wpedantic)
target_compile_definitions(vorn_options INTERFACE QT_NO_KEYWORDS)

if(VORN_SANITIZER STREQUAL "address")
    target_compile_options(vorn_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(vorn_options INTERFACE -fsanitize=address,undefined)
elseif(VORN_SANITIZER STREQUAL "thread")
    target_compile_options(vorn_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(vorn_options INTERFACE -fsanitize=thread)
elseif(NOT VORN_SANITIZER STREQUAL "")
    message(FATAL_ERROR "VORN_SANITIZER must be empty, address or thread")
endif()

if(VORN_BUILD_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR NOT VORN_SANITIZER STREQUAL "")
        message(FATAL_ERROR "VORN_BUILD_FUZZ needs clang and no other sanitizer: cmake --preset fuzz")
    endif()
    # Every library is instrumented, so that the fuzzer sees the coverage of the code it drives.
    target_compile_options(vorn_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(vorn_options INTERFACE -fsanitize=address,undefined)
endif()
