# Build helpers shared by every folder.

set(ARVO_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(ARVO_WERROR)
  list(APPEND ARVO_WARNINGS -Werror)
endif()

# Headers are included by their path from the source root, e.g. #include "platform/clock/clock.h",
# but no target sees the source root itself: each target's headers are staged at configure time as
# links under <build>/include/<target>/<path from the source root>, and that folder is the target's
# include directory. A library publishes its folder (PUBLIC), so a header compiles only where the
# library that holds it is linked; a test or a program sees its own folder's headers privately.
# A library's headers: those in its SOURCES and the header beside each of its source files.
# A program's or test's: those, and every header in the folders of its source files.
set(ARVO_HEADER_STAGE ${CMAKE_BINARY_DIR}/include)

function(arvo_stage_headers target scope)
  set(stage ${ARVO_HEADER_STAGE}/${target})
  file(REMOVE_RECURSE ${stage})
  file(MAKE_DIRECTORY ${stage})
  get_target_property(base ${target} SOURCE_DIR)
  set(staged)
  foreach(header ${ARGN})
    cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${base} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE inside)
    if(NOT inside OR path IN_LIST staged)
      continue()
    endif()
    list(APPEND staged ${path})
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    cmake_path(GET relative PARENT_PATH folder)
    file(MAKE_DIRECTORY ${stage}/${folder})
    file(CREATE_LINK ${path} ${stage}/${relative} SYMBOLIC)
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ARVO_STAGED_HEADERS ${staged})
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${stage}>)
endfunction()

# The headers a target's SOURCES name, with the header beside each source file; FOLDERS: and every
# header in the folders of its source files.
function(arvo_headers_of target out)
  cmake_parse_arguments(H "FOLDERS" "" "" ${ARGN})
  get_target_property(base ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  set(headers)
  set(folders)
  foreach(source ${sources})
    if(source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${base} NORMALIZE OUTPUT_VARIABLE path)
    if(path MATCHES "\\.h$")
      list(APPEND headers ${path})
      continue()
    endif()
    cmake_path(REPLACE_EXTENSION path LAST_ONLY .h OUTPUT_VARIABLE beside)
    if(EXISTS ${beside})
      list(APPEND headers ${beside})
    endif()
    cmake_path(GET path PARENT_PATH folder)
    list(APPEND folders ${folder})
  endforeach()
  if(H_FOLDERS AND folders)
    list(REMOVE_DUPLICATES folders)
    list(TRANSFORM folders APPEND /*.h)
    file(GLOB in_folders CONFIGURE_DEPENDS ${folders})
    list(APPEND headers ${in_folders})
  endif()
  list(REMOVE_DUPLICATES headers)
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# arvo_publish_headers(<target>): a library made with add_library publishes its headers.
function(arvo_publish_headers target)
  arvo_headers_of(${target} headers)
  arvo_stage_headers(${target} PUBLIC ${headers})
endfunction()

# arvo_own_headers(<target>): a program or test sees its own folder's headers.
function(arvo_own_headers target)
  arvo_headers_of(${target} headers FOLDERS)
  arvo_stage_headers(${target} PRIVATE ${headers})
endfunction()

# arvo_headers(<name> [HEADERS ...] [LIBS ...])
# Headers without code of their own (test fixtures shared between test programs, for example) as an
# interface library; HEADERS defaults to every header in the current folder. LIBS: what they use.
function(arvo_headers name)
  cmake_parse_arguments(A "" "" "HEADERS;LIBS" ${ARGN})
  if(NOT A_HEADERS)
    file(GLOB A_HEADERS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_library(${name} INTERFACE ${A_HEADERS})
  arvo_stage_headers(${name} INTERFACE ${A_HEADERS})
  target_link_libraries(${name} INTERFACE ${A_LIBS})
endfunction()

# arvo_library(<name> [WIDGETS] SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# A static library that publishes its headers (see above).
# WIDGETS: a library of windows, built on Qt Widgets.
function(arvo_library name)
  cmake_parse_arguments(A "WIDGETS" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  arvo_publish_headers(${name})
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
  arvo_own_headers(${name})
  target_link_libraries(${name} PRIVATE arvo_testmain ${T_LIBS})
  arvo_discover_tests(${name} ${T_LABELS})
endfunction()

# arvo_widgets_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [LARGER_FONTS_FILTER <gtest filter>]
#                   [NO_LARGER_FONTS] [DESKTOP])
# A window test: as arvo_test, with a QApplication main (offscreen, on a 1024 x 768 screen) and the
# screenshot helper. The program runs again as <name>_larger_fonts at 120 dots per inch (a desktop's
# larger fonts), as <name>_larger_fonts_144 at 144, and at 96, 120 and 144 with each other common
# font set (<name>_fonts_urw, <name>_larger_fonts_urw, <name>_larger_fonts_144_urw, and the same with
# liberation), always on the same 1024 x 768 screen;
# there only the texts-fit check of its screenshots counts: every window is built under the larger
# fonts, as the operator sees it. LARGER_FONTS_FILTER narrows those runs to the tests that save
# screenshots where the others take long; NO_LARGER_FONTS leaves them out for a program that saves
# none. DESKTOP: the program runs on a desktop of its own (Xvfb with openbox, 1024 x 768) set to 96,
# 120 (<name>_120dpi) and 144 (<name>_144dpi) dots per inch, as a station's desktop is (its title
# bars and the program's windows scale by 1.25 and 1.5), and at 144 with the other font sets
# (<name>_144dpi_urw, <name>_144dpi_liberation), every check counting. TWO_SCREENS_FILTER: the tests
# it names run again on two 1280 x 1024 screens side by side at 144, 120 and 96 dots per inch
# (<name>_two_screens, <name>_two_screens_120dpi, <name>_two_screens_96dpi), and on two small
# 1024 x 768 screens at 144 (<name>_two_small_screens).
function(arvo_widgets_test name)
  cmake_parse_arguments(T "NO_LARGER_FONTS;DESKTOP" "LARGER_FONTS_FILTER;TWO_SCREENS_FILTER" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${ARVO_WARNINGS})
  arvo_own_headers(${name})
  set(labels ${T_LABELS})
  if(NOT labels)
    set(labels unit)
  endif()
  if(T_DESKTOP)
    target_link_libraries(${name} PRIVATE arvo_desktoptestmain ${T_LIBS})
    foreach(run "${name};96;dejavu" "${name}_120dpi;120;dejavu" "${name}_144dpi;144;dejavu"
                "${name}_144dpi_urw;144;urw" "${name}_144dpi_liberation;144;liberation")
      list(GET run 0 test)
      list(GET run 1 dpi)
      list(GET run 2 fonts)
      add_test(NAME ${test} COMMAND ${name})
      # Alone: a window manager starved by other tests (other desktops among them) drops the
      # requests these tests are about.
      set_tests_properties(${test} PROPERTIES ENVIRONMENT "ARVO_TEST_FONT_DPI=${dpi};ARVO_TEST_FONTS=${fonts}"
                           TIMEOUT 600 LABELS "${labels}" RUN_SERIAL TRUE)
    endforeach()
    if(T_TWO_SCREENS_FILTER)
      foreach(run "${name}_two_screens;144;1280x1024" "${name}_two_screens_120dpi;120;1280x1024"
                  "${name}_two_screens_96dpi;96;1280x1024" "${name}_two_small_screens;144;1024x768")
        list(GET run 0 test)
        list(GET run 1 dpi)
        list(GET run 2 size)
        add_test(NAME ${test} COMMAND ${name} --gtest_filter=${T_TWO_SCREENS_FILTER})
        set_tests_properties(${test} PROPERTIES
                             ENVIRONMENT "ARVO_TEST_FONT_DPI=${dpi};ARVO_TEST_FONTS=dejavu;ARVO_TEST_SCREENS=2;ARVO_TEST_SCREEN_SIZE=${size}"
                             TIMEOUT 600 LABELS "${labels}" RUN_SERIAL TRUE)
      endforeach()
    endif()
    return()
  endif()
  target_link_libraries(${name} PRIVATE arvo_widgetstestmain ${T_LIBS})
  arvo_discover_tests(${name} ${T_LABELS})
  if(T_NO_LARGER_FONTS)
    return()
  endif()
  set(filter "*")
  if(T_LARGER_FONTS_FILTER)
    set(filter "${T_LARGER_FONTS_FILTER}")
  endif()
  foreach(run "larger_fonts;120;dejavu" "larger_fonts_144;144;dejavu" "larger_fonts_urw;120;urw"
              "larger_fonts_liberation;120;liberation" "larger_fonts_144_urw;144;urw"
              "larger_fonts_144_liberation;144;liberation" "fonts_urw;96;urw" "fonts_liberation;96;liberation")
    list(GET run 0 suffix)
    list(GET run 1 dpi)
    list(GET run 2 fonts)
    add_test(NAME ${name}_${suffix} COMMAND ${name} --gtest_filter=${filter})
    set_tests_properties(${name}_${suffix} PROPERTIES
                         ENVIRONMENT "ARVO_TEST_LARGER_FONTS=1;ARVO_TEST_FONT_DPI=${dpi};ARVO_TEST_FONTS=${fonts}"
                         TIMEOUT 600 LABELS "${labels}")
  endforeach()
endfunction()

# arvo_program(<name> SOURCES ... [LIBS ...])
function(arvo_program name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${P_SOURCES})
  target_compile_options(${name} PRIVATE ${ARVO_WARNINGS})
  arvo_own_headers(${name})
  target_link_libraries(${name} PRIVATE ${P_LIBS})
endfunction()
