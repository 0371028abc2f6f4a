# Shared build settings and helpers for Quire's libraries, tests and tools.

set(QUIRE_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
# scripts/test builds with QUIRE_WERROR=ON, so that a new warning fails the
# test run instead of scrolling past; ordinary builds only warn, since a newer
# compiler may warn where this one does not.
option(QUIRE_WERROR "Treat compiler warnings as errors" OFF)
if(QUIRE_WERROR)
  list(APPEND QUIRE_WARNINGS -Werror)
endif()

if(QUIRE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Directory of the committed test fixtures, as a compile definition for tests.
set(QUIRE_TEST_DATA_DIR "${PROJECT_SOURCE_DIR}/tests/data")

# quire_core_library(NAME SOURCES... [DEPENDS libs...])
# A static library of the core: no Qt, tested without a display.
function(quire_core_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${QUIRE_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()

# quire_test(NAME SOURCES... DEPENDS libs... [LABELS labels...])
# A GoogleTest program registered with CTest, one CTest entry per test case.
function(quire_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUIRE_WARNINGS} -Wno-conversion)
  target_compile_definitions(${name} PRIVATE QUIRE_TEST_DATA_DIR="${QUIRE_TEST_DATA_DIR}"
                                             QUIRE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  # State and data folders of the build's own, so that no test (nor a program
  # it starts) touches the user's remembered books or library.
  gtest_discover_tests(${name} PROPERTIES LABELS "${ARG_LABELS}" DISCOVERY_TIMEOUT 60
    ENVIRONMENT "XDG_STATE_HOME=${PROJECT_BINARY_DIR}/xdg-state;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/xdg-data")
endfunction()

# quire_fuzzer(NAME SOURCES... DEPENDS libs...): a libFuzzer target, built
# only with QUIRE_FUZZ=ON and clang.
function(quire_fuzzer name)
  if(NOT QUIRE_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS})
endfunction()

if(QUIRE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# quire_gui_test(NAME SOURCES... DEPENDS libs...)
# A Qt Test program on the real web engine, registered with CTest (label
# gui). It runs without a display: Qt's offscreen platform, no GPU, and no
# Chromium sandbox (tests run as root in CI).
function(quire_gui_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${QUIRE_WARNINGS} -Wno-conversion)
  target_compile_definitions(${name} PRIVATE QUIRE_TEST_DATA_DIR="${QUIRE_TEST_DATA_DIR}"
                                             QUIRE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPENDS} Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  # The engine wants a private runtime folder; tests get one in the build,
  # and state and data folders there too, so no test touches the user's
  # memory of books or library.
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/xdg-runtime)
  file(CHMOD ${PROJECT_BINARY_DIR}/xdg-runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set_tests_properties(${name} PROPERTIES
    LABELS gui
    TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;XDG_RUNTIME_DIR=${PROJECT_BINARY_DIR}/xdg-runtime;XDG_STATE_HOME=${PROJECT_BINARY_DIR}/xdg-state;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/xdg-data")
endfunction()
