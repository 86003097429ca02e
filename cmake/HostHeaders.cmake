# For a cross build: the header-only libraries (CLI11, nlohmann/json) are taken from
# the build machine's Debian packages, but only those two folders, copied into the
# build folder, so that no other header of the build machine leaks into the build.
# Defines the same targets as their own CMake packages.
foreach(lib CLI nlohmann)
  find_path(RUVO_HOST_${lib}_DIR ${lib} PATHS /usr/include /usr/local/include
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT RUVO_HOST_${lib}_DIR)
    message(FATAL_ERROR "${lib}/ headers not found (Debian: libcli11-dev, nlohmann-json3-dev)")
  endif()
  file(COPY ${RUVO_HOST_${lib}_DIR}/${lib} DESTINATION ${CMAKE_BINARY_DIR}/host-headers)
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
foreach(target CLI11::CLI11 nlohmann_json::nlohmann_json)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES
                                             ${CMAKE_BINARY_DIR}/host-headers)
endforeach()
