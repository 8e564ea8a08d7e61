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
