# Parsing the standard library and Qt is most of the compile time of a unit,
# so every target precompiles the system headers its units use most
# (cmake/pch/). A library takes the QtCore set, or the widget set with PCH
# widgets. GCC falls back to the plain headers if a unit's flags do not match
# the precompiled header, so a mismatch is slower, never wrong.
set(KX_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# One static library per source folder. The sources are globbed so that a new
# unit only needs its .h/.cpp pair; CONFIGURE_DEPENDS re-runs the glob on build.
# RECURSE also takes the sub-folders (the user interface groups its units).
function(kx_library name)
  cmake_parse_arguments(ARG "RECURSE" "PCH" "DEPS" ${ARGN})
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
    if(ARG_PCH STREQUAL "widgets")
      target_precompile_headers(${name} PRIVATE ${KX_PCH_DIR}/WidgetsPch.h)
    else()
      target_precompile_headers(${name} PRIVATE ${KX_PCH_DIR}/CorePch.h)
    endif()
  else()
    add_library(${name} INTERFACE ${sources})
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# The first test program of a folder builds the folder's precompiled header
# and names itself in owner_var; the others reuse it. The test programs of a
# folder share one (the Qt test module defines the folder's paths, and GCC
# takes a precompiled header only where every such definition is the same).
function(kx_test_pch target kind owner_var)
  if(${owner_var})
    target_precompile_headers(${target} REUSE_FROM ${${owner_var}})
    return()
  endif()
  if(kind STREQUAL "widgets")
    target_precompile_headers(${target} PRIVATE ${KX_PCH_DIR}/WidgetsPch.h ${KX_PCH_DIR}/TestPch.h)
  else()
    target_precompile_headers(${target} PRIVATE ${KX_PCH_DIR}/TestPch.h)
  endif()
  set(${owner_var} ${target} PARENT_SCOPE)
endfunction()

# Every tests/<folder>/*_test.cpp becomes one executable and one CTest test,
# compiled with the folder's precompiled header (PCH widgets adds the widget
# set, for the folders that test widget libraries).
# The label comes from the file name: *_ftp_test.cpp talk to real FTP servers,
# *_gui_test.cpp drive widgets offscreen, everything else is a unit test.
function(kx_tests)
  cmake_parse_arguments(ARG "" "PCH" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(pch_owner "")
  foreach(src ${tests})
    get_filename_component(base ${src} NAME_WE)
    set(target ${folder}_${base})
    add_executable(${target} ${src} ${helpers})
    kx_test_pch(${target} "${ARG_PCH}" pch_owner)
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
