# Ruffle, the Flash player the pages run in the web engine. scripts/install-deps
# fetches the pinned version into .deps/ruffle/ (version, integrity hash and
# the files wanted are recorded there). The build copies those files next to
# the reader (build/app/ruffle/, where it looks first) and installs them in
# share/quire/ruffle/. Without them the reader builds and runs as before, and
# movies do not play.
set(QUIRE_RUFFLE_SOURCE_DIR "${PROJECT_SOURCE_DIR}/.deps/ruffle" CACHE PATH
    "Folder with Ruffle's self-hosted files (made by scripts/install-deps)")
set(QUIRE_RUFFLE_BUILD_DIR "${PROJECT_BINARY_DIR}/app/ruffle")

if(EXISTS "${QUIRE_RUFFLE_SOURCE_DIR}/ruffle.js")
  set(QUIRE_HAVE_RUFFLE ON)
  file(STRINGS "${QUIRE_RUFFLE_SOURCE_DIR}/VERSION" QUIRE_RUFFLE_VERSION LIMIT_COUNT 1)
  file(GLOB ruffle_sources LIST_DIRECTORIES false
       "${QUIRE_RUFFLE_SOURCE_DIR}/*.js" "${QUIRE_RUFFLE_SOURCE_DIR}/*.wasm"
       "${QUIRE_RUFFLE_SOURCE_DIR}/LICENSE_*")
  set(ruffle_outputs)
  foreach(source ${ruffle_sources})
    get_filename_component(name "${source}" NAME)
    list(APPEND ruffle_outputs "${QUIRE_RUFFLE_BUILD_DIR}/${name}")
  endforeach()
  add_custom_command(OUTPUT ${ruffle_outputs}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${QUIRE_RUFFLE_BUILD_DIR}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ruffle_sources} "${QUIRE_RUFFLE_BUILD_DIR}"
    DEPENDS ${ruffle_sources}
    COMMENT "Copying Ruffle ${QUIRE_RUFFLE_VERSION} into the build tree")
  add_custom_target(quire_ruffle_files ALL DEPENDS ${ruffle_outputs})
  install(FILES ${ruffle_sources} DESTINATION ${CMAKE_INSTALL_DATADIR}/quire/ruffle)
  message(STATUS "Ruffle ${QUIRE_RUFFLE_VERSION}: ${QUIRE_RUFFLE_SOURCE_DIR}")
else()
  set(QUIRE_HAVE_RUFFLE OFF)
  add_custom_target(quire_ruffle_files)
  message(STATUS "Ruffle not found in ${QUIRE_RUFFLE_SOURCE_DIR} (scripts/install-deps "
                 "fetches it): Flash movies will not play")
endif()
