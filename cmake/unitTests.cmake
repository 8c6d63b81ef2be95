# GoogleTest, built for Windows from the source that Debian ships.
set(GOOGLETEST /usr/src/googletest/googletest CACHE PATH "The source of GoogleTest")

add_library(gtest STATIC ${GOOGLETEST}/src/gtest-all.cc ${GOOGLETEST}/src/gtest_main.cc)
target_include_directories(gtest SYSTEM PUBLIC ${GOOGLETEST}/include PRIVATE ${GOOGLETEST})
target_compile_options(gtest PRIVATE -O0 -g0 -w)

set(TEST_TIME_LIMIT 240)

# Runs a program of the build as a test; on a screen of its own, if a depth is given.
function(add_program_test name folder depth program)
  set(command ${program})
  if(depth)
    set(command ${PROJECT_SOURCE_DIR}/tests/support/desktop/with-own-screen ${depth}
      ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}>)
  endif()
  add_test(NAME ${name} COMMAND ${command} ${ARGN} WORKING_DIRECTORY ${folder})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${TEST_TIME_LIMIT})
endfunction()

# add_unit_test(<name> <source>... [LIBRARIES <target>...] [SCREEN <depth>])
#
# A GoogleTest program that runs as one test, in the build folder of the caller. It can call the
# engine's functions, and start zbnt.exe through support/launch.h.
function(add_unit_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" SCREEN LIBRARIES)
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} engine launch gtest)
  target_compile_options(${name} PRIVATE -O0)
  add_program_test(${name} ${CMAKE_CURRENT_BINARY_DIR} "${arg_SCREEN}" ${name} --gtest_brief=1)
endfunction()
