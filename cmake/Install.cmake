# What `cmake --install` puts in place, and the Debian package `cpack -G DEB` makes of it:
# the two programs, the libraries with their headers, the CMake package and the
# pkg-config file, the manual pages, bash completion, the copyright file with the
# licence, and the window's desktop entry and icons.
include(CMakePackageConfigHelpers)

install(TARGETS ruvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ruvo_shared ruvo_static EXPORT ruvoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/ruvo DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(ruvo_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ruvo)
install(EXPORT ruvoTargets NAMESPACE ruvo:: DESTINATION ${ruvo_cmake_dir})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ruvoConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ruvoConfig.cmake INSTALL_DESTINATION ${ruvo_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ruvoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ruvoConfig.cmake ${PROJECT_BINARY_DIR}/ruvoConfigVersion.cmake
  DESTINATION ${ruvo_cmake_dir})

# The pkg-config file names the prefix installed to, which is known only when installing
# (`cmake --install --prefix DIR`, or /usr for the Debian package), so it is written
# then; the install folders may also be given as absolute paths.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(RUVO_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(RUVO_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
install(CODE "
  set(PROJECT_VERSION ${PROJECT_VERSION})
  set(RUVO_PC_LIBDIR [[${RUVO_PC_LIBDIR}]])
  set(RUVO_PC_INCLUDEDIR [[${RUVO_PC_INCLUDEDIR}]])
  set(RUVO_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/ruvo.pc.in\" \"${PROJECT_BINARY_DIR}/ruvo.pc\" @ONLY)
")
install(FILES ${PROJECT_BINARY_DIR}/ruvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(TARGET ruvo_man)
  install(FILES ${PROJECT_BINARY_DIR}/man/ruvo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
# Completion for bash, from the usage text of the installed tool when completing.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/ruvo.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ruvo)
# The licence, and the Debian copyright file that carries it.
set(CPACK_PACKAGE_CONTACT "RUVO CODEC developers <ruvo-codec@localhost>")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license_text)
string(REGEX REPLACE "\n$" "" license_text "${license_text}")
string(REGEX REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REGEX REPLACE "\n" "\n " RUVO_LICENSE_TEXT " ${license_text}")
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${PROJECT_BINARY_DIR}/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/ruvo)

if(TARGET ruvo-blocks)
  install(TARGETS ruvo-blocks RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/ruvo-blocks.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET ruvo-codec)
  install(TARGETS ruvo-codec RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/ruvo-codec.1
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# On Linux: the desktop entry, and the icon at the usual sizes, drawn by the window's
# own code at build time (a Qt program, so not in a Windows build, whose programs carry
# the icon among their resources).
if(TARGET ruvo-codec AND NOT WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/ruvo-codec.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(RUVO_ICON_SIZES 16 22 24 32 48 64 128 256)
  add_executable(ruvo-icon-render ${PROJECT_SOURCE_DIR}/packaging/IconRender.cpp)
  target_link_libraries(ruvo-icon-render PRIVATE ruvo_main)
  set_target_properties(ruvo-icon-render PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
  set(icon_dir ${PROJECT_BINARY_DIR}/icons)
  set(icon_files)
  foreach(size ${RUVO_ICON_SIZES})
    list(APPEND icon_files ${icon_dir}/${size}x${size}/apps/ruvo-codec.png)
  endforeach()
  add_custom_command(OUTPUT ${icon_files}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
            $<TARGET_FILE:ruvo-icon-render> ${icon_dir} ${RUVO_ICON_SIZES}
    DEPENDS ruvo-icon-render
    COMMENT "Drawing the window's icon at ${RUVO_ICON_SIZES} pixels")
  add_custom_target(ruvo_icons ALL DEPENDS ${icon_files})
  install(DIRECTORY ${icon_dir}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
    FILES_MATCHING PATTERN "*.png")
endif()

# The Debian package.
set(CPACK_PACKAGE_NAME ruvo)
set(CPACK_PACKAGE_VENDOR "RUVO CODEC")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "packed block codec: tool, window, library and Python module")
set(CPACK_PACKAGE_DESCRIPTION
  "Converts data between plain bytes and the packed block, an LZ77-family form with no\n header. Finds blocks inside images, takes them out and puts edited data back.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module is built for one version of Debian's Python.
if(TARGET ruvo_python AND RUVO_PYTHON_VERSION)
  string(REGEX REPLACE "[0-9]+$" "" python_major "${RUVO_PYTHON_VERSION}")
  string(REGEX MATCH "[0-9]+$" python_minor "${RUVO_PYTHON_VERSION}")
  math(EXPR python_next "${python_minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "python3 (>= ${RUVO_PYTHON_VERSION}), python3 (<< ${python_major}${python_next})")
endif()
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
set(CPACK_GENERATOR DEB)
include(CPack)
