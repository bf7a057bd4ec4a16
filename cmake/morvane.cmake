# One static library per component. Sources are picked up from src/<name>/,
# unit tests from tests/<name>/ (one GoogleTest executable per component,
# unless the folder brings its own CMakeLists.txt). TEST_DEPS are further libraries
# that only the component's tests link (a later component that makes what they test).

set(MORVANE_COMPONENTS "" CACHE INTERNAL "")

function(morvane_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
                                   ${PROJECT_SOURCE_DIR}/src/${name}/*.c)
  set(target morvane_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set(MORVANE_COMPONENTS ${MORVANE_COMPONENTS} ${name} CACHE INTERNAL "")
  set(MORVANE_TEST_DEPS_${name} ${ARG_TEST_DEPS} CACHE INTERNAL "")
endfunction()

function(morvane_component_tests)
  foreach(name ${MORVANE_COMPONENTS})
    set(dir ${PROJECT_SOURCE_DIR}/tests/${name})
    if(EXISTS ${dir}/CMakeLists.txt)
      add_subdirectory(${dir} ${PROJECT_BINARY_DIR}/tests/${name})
    else()
      file(GLOB tsrcs CONFIGURE_DEPENDS ${dir}/*.cpp)
      if(tsrcs)
        add_executable(test_${name} ${tsrcs})
        target_link_libraries(test_${name} PRIVATE morvane_${name} ${MORVANE_TEST_DEPS_${name}} GTest::gtest_main
                                                   GTest::gmock)
        target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        target_compile_definitions(test_${name} PRIVATE
          MORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
          MORVANE_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata")
        gtest_discover_tests(test_${name} DISCOVERY_TIMEOUT 60)
      endif()
    endif()
  endforeach()
endfunction()

# Builds under test never ask the network for a newer release: every test defined so far in
# the calling folder runs with MORVANE_NO_UPDATE_CHECK set. Call it at the end of each folder
# whose tests run the morvane program.
function(morvane_tests_without_update_check)
  get_property(tests DIRECTORY PROPERTY TESTS)
  if(tests)
    set_property(TEST ${tests} APPEND PROPERTY ENVIRONMENT MORVANE_NO_UPDATE_CHECK=1)
  endif()
endfunction()
