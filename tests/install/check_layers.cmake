# cmake -DLAYER_CHECK=<LayerCheck.cmake> -DWORK=<scratch folder> -P check_layers.cmake
# The layer check against small trees: each case is one source file with one include, and
# whether the check must refuse it. A clean tree must pass; every refused case must name the file.
set(cases
  # file | include line | refused?
  "core/base/a.h|#include <QString>|YES"
  "core/attendance/a.cpp|#include \"core/biostar/biostar_client.h\"|YES"
  "core/zones/a.cpp|#include \"core/biostar/biostar_client.h\"|YES"
  "core/settings/a.cpp|#include \"core/biostar/biostar_client.h\"|YES"
  "core/directory/a.cpp|#include \"core/biostar/biostar_client.h\"|YES"
  "core/attendance/a.cpp|#include \"core/settings/registry.h\"|YES"
  "adapters/a.cpp|#include \"core/settings/registry.h\"|YES"
  "core/zones/a.cpp|#include \"core/attendance/report_run.h\"|YES"
  "cli/a.cpp|#include \"ui/shell/main_window.h\"|YES"
  "painter/a.cpp|#include \"adapters/biostar_punch_source.h\"|YES"
  "ui/zones/a.cpp|#include \"ui/shell/main_window.h\"|YES"
  "ui/widgets/a.cpp|#include \"ui/zones/zones_tab.h\"|YES"
  "frontend/a.cpp|#include \"ui/widgets/dialogs.h\"|YES"
  "server/a.cpp|#include \"core/base/error.h\"|YES"
  "core/engine/a.cpp|#include \"core/base/error.h\"|YES"
  "core/attendance/a.cpp|#include \"core/settings/report_settings.h\"|NO"
  "adapters/a.cpp|#include \"core/biostar/biostar_client.h\"|NO"
  "frontend/a.cpp|#include \"adapters/biostar_punch_source.h\"|NO"
  "cli/a.cpp|#include \"frontend/login_test.h\"|NO"
  "ui/zones/a.cpp|#include \"ui/widgets/dialogs.h\"|NO"
  "ui/shell/a.cpp|#include \"ui/zones/zones_tab.h\"|NO"
  "core/zones/a.cpp|#include \"core/settings/registry.h\"|NO")
# The headers the cases include, so that each include names a file of the tree.
set(headers core/base/error.h core/biostar/biostar_client.h core/settings/registry.h
    core/settings/report_settings.h core/attendance/report_run.h adapters/biostar_punch_source.h
    frontend/login_test.h ui/shell/main_window.h ui/zones/zones_tab.h ui/widgets/dialogs.h)

set(failures "")
set(index 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(GET parts 1 include)
  list(GET parts 2 refused)
  math(EXPR index "${index} + 1")
  set(tree ${WORK}/case${index})
  file(REMOVE_RECURSE ${tree})
  foreach(header IN LISTS headers)
    file(WRITE ${tree}/${header} "#pragma once\n")
  endforeach()
  file(WRITE ${tree}/${file} "${include}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${tree} -DSTAMP=${tree}/stamp
                          -P ${LAYER_CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(refused STREQUAL "YES")
    if(result EQUAL 0)
      list(APPEND failures "src/${file} with '${include}' passed the check")
    elseif(NOT err MATCHES "src/${file}")
      list(APPEND failures "src/${file} with '${include}' was refused without naming it: ${err}")
    endif()
  elseif(NOT result EQUAL 0)
    list(APPEND failures "src/${file} with '${include}' was refused: ${err}")
  endif()
endforeach()
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The layer check is wrong:\n  ${text}")
endif()
