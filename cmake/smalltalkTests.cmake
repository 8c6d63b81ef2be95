# add_smalltalk_test(<table> [SOURCES <file or folder>...] [CRAMPED] [UNINLINED] [NAME <name>]
#                    [IMAGE_OPTIONS <option>...] [ENGINE_OPTIONS <option>...] [WINDOWS <version>]
#                    [SCREEN <depth>])
#
# Runs a table of Smalltalk expressions and answers as the test <name>, by default the table's file
# name without its extension. CRAMPED adds the test <name>.cramped, in an image with the smallest
# spaces; UNINLINED adds <name>.uninlined, with the translator's inlining off. Each test runs in a
# folder of its own, <name>.run, under the caller's build folder. tests/README.md has the rest.
function(add_smalltalk_test table)
  cmake_parse_arguments(PARSE_ARGV 1 arg "CRAMPED;UNINLINED" "NAME;WINDOWS;SCREEN"
    "SOURCES;IMAGE_OPTIONS;ENGINE_OPTIONS")
  if(NOT arg_NAME)
    cmake_path(GET table STEM arg_NAME)
  endif()

  cmake_path(ABSOLUTE_PATH table)
  set(arguments ${table} ${arg_IMAGE_OPTIONS})
  foreach(source ${arg_SOURCES})
    cmake_path(ABSOLUTE_PATH source)
    list(APPEND arguments ${source})
  endforeach()
  foreach(option ${arg_ENGINE_OPTIONS})
    list(APPEND arguments --engine ${option})
  endforeach()
  if(arg_WINDOWS)
    list(APPEND arguments --windows ${arg_WINDOWS})
  endif()

  add_table_run(${arg_NAME} ${arguments})
  if(arg_CRAMPED)
    add_table_run(${arg_NAME}.cramped ${arguments} --cramped)
  endif()
  if(arg_UNINLINED)
    add_table_run(${arg_NAME}.uninlined ${arguments} --engine -O0x100010)
  endif()
endfunction()

function(add_table_run name)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/${name}.run)
  file(MAKE_DIRECTORY ${folder})
  add_program_test(${name} ${folder} "${arg_SCREEN}" runTable ${ARGN})
endfunction()

# The sources that a table needs to describe C functions and to be called back.
set(C_INTERFACE ${PROJECT_SOURCE_DIR}/tests/support/smalltalk/cInterface)
set(DESKTOP ${PROJECT_SOURCE_DIR}/smalltalk/examples/window/graphics.st
  ${PROJECT_SOURCE_DIR}/tests/support/desktop/Desktop.st)
