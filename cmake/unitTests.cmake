# GoogleTest, built for Windows from the source that Debian ships.
set(GOOGLETEST /usr/src/googletest/googletest CACHE PATH "The source of GoogleTest")

add_library(gtest STATIC ${GOOGLETEST}/src/gtest-all.cc ${GOOGLETEST}/src/gtest_main.cc)
target_include_directories(gtest SYSTEM PUBLIC ${GOOGLETEST}/include PRIVATE ${GOOGLETEST})
target_compile_options(gtest PRIVATE -O0 -g0 -w)

set(TEST_TIME_LIMIT 240)

# add_unit_test(<name> <source>... [LIBRARIES <target>...])
#
# A GoogleTest program that runs as one test, in the build folder of the caller. It can call the
# engine's functions, and start zbnt.exe through support/launch.h.
function(add_unit_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" LIBRARIES)
  add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} engine launch gtest)
  target_compile_options(${name} PRIVATE -O0)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${TEST_TIME_LIMIT})
endfunction()
