find_package(Qt6 REQUIRED COMPONENTS Test)

# sonar_add_test(NAME SOURCES a.cpp b.cpp [LABELS l1 l2] [TIMEOUT s] [QUICK])
# One Qt Test executable per call, linked against the application library,
# run under the offscreen platform with private runtime and settings folders. QUICK:
# the test runs Qt Quick documents, whose engine threads need the Qt Quick
# ThreadSanitizer suppressions (tests/tsan-qtquick.supp).
function(sonar_add_test name)
  cmake_parse_arguments(T "QUICK" "TIMEOUT" "SOURCES;LABELS;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE sonar-ui Qt6::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/common ${OPENCV_INCLUDE_DIR})
  target_compile_definitions(${name} PRIVATE
    SONAR_SIM_PATH="$<TARGET_FILE:sonar-sim>"
    SONAR_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # Settings of a test of its own: a test that forgets to isolate them never
  # reaches the operator's, nor another test's running beside it.
  set(_env "QT_QPA_PLATFORM=offscreen;XDG_RUNTIME_DIR=${CMAKE_BINARY_DIR}/xdg-runtime;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-config/${name};QT_LOGGING_RULES=qt.qpa.*=false")
  if(SONAR_TSAN)
    # Tests start the simulated head with fork/exec; Qt itself is not instrumented.
    set(_supp tsan.supp)
    if(T_QUICK)
      set(_supp tsan-qtquick.supp)
    endif()
    list(APPEND _env "TSAN_OPTIONS=die_after_fork=0:halt_on_error=1:suppressions=${PROJECT_SOURCE_DIR}/tests/${_supp}")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    LABELS "${T_LABELS}"
    ENVIRONMENT "${_env}")
  add_dependencies(${name} sonar-sim)
endfunction()
