include(GoogleTest)

# quillmere_add_test(<subsystem> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# Builds one test executable per subsystem, test_<subsystem>, and registers each of its tests with
# CTest by name, "<subsystem>.<Suite>.<Test>", so `ctest -R '^<subsystem>\.'` runs one executable.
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
  set(labels ${ARG_LABELS})
  if(NOT labels)
    set(labels core)
  endif()
  # No test reaches the user's own system keyring: the session bus is taken away (the keyring's
  # test brings a private one with a keyring of its own).
  set(properties LABELS "${labels}" TIMEOUT 600 ENVIRONMENT_MODIFICATION
                 "DBUS_SESSION_BUS_ADDRESS=unset:")
  if("ui" IN_LIST labels)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
    list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    # The test list is read by running the executable (--gtest_list_tests); gtest_discover_tests
    # runs it through the target's emulator, which here only sets the offscreen platform, so
    # listing a widget test needs no display either.
    set_target_properties(${target} PROPERTIES
      CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;QT_QPA_PLATFORM=offscreen")
  endif()
  # The list is read when CTest starts (PRE_TEST), not after each link, so building needs no
  # display and a slow machine has a generous minute to list the tests.
  gtest_discover_tests(${target}
    TEST_PREFIX "${subsystem}."
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()
