# marrowfin_pedantic_options(<variable>)
# With MARROWFIN_PEDANTIC, the warnings about shadowing, implicit conversions and C-style casts
# (not fatal unless MARROWFIN_PEDANTIC_WERROR); otherwise nothing.
function(marrowfin_pedantic_options variable)
  set(options)
  if(MARROWFIN_PEDANTIC)
    set(options -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast)
    if(NOT MARROWFIN_PEDANTIC_WERROR)
      # Reported, not fatal, until every folder has been brought under them.
      list(APPEND options -Wno-error=shadow -Wno-error=conversion -Wno-error=sign-conversion
           -Wno-error=old-style-cast)
    endif()
  endif()
  set(${variable} ${options} PARENT_SCOPE)
endfunction()

# marrowfin_pedantic(<sources...>)
# These sources of the current folder get the pedantic warnings. The flags go on our source files
# rather than on a target, so that code generated into a target (Qt's moc) keeps the ordinary
# warnings; headers of other projects come from imported targets or system folders and are
# system headers.
function(marrowfin_pedantic)
  marrowfin_pedantic_options(options)
  if(options)
    set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${options})
  endif()
endfunction()

# marrowfin_module(<name> [ROOMS <subfolders...>] DEPS <targets...>)
# One static library per source folder: marrowfin_<name>, alias marrowfin::<name>,
# built from every .cpp of src/<name>/ and of the subfolders named as its rooms.
function(marrowfin_module name)
  cmake_parse_arguments(ARG "" "" "ROOMS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(room IN LISTS ARG_ROOMS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${room}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  add_library(marrowfin_${name} STATIC ${sources})
  add_library(marrowfin::${name} ALIAS marrowfin_${name})
  target_include_directories(marrowfin_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(marrowfin_${name} PUBLIC ${ARG_DEPS})
  marrowfin_pedantic(${sources})
  if(MARROWFIN_FUZZ)
    # libFuzzer steers by the coverage of the code under test, which lives in these libraries.
    target_compile_options(marrowfin_${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# marrowfin_program(<name> SOURCES <sources...> DEPS <targets...>)
# A program of the project, installed into bin/ by whichever build includes its folder.
function(marrowfin_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  marrowfin_pedantic(${ARG_SOURCES})
  install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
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
  # A test program holds no generated code, so its warnings go on the target; files with options
  # of their own could not be compiled in batches, which spares reading GoogleTest's headers and
  # building its templates once per file (about half of a clean build of the tests).
  marrowfin_pedantic_options(pedantic)
  target_compile_options(${module}_tests PRIVATE ${pedantic})
  set_target_properties(${module}_tests PROPERTIES UNITY_BUILD ${MARROWFIN_UNITY_TESTS}
                                                   UNITY_BUILD_BATCH_SIZE 8)
  target_compile_definitions(${module}_tests PRIVATE
    MARROWFIN_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${module}_tests DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "MARROWFIN_TEST_DATA=${CMAKE_CURRENT_SOURCE_DIR}/data")
endfunction()

# marrowfin_fuzzer(<name> DEPS <targets...>)
# fuzz/<name>_fuzz.cpp defines LLVMFuzzerTestOneInput. With MARROWFIN_FUZZ (clang) it links
# libFuzzer and joins the target "fuzzers"; otherwise it links a small driver that replays
# fuzz/corpus/<name>/ as a test.
function(marrowfin_fuzzer name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name}_fuzz ${name}_fuzz.cpp)
  target_link_libraries(${name}_fuzz PRIVATE ${ARG_DEPS})
  marrowfin_pedantic(${name}_fuzz.cpp)
  if(MARROWFIN_FUZZ)
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzzers ${name}_fuzz)
  else()
    target_sources(${name}_fuzz PRIVATE replay_main.cpp)
    if(MARROWFIN_TESTS)
      add_test(NAME fuzz_replay_${name}
               COMMAND ${name}_fuzz ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    endif()
  endif()
endfunction()
