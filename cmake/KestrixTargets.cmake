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
    # Most of a unit's compile time is spent on the Qt and standard headers;
    # compiled in batches, each batch reads them once.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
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
# SHARDS name=count runs the long test program name_test.cpp as that many
# CTest tests, each with its share of the cases (gtest's sharding), so the
# suite is not left waiting for one program.
function(kx_tests)
  cmake_parse_arguments(ARG "" "" "DEPS;SHARDS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  kx_declares_qobject(helpers_moc ${helpers})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${folder}_${base})
    add_executable(${target} ${src} ${helpers})
    # A test's own code is thin (the code under test comes optimised from the
    # libraries), and optimising the test macros' expansions took about half
    # of each test program's compile time.
    target_compile_options(${target} PRIVATE -O0)
    # The moc step costs each test program a second or two; only the few
    # that declare their own QObject classes need it.
    kx_declares_qobject(own_moc ${src})
    if(NOT own_moc AND NOT helpers_moc)
      set_target_properties(${target} PROPERTIES AUTOMOC OFF)
    endif()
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
    kx_shard_count(shards ${base} ${ARG_SHARDS})
    kx_add_test_program(${target} "${label}" ${shards})
  endforeach()
endfunction()

function(kx_declares_qobject result)
  set(found OFF)
  foreach(file ${ARGN})
    file(STRINGS ${file} lines REGEX "Q_OBJECT|Q_GADGET")
    if(lines)
      set(found ON)
    endif()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

function(kx_shard_count result base)
  set(count 1)
  foreach(entry ${ARGN})
    if(entry MATCHES "^${base}=([0-9]+)$")
      set(count ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${result} ${count} PARENT_SCOPE)
endfunction()

# Tests against real servers mostly wait (on servers, timers, time-outs):
# they get a higher cost, so CTest starts them first and the quick ones fill
# the gaps.
function(kx_add_test_program target label shards)
  string(REPLACE ";" "," label_text "${label}")
  set(cost 1)
  if(label MATCHES "ftp")
    set(cost 10)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;KX_TEST_LABEL=${label_text}")
  if(shards EQUAL 1)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES LABELS "${label}" TIMEOUT 600 COST ${cost}
      ENVIRONMENT "${env}")
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name ${target}_shard${index})
    add_test(NAME ${name} COMMAND ${target})
    set_tests_properties(${name} PROPERTIES LABELS "${label}" TIMEOUT 600 COST ${cost}
      ENVIRONMENT "${env};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
