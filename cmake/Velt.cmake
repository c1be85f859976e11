set(VELT_PRECOMPILED_HEADERS ${CMAKE_CURRENT_LIST_DIR}/PrecompiledHeaders.h)
# The Qt modules a target sees through everything it links: they decide its Qt definitions and which parts of
# the precompiled headers it takes.
function(velt_qt_modules out)
  set(_todo ${ARGN})
  set(_seen "")
  set(_qt "")
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST _seen OR NOT TARGET ${_t})
      continue()
    endif()
    list(APPEND _seen ${_t})
    if(_t MATCHES "^Qt6::")
      list(APPEND _qt ${_t})
    endif()
    get_target_property(_links ${_t} INTERFACE_LINK_LIBRARIES)
    if(_links)
      list(FILTER _links EXCLUDE REGEX "\\$<")
      list(APPEND _todo ${_links})
    endif()
  endwhile()
  list(SORT _qt)
  set(${out} "${_qt}" PARENT_SCOPE)
endfunction()

# Targets that see the same Qt modules are compiled with the same definitions, so the first of them
# precompiles the headers and the others reuse its result: a precompiled header costs as much as several
# compiles, and loading one is far from free. A mismatch would only make GCC parse the headers again, and
# -Winvalid-pch says so. Nothing here takes effect when VELT_PRECOMPILED_HEADERS is off.
function(velt_precompiled_headers target kind)
  velt_qt_modules(_qt ${ARGN})
  string(SHA1 _key "${kind};${_qt}")
  get_property(_owner GLOBAL PROPERTY VELT_PCH_OWNER_${_key})
  if(_owner)
    target_precompile_headers(${target} REUSE_FROM ${_owner})
  else()
    target_precompile_headers(${target} PRIVATE ${VELT_PRECOMPILED_HEADERS})
    set_property(GLOBAL PROPERTY VELT_PCH_OWNER_${_key} ${target})
  endif()
endfunction()

# One static library per source folder: every .cpp in the folder belongs to it, and so does every .cpp in a
# folder of its own inside it (a feature's folder, src/AI/Proactive) unless that folder is a module of its
# own (Editor/Core, defined before its parent). Adding a file or a feature's folder never needs an edit here.
function(velt_module name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VELT_MODULE_DIRS ${dir})
  get_property(_modules GLOBAL PROPERTY VELT_MODULE_DIRS)
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*.h)
  file(GLOB _inner CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${dir}/*/*.cpp ${CMAKE_SOURCE_DIR}/src/${dir}/*/*.h)
  foreach(_s ${_inner})
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/src ${_s})
    get_filename_component(_folder ${_rel} DIRECTORY)
    if(NOT _folder IN_LIST _modules)
      list(APPEND _sources ${_s})
    endif()
  endforeach()
  list(FILTER _cpp INCLUDE REGEX "x^")
  foreach(_s ${_sources})
    if(_s MATCHES "\\.cpp$")
      list(APPEND _cpp ${_s})
    endif()
  endforeach()
  if(_cpp)
    add_library(${name} STATIC ${_sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
    velt_precompiled_headers(${name} library ${ARG_DEPS})
    # VELT_PRECOMPILED_HEADERS names the header file here, so the option is read through what it switched off.
    if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
      # Loading the precompiled headers is most of a small file's compile, and on a virtual machine its page
      # faults cost as much as the parse they save: a folder's files are compiled eight to a unit instead.
      # Names private to a file must then differ within its library (scripts/check-private-names).
      set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
    # Ninja's moc step only notices headers it has parsed before: when the folder's file list changes,
    # drop its stamp so that a newly added header reaches moc on this build.
    string(SHA1 _list_hash "${_sources}")
    if(NOT "${_list_hash}" STREQUAL "${VELT_SOURCES_${name}}")
      file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
      set(VELT_SOURCES_${name} "${_list_hash}" CACHE INTERNAL "")
    endif()
  else()
    # A folder whose code has not landed yet still takes part in the link graph.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# Every tst_*.cpp in tests/<dir> becomes one QtTest executable registered with CTest; so does every one in
# tests/<dir>/<Feature>, which mirrors a feature's folder src/<dir>/<Feature> of the same module.
# Tests find shared corpora and fixtures through VELT_SOURCE_DIR.
function(velt_tests dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  get_property(_modules GLOBAL PROPERTY VELT_MODULE_DIRS)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/tst_*.cpp)
  file(GLOB _inner CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*/tst_*.cpp)
  foreach(_t ${_inner})
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_t})
    get_filename_component(_folder ${_rel} DIRECTORY)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${_folder} AND NOT _folder IN_LIST _modules)
      list(APPEND _tests ${_t})
    endif()
  endforeach()
  foreach(_src ${_tests})
    get_filename_component(_base ${_src} NAME_WE)
    file(RELATIVE_PATH _rel ${CMAKE_SOURCE_DIR}/tests ${_src})
    get_filename_component(_folder ${_rel} DIRECTORY)
    string(REPLACE "/" "_" _prefix ${_folder})
    set(_target ${_prefix}_${_base})
    add_executable(${_target} ${_src})
    target_link_libraries(${_target} PRIVATE ${ARG_DEPS} Qt6::Test)
    target_compile_definitions(${_target} PRIVATE VELT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    target_include_directories(${_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    # A third of a test's compile went to optimising code that runs once; what it tests is built optimised.
    target_compile_options(${_target} PRIVATE -O0)
    velt_precompiled_headers(${_target} test ${ARG_DEPS} Qt6::Test)
    # A test includes its own moc output, which leaves the generated file empty: loading the precompiled
    # headers would be all of its compile, about as much as compiling a whole test.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${_target}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    add_test(NAME ${_target} COMMAND ${_target})
    set_tests_properties(${_target} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endforeach()
endfunction()
