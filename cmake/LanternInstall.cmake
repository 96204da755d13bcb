# Installation: headers under a lantern/ prefix, both libraries, a CMake package with a core and
# a widgets component, and a pkg-config file for the core library. Every file belongs to one
# install component, which is what the Debian packages are cut along (packaging/Packaging.cmake):
#   core         the versioned core library                          liblantern-core0
#   widgets      the versioned widgets library                       liblantern-widgets0
#   core_dev     core-layer headers, the core link name, the core    liblantern-core-dev
#                targets, LanternConfig files, lantern-core.pc
#   widgets_dev  widget-layer headers, the widgets link name, the    liblantern-widgets-dev
#                widgets targets
#   program      the lantern program, desktop entry, icon, manual    lantern
#                page, README and the rules and unit examples
#   tools        the example programs and their manual pages         lantern-tools
# (0 is LANTERN_SOVERSION.)
set(LANTERN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Lantern)

# Consumers include <lantern/net/SocketHelper.h>, while the sources keep their short includes
# ("platform/StringList.h") against src/. Each public header is copied into the build tree with
# its own includes of project headers given the same prefix; those copies are what is
# installed. New headers need no change of their own, and nothing under src/ knows about it.
string(JOIN "|" lantern_layer_names ${core_layers} ${widget_layers})
set(lantern_staged_headers)
function(lantern_install_headers component)
  set(staged ${lantern_staged_headers})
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
      install(FILES ${copy} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/lantern/${layer}
        COMPONENT ${component})
    endforeach()
  endforeach()
  set(lantern_staged_headers ${staged} PARENT_SCOPE)
endfunction()
lantern_install_headers(core_dev ${core_layers})
lantern_install_headers(widgets_dev ${widget_layers})
add_custom_target(lantern_installed_headers ALL DEPENDS ${lantern_staged_headers})

install(TARGETS lantern-core EXPORT LanternCoreTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT core NAMELINK_COMPONENT core_dev)
install(TARGETS lantern-widgets EXPORT LanternWidgetsTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT widgets NAMELINK_COMPONENT widgets_dev)
install(TARGETS lantern RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)

# One targets file per component, so that asking for core alone never reads the Qt-bound one.
# The config file goes with the core: it must load with the widgets targets file absent.
install(EXPORT LanternCoreTargets NAMESPACE Lantern:: DESTINATION ${LANTERN_CMAKE_DIR}
  COMPONENT core_dev)
install(EXPORT LanternWidgetsTargets NAMESPACE Lantern:: DESTINATION ${LANTERN_CMAKE_DIR}
  COMPONENT widgets_dev)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/LanternConfig.cmake.in
  ${CMAKE_BINARY_DIR}/LanternConfig.cmake
  INSTALL_DESTINATION ${LANTERN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/LanternConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/LanternConfig.cmake ${CMAKE_BINARY_DIR}/LanternConfigVersion.cmake
  DESTINATION ${LANTERN_CMAKE_DIR} COMPONENT core_dev)

# The .pc file names its prefix plainly, as Debian's do (prefix=/usr in the packages), so it is
# the prefix installed into and known only then: the build tree keeps a template with everything
# else filled in, and each install writes the prefix in. A build against a package unpacked
# elsewhere points pkg-config there with PKG_CONFIG_SYSROOT_DIR.
set(LANTERN_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(LANTERN_PC_PREFIX @CMAKE_INSTALL_PREFIX@)
configure_file(cmake/lantern-core.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/lantern-core.pc.in @ONLY)
install(CODE "configure_file(\"${CMAKE_BINARY_DIR}/pkgconfig/lantern-core.pc.in\"
  \"${CMAKE_BINARY_DIR}/pkgconfig/lantern-core.pc\" @ONLY)" COMPONENT core_dev)
install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/lantern-core.pc DESTINATION ${LANTERN_PKGCONFIG_DIR}
  COMPONENT core_dev)
