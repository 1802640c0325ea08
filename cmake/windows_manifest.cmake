# lumenook_windows_manifest(<target> <assembly name>)
# Embeds the application manifest (manifest/windows/program.manifest.in) into a Windows program: the
# assembly's name and version, asInvoker, Windows 10 and 11 as the supported systems, per-monitor (v2)
# DPI awareness, so that the coordinates UI Automation and the window functions answer are the screen's
# own pixels at any scaling, and the long-path opt-in.
enable_language(RC)
set(LUMENOOK_MANIFEST_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../manifest/windows)

function(lumenook_windows_manifest target name)
  set(LUMENOOK_MANIFEST_NAME ${name})
  set(LUMENOOK_MANIFEST_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(LUMENOOK_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${LUMENOOK_MANIFEST_SOURCE_DIR}/program.manifest.in ${LUMENOOK_MANIFEST_FILE} @ONLY)
  configure_file(${LUMENOOK_MANIFEST_SOURCE_DIR}/program.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc)
  # windres reads the manifest when the resource is compiled: a changed manifest rebuilds it.
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_manifest.rc PROPERTIES
    OBJECT_DEPENDS ${LUMENOOK_MANIFEST_FILE})
endfunction()
