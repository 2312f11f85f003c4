# tavrel_qt_tests(<name> SOURCES <files>... DEPS <targets>...)
#
# A GoogleTest executable for Qt views: its main creates the QApplication
# (on the offscreen platform unless QT_QPA_PLATFORM says otherwise) before
# the tests run, and tests/support/QtTestSupport.h answers modal windows.
# Registered with CTest like every <folder>_tests.
include_guard(GLOBAL)
function(tavrel_qt_tests name)
  cmake_parse_arguments(TQ "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${TQ_SOURCES}
                 ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp
                 ${PROJECT_SOURCE_DIR}/tests/support/QtTestSupport.cpp)
  target_link_libraries(${name} PRIVATE ${TQ_DEPS} tavrel_testsupport Qt6::Widgets Qt6::Test
                        GTest::gtest GTest::gmock)
  # Qt's own libraries keep a few allocations for the life of the process
  # (fonts, the platform plugin); they are not the station's leaks.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 300
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan-qt.supp")
endfunction()
