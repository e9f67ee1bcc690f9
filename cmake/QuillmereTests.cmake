# quillmere_add_test(<subsystem> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# Builds one test executable per subsystem, test_<subsystem>, and registers it with CTest.
# Tests that link no Qt carry the label "core" so the sanitizer build can run exactly those;
# widget tests carry the label "ui" and run on Qt's offscreen platform.
function(quillmere_add_test subsystem)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  set(target test_${subsystem})
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE quillmere_policy GTest::gtest GTest::gmock
                                          GTest::gtest_main ${ARG_LIBS})
  target_compile_definitions(${target} PRIVATE
    QUILLMERE_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    QUILLMERE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${subsystem} COMMAND ${target})
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels core)
  endif()
  set_tests_properties(${subsystem} PROPERTIES LABELS "${labels}" TIMEOUT 600)
  if("ui" IN_LIST labels)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    set_tests_properties(${subsystem} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
endfunction()
