# Installation: headers under a lantern/ prefix, both libraries, a CMake package with a core and
# a widgets component, and a pkg-config file for the core library. Every file belongs to one
# install component, which is what the Debian packages are cut along:
#   core     the versioned core library          widgets  the versioned widgets library
#   dev      headers, link names, CMake package, pkg-config file
#   program  the lantern program, its desktop entry, icon and manual page
#   examples the example programs (installed by cmake --install, not packaged)
set(LANTERN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lantern)

# Consumers include <lantern/net/SocketHelper.h>, while the sources keep their short includes
# ("platform/StringList.h") against src/. Each public header is copied into the build tree with
# its own includes of project headers given the same prefix; those copies are what is
# installed. New headers need no change of their own, and nothing under src/ knows about it.
string(JOIN "|" lantern_layer_names ${core_layers} ${widget_layers})
function(lantern_install_headers)
  set(staged)
  foreach(layer IN LISTS ARGN)
    foreach(header IN LISTS LANTERN_${layer}_HEADERS)
      get_filename_component(name ${header} NAME)
      set(copy ${CMAKE_BINARY_DIR}/include/lantern/${layer}/${name})
      add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -DIN=${header} -DOUT=${copy} "-DLAYERS=${lantern_layer_names}"
          -P ${PROJECT_SOURCE_DIR}/cmake/PrefixIncludes.cmake
        DEPENDS ${header} ${PROJECT_SOURCE_DIR}/cmake/PrefixIncludes.cmake
        VERBATIM)
      list(APPEND staged ${copy})
      install(FILES ${copy} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lantern/${layer} COMPONENT dev)
    endforeach()
  endforeach()
  add_custom_target(lantern_installed_headers ALL DEPENDS ${staged})
endfunction()
lantern_install_headers(${core_layers} ${widget_layers})

install(TARGETS lantern-core EXPORT LanternCoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT core NAMELINK_COMPONENT dev)
install(TARGETS lantern-widgets EXPORT LanternWidgetsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT widgets NAMELINK_COMPONENT dev)
install(TARGETS lantern RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# One targets file per component, so that asking for core alone never reads the Qt-bound one.
install(EXPORT LanternCoreTargets NAMESPACE Lantern:: DESTINATION ${LANTERN_CMAKE_DIR}
  COMPONENT dev)
install(EXPORT LanternWidgetsTargets NAMESPACE Lantern:: DESTINATION ${LANTERN_CMAKE_DIR}
  COMPONENT dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/LanternConfig.cmake.in
  ${CMAKE_BINARY_DIR}/LanternConfig.cmake
  INSTALL_DESTINATION ${LANTERN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/LanternConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/LanternConfig.cmake ${CMAKE_BINARY_DIR}/LanternConfigVersion.cmake
  DESTINATION ${LANTERN_CMAKE_DIR} COMPONENT dev)

# The .pc file names its prefix plainly, as Debian's do (prefix=/usr in the packages), so it is
# the prefix installed into and known only then: the build tree keeps a template with everything
# else filled in, and each install writes the prefix in. A build against a package unpacked
# elsewhere points pkg-config there with PKG_CONFIG_SYSROOT_DIR.
set(LANTERN_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(LANTERN_PC_PREFIX @CMAKE_INSTALL_PREFIX@)
configure_file(cmake/lantern-core.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/lantern-core.pc.in @ONLY)
install(CODE "configure_file(\"${CMAKE_BINARY_DIR}/pkgconfig/lantern-core.pc.in\"
  \"${CMAKE_BINARY_DIR}/pkgconfig/lantern-core.pc\" @ONLY)" COMPONENT dev)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/lantern-core.pc DESTINATION ${LANTERN_PKGCONFIG_DIR}
  COMPONENT dev)
