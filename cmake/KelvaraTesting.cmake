# Test registration shared by every area.

# A GoogleTest binary for Qt-free code; linked against GTest::gtest_main.
function(kelvara_add_unit_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS unit
    ENVIRONMENT "KELVARA_SOURCE_DIR=${PROJECT_SOURCE_DIR};KELVARA_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()

# A QtTest binary that may start the real browser engine. The engine refuses
# to run its sandbox as root and has no GPU under Xvfb.
function(kelvara_add_gui_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS gui
    TIMEOUT ${ARG_TIMEOUT}
    RUN_SERIAL TRUE
    ENVIRONMENT "QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu --no-first-run --disable-background-networking --disable-component-update --disable-sync;KELVARA_SOURCE_DIR=${PROJECT_SOURCE_DIR};KELVARA_BINARY_DIR=${PROJECT_BINARY_DIR};KELVARA_STANDIN=${PROJECT_SOURCE_DIR}/tests/standin/standin.py")
endfunction()
