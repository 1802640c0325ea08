# Fails when the sidecar program loads libcurl (directly or through another library) at start: the host
# waits for its first answer, and libcurl with its thirty-odd libraries is loaded on first use instead.
# Usage: cmake -DPROGRAM=<lumenook-sidecar> -P start_libraries.cmake
file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${PROGRAM}
  RESOLVED_DEPENDENCIES_VAR resolved UNRESOLVED_DEPENDENCIES_VAR unresolved)
foreach(library IN LISTS resolved unresolved)
  get_filename_component(name ${library} NAME)
  if(name MATCHES "^libcurl")
    message(FATAL_ERROR "${PROGRAM} loads ${name} at start")
  endif()
endforeach()
