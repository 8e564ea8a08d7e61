# vorn_test_properties(NAME LABELS...): the environment every test runs in:
# headless, with the sanitizers' options.
function(vorn_test_properties name)
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1"
        TIMEOUT 300
        LABELS "${ARGN}")
endfunction()

# vorn_add_test(NAME SOURCES files... LIBS targets... [LABELS labels...])
# Registers a Qt Test program with ctest; it runs headless.
function(vorn_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test vorn_options)
    add_test(NAME ${name} COMMAND ${name})
    vorn_test_properties(${name} ${ARG_LABELS})
endfunction()
