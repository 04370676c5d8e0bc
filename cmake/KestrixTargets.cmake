# One static library per source folder. The sources are globbed so that a new
# unit only needs its .h/.cpp pair; CONFIGURE_DEPENDS re-runs the glob on build.
# RECURSE also takes the sub-folders (the user interface groups its units).
function(kx_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    set(glob GLOB_RECURSE)
  else()
    set(glob GLOB)
  endif()
  file(${glob} sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE ${sources})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Every tests/<folder>/*_test.cpp becomes one executable and one CTest test.
# The label comes from the file name: *_ftp_test.cpp talk to real FTP servers,
# *_gui_test.cpp drive widgets offscreen, everything else is a unit test.
function(kx_tests)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${folder}_${base})
    add_executable(${target} ${src} ${helpers})
    # A test's own code is thin (the code under test comes optimised from the
    # libraries), and optimising the test macros' expansions took about half
    # of each test program's compile time.
    target_compile_options(${target} PRIVATE -O0)
    # *_gui_ftp_test.cpp drive widgets against real servers: both labels.
    if(base MATCHES "_gui_ftp_test$")
      set(label "ftp;gui")
    elseif(base MATCHES "_ftp_test$")
      set(label ftp)
    elseif(base MATCHES "_gui_test$")
      set(label gui)
    else()
      set(label unit)
    endif()
    if(label MATCHES "gui")
      target_link_libraries(${target} PRIVATE kx_testmain_gui ${ARG_DEPS})
    else()
      target_link_libraries(${target} PRIVATE kx_testmain_core ${ARG_DEPS})
    endif()
    add_test(NAME ${target} COMMAND ${target})
    string(REPLACE ";" "," label_text "${label}")
    set_tests_properties(${target} PROPERTIES LABELS "${label}" TIMEOUT 600
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;KX_TEST_LABEL=${label_text}")
  endforeach()
endfunction()
