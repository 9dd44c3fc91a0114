# Build helpers shared by every folder.

set(ARVO_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(ARVO_WERROR)
  list(APPEND ARVO_WARNINGS -Werror)
endif()

# arvo_library(<name> [WIDGETS] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library whose headers are included by folder, e.g. #include "platform/clock/clock.h".
# WIDGETS: a library of windows, built on Qt Widgets.
function(arvo_library name)
  cmake_parse_arguments(A "WIDGETS" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${ARVO_WARNINGS})
  if(A_WIDGETS)
    list(APPEND A_PUBLIC_LIBS Qt6::Widgets)
  endif()
  target_link_libraries(${name} PUBLIC Qt6::Core ${A_PUBLIC_LIBS} PRIVATE ${A_PRIVATE_LIBS})
endfunction()

# Test labels, so a developer can run a part of the suite (`ctest -L unit`, `ctest -LE slow`):
#   unit     a test program that exercises its own folder's code in-process (the default)
#   program  it starts one of the system's programs (harvestor, agetrim, reencode, postrunner ...)
#   slow     it records or waits for long enough to be left out of a quick run
# CI runs every label.
function(arvo_discover_tests name)
  set(labels ${ARGN})
  if(NOT labels)
    set(labels unit)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 600 LABELS "${labels}")
endfunction()

# arvo_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A GoogleTest program run through CTest. Its main() (testsupport) gives every test program
# its own registry store, home, runtime and temporary folders, and Qt's offscreen platform.
function(arvo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ARVO_WARNINGS})
  target_link_libraries(${name} PRIVATE arvo_testmain ${T_LIBS})
  arvo_discover_tests(${name} ${T_LABELS})
endfunction()

# arvo_widgets_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
# A window test: as arvo_test, with a QApplication main (offscreen) and the screenshot helper.
function(arvo_widgets_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ARVO_WARNINGS})
  target_link_libraries(${name} PRIVATE arvo_widgetstestmain ${T_LIBS})
  arvo_discover_tests(${name} ${T_LABELS})
endfunction()

# arvo_program(<name> SOURCES ... [LIBS ...])
function(arvo_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_compile_options(${name} PRIVATE ${ARVO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
endfunction()
