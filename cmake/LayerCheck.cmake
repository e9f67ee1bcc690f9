# cmake -DSOURCE_DIR=<src> -DSTAMP=<file> -P LayerCheck.cmake
# Fails when an include between the folders of src/ runs against the layers, or when a source
# file stands in a folder that has no rule here:
#   core/<subsystem>, lowest first: base, directory, biostar, settings, zones, attendance (no Qt
#     at all); each includes only itself and the subsystems below it. The core meets the server
#     through interfaces of its own: settings, zones, directory and attendance (the presence
#     engine) include nothing of core/biostar, the BioStar 2 client. The engine takes typed settings:
#     it includes none of the settings store's headers;
#   adapters: the core (no Qt, none of the store's headers either): the BioStar 2 client as the
#     interfaces the core defines, built by the front ends;
#   frontend: the core and the adapters (no Qt): what every front end does with the stored
#     connection (the transport's options, the login test);
#   painter: the core and QtGui;
#   ui/widgets: the core and Qt, no other folder of ui/;
#   ui/<subsystem>: the core, the adapters, frontend, ui/widgets, the painter and its own folder; ui/shell
#     may use all of ui/;
#   board: the core, the adapters and frontend (no Qt): the warden's board;
#   cli: the core, the adapters, frontend, the board and the painter;
#   app: everything.
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "SOURCE_DIR must name the src folder")
endif()
set(core_layers base directory biostar settings zones attendance)
# The core folders that know the server only through their own interfaces.
set(server_free_layers core/settings core/zones core/directory core/attendance)
# The folders that take typed settings and open no store.
set(store_free_layers core/attendance adapters)
# The headers of the settings store and of the reading of stored values by name.
set(settings_store_headers registry.h settings_backend.h sqlite_backend.h value_map.h reg_file.h
    connection.h)
set(ui_folders widgets shell settings zones attendance)

# The part of a path (relative to src/) that names its layer: "core/zones", "ui/shell",
# "painter", "cli", "app"; empty when no rule covers it.
function(layer_of path out)
  set(result "")
  if(path MATCHES "^core/([a-z0-9_]+)/")
    list(FIND core_layers "${CMAKE_MATCH_1}" rank)
    if(rank GREATER -1)
      set(result "core/${CMAKE_MATCH_1}")
    endif()
  elseif(path MATCHES "^ui/([a-z0-9_]+)/")
    list(FIND ui_folders "${CMAKE_MATCH_1}" known)
    if(known GREATER -1)
      set(result "ui/${CMAKE_MATCH_1}")
    endif()
  elseif(path MATCHES "^(adapters|frontend|painter|board|cli|app)/")
    set(result "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

function(core_rank layer out)
  string(REGEX REPLACE "^core/" "" name "${layer}")
  list(FIND core_layers "${name}" rank)
  set(${out} ${rank} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(faults "")
foreach(source IN LISTS sources)
  layer_of("${source}" layer)
  if(layer STREQUAL "")
    list(APPEND faults "src/${source}: stands in a folder that has no layer rule")
    continue()
  endif()

  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
    get_filename_component(header_name "${header}" NAME)
    set(bad "")
    set(target "")
    if(line MATCHES "\"" AND EXISTS ${SOURCE_DIR}/${header})
      layer_of("${header}" target)
    endif()
    list(FIND server_free_layers "${layer}" server_free)
    list(FIND store_free_layers "${layer}" store_free)
    if(header MATCHES "^Q[A-Za-z]*(/|$)")
      if(layer MATCHES "^core/" OR layer STREQUAL "adapters" OR layer STREQUAL "frontend"
         OR layer STREQUAL "board")
        set(bad "${layer} uses no Qt")
      endif()
    elseif(server_free GREATER -1 AND target STREQUAL "core/biostar")
      set(bad "${layer} meets the server through its own interfaces, not the BioStar 2 client")
    elseif(store_free GREATER -1 AND target STREQUAL "core/settings"
           AND ";${settings_store_headers};" MATCHES ";${header_name};")
      set(bad "${layer} opens no settings store: it takes typed values (report_settings.h)")
    elseif(NOT target STREQUAL "" AND NOT target STREQUAL layer)
      if(layer MATCHES "^core/")
        core_rank("${layer}" own_rank)
        core_rank("${target}" target_rank)
        if(target_rank EQUAL -1 OR target_rank GREATER own_rank)
          set(bad "${layer} may include only itself and the subsystems below it")
        endif()
      elseif(layer STREQUAL "adapters" OR layer STREQUAL "painter")
        if(NOT target MATCHES "^core/")
          set(bad "${layer} uses only the core")
        endif()
      elseif(layer STREQUAL "frontend")
        if(NOT target MATCHES "^core/" AND NOT target STREQUAL "adapters")
          set(bad "frontend uses only the core and the adapters")
        endif()
      elseif(layer STREQUAL "board")
        if(NOT target MATCHES "^core/" AND NOT target STREQUAL "adapters"
           AND NOT target STREQUAL "frontend")
          set(bad "board uses only the core, the adapters and frontend")
        endif()
      elseif(layer STREQUAL "cli")
        if(NOT target MATCHES "^core/" AND NOT target STREQUAL "painter"
           AND NOT target STREQUAL "adapters" AND NOT target STREQUAL "frontend"
           AND NOT target STREQUAL "board")
          set(bad "cli uses only the core, the adapters, frontend, the board and the painter")
        endif()
      elseif(layer STREQUAL "ui/widgets")
        if(NOT target MATCHES "^core/")
          set(bad "ui/widgets uses only the core")
        endif()
      elseif(layer MATCHES "^ui/" AND NOT layer STREQUAL "ui/shell")
        if(NOT target MATCHES "^core/" AND NOT target STREQUAL "painter"
           AND NOT target STREQUAL "ui/widgets" AND NOT target STREQUAL "adapters"
           AND NOT target STREQUAL "frontend")
          set(bad "${layer} uses only the core, the adapters, frontend, ui/widgets, the painter and its own folder")
        endif()
      elseif(layer STREQUAL "ui/shell")
        if(target STREQUAL "cli" OR target STREQUAL "app")
          set(bad "ui/shell uses no front end")
        endif()
      endif()
    endif()
    if(bad)
      list(APPEND faults "src/${source}: #include \"${header}\": ${bad}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the layers:\n  ${text}")
endif()
file(WRITE ${STAMP} "")
