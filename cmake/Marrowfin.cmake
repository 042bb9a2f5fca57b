# marrowfin_module(<name> DEPS <targets...>)
# One static library per source folder: marrowfin_<name>, alias marrowfin::<name>,
# built from every .cpp of src/<name>/.
function(marrowfin_module name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(marrowfin_${name} STATIC ${sources})
  add_library(marrowfin::${name} ALIAS marrowfin_${name})
  target_include_directories(marrowfin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(marrowfin_${name} PUBLIC ${ARG_DEPS})
endfunction()

# marrowfin_test(<module> DEPS <targets...>)
# One test program per module, built from tests/<module>/*_test.cpp, linked with the test kit
# (tests/support).
function(marrowfin_test module)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/*_test.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${module}_tests ${sources})
  target_link_libraries(${module}_tests PRIVATE ${ARG_DEPS} marrowfin::test_support GTest::gtest_main
                        GTest::gmock)
  target_compile_definitions(${module}_tests PRIVATE
    MARROWFIN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${module}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "MARROWFIN_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
endfunction()
