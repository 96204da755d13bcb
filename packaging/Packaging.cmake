# The program's desktop integration and the Debian packages, cut along the install components
# (see cmake/LanternInstall.cmake). `bash scripts/package.sh` makes the packages from this build
# tree; nothing is compiled again for them.
set(LANTERN_PACKAGING_DIR ${CMAKE_CURRENT_LIST_DIR})

install(FILES ${LANTERN_PACKAGING_DIR}/lantern.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${LANTERN_PACKAGING_DIR}/lantern.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)

# The manual pages are written by hand in docs/man/: lantern.1 goes with the program, every
# other page with the example program of its name. Installed gzipped, reproducibly (-n).
find_program(LANTERN_GZIP gzip REQUIRED)
file(GLOB lantern_man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/*.1)
set(lantern_man_gz)
foreach(page IN LISTS lantern_man_pages)
  get_filename_component(name ${page} NAME)
  if(name STREQUAL "lantern.1")
    set(component program)
  elseif(LANTERN_EXAMPLES)
    set(component tools)
  else()
    continue()
  endif()
  set(copy ${CMAKE_BINARY_DIR}/packaging/man/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${page} ${copy}
    COMMAND ${LANTERN_GZIP} -9nf ${copy}
    DEPENDS ${page} VERBATIM)
  list(APPEND lantern_man_gz ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
endforeach()
add_custom_target(lantern_man_pages ALL DEPENDS ${lantern_man_gz})

# Debian packages: one per component. The runtime library packages are named after their
# sonames (LANTERN_SOVERSION), as Debian's are, so that a new binary interface can be installed
# beside the old one.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lantern)
set(CPACK_PACKAGE_VENDOR "the Lantern developers")
set(CPACK_PACKAGE_CONTACT "Lantern developers <lantern@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program l10n core widgets core_dev widgets_dev)
if(LANTERN_EXAMPLES)
  list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Library dependencies come from dpkg-shlibdeps; the libraries publish shlibs files so that
# the program's dependency on them is computed the same way.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
# The program's own libraries are staged beside it, not installed: dpkg-shlibdeps runs in
# each component's staging folder and is shown them there; the dependencies on their packages
# come from the component dependencies below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ../core${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}
  ../widgets${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
# The loader cache is refreshed by dpkg's ldconfig trigger once per run of dpkg. CPack (3.25)
# also writes a postinst and postrm calling ldconfig into every package with a library under
# /usr/lib, and has no setting against it: scripts/package.sh takes them out afterwards.
set(CPACK_DEBIAN_CORE_PACKAGE_CONTROL_EXTRA ${LANTERN_PACKAGING_DIR}/triggers)
set(CPACK_DEBIAN_WIDGETS_PACKAGE_CONTROL_EXTRA ${LANTERN_PACKAGING_DIR}/triggers)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME lantern)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS fonts-vlgothic)
set(CPACK_COMPONENT_PROGRAM_DEPENDS core widgets l10n)
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "play the server side of TCP conversations by hand
Type a port and press Run: every client that connects gets a window of its own
that shows each line the client sends and takes the replies you type. A file
can be sent as the reply, a given number of bytes received into a file, and
the connection closed, for up to 4096 connections at once.

Useful for trying out mail, web or chat clients against a server that does
not exist yet, reproducing a misbehaving server, or teaching line protocols.")

# The catalogues of the program and the tools, one package for both.
set(CPACK_DEBIAN_L10N_PACKAGE_NAME lantern-l10n)
set(CPACK_DEBIAN_L10N_PACKAGE_SECTION localization)
set(CPACK_COMPONENT_L10N_DESCRIPTION "Lantern's catalogues of interface texts
The Japanese and English texts of the lantern program and the lantern-tools
programs. The locale (or LANTERN_LANG) chooses one at start-up: Japanese for
a ja* locale, English for any other.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME lantern-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION net)
set(CPACK_COMPONENT_TOOLS_DEPENDS core widgets l10n)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "small web and mail tools built on the Lantern library
Three command-line programs made with the Lantern core library:
lantern-harvest fetches a web page over HTTP/1.0 and lists its links, images
and keyword hits; lantern-mime-tree prints a mail message's part tree, decoded
headers and Received trail; lantern-pop3-fetch fetches a POP3 account into a
folder and remembers what it has fetched.")

set(CPACK_DEBIAN_CORE_PACKAGE_NAME liblantern-core${LANTERN_SOVERSION})
set(CPACK_DEBIAN_CORE_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_CORE_DESCRIPTION "Lantern component library (runtime, no window toolkit)
The library the Lantern program is made of: a buffered line and block reader
and writer over blocking sockets, server and client connection-thread
skeletons, an inter-thread messenger, a regular-expression object, Japanese
encoding conversion, MIME message models, a POP3 client with a mailbox store,
an HTTP/1.0 client with a link harvester and a URL database.

This package contains the shared library; it does not need Qt.")

set(CPACK_DEBIAN_WIDGETS_PACKAGE_NAME liblantern-widgets${LANTERN_SOVERSION})
set(CPACK_DEBIAN_WIDGETS_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_WIDGETS_DEPENDS core)
set(CPACK_COMPONENT_WIDGETS_DESCRIPTION "Lantern component library (runtime, Qt 6 parts)
The parts of the Lantern library that need a window toolkit: binding of form
controls to validated values, a drop target, and the thin toolkit layer over
Qt 6 Widgets beneath them.

This package contains the shared library.")

set(CPACK_DEBIAN_CORE_DEV_PACKAGE_NAME liblantern-core-dev)
set(CPACK_DEBIAN_CORE_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_CORE_DEV_DEPENDS core)
set(CPACK_COMPONENT_CORE_DEV_DESCRIPTION "Lantern component library (development files, no Qt)
Headers of the core library under lantern/ (platform, text, net, mime, mail,
web), its link name, the CMake package (find_package(Lantern COMPONENTS core)
needs no Qt) and a pkg-config file, lantern-core.")

set(CPACK_DEBIAN_WIDGETS_DEV_PACKAGE_NAME liblantern-widgets-dev)
set(CPACK_DEBIAN_WIDGETS_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_WIDGETS_DEV_DEPENDS core_dev widgets)
set(CPACK_DEBIAN_WIDGETS_DEV_PACKAGE_DEPENDS qt6-base-dev)
set(CPACK_COMPONENT_WIDGETS_DEV_DESCRIPTION "Lantern component library (development files, Qt 6 parts)
Headers of the widgets library under lantern/ (toolkit, ddx, ole), its link
name and the widgets component of the CMake package,
find_package(Lantern COMPONENTS widgets), which needs Qt 6 Widgets.")

# Every package carries its copyright and changelog in its own documentation folder.
string(TIMESTAMP LANTERN_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  set(LANTERN_DEB_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(docdir ${CMAKE_BINARY_DIR}/packaging/doc/${LANTERN_DEB_PACKAGE})
  configure_file(${LANTERN_PACKAGING_DIR}/copyright.in ${docdir}/copyright COPYONLY)
  configure_file(${LANTERN_PACKAGING_DIR}/changelog.in ${docdir}/changelog.Debian @ONLY)
  add_custom_command(OUTPUT ${docdir}/changelog.Debian.gz
    COMMAND ${LANTERN_GZIP} -9nkf ${docdir}/changelog.Debian
    DEPENDS ${docdir}/changelog.Debian VERBATIM)
  list(APPEND lantern_package_docs ${docdir}/changelog.Debian.gz)
  install(FILES ${docdir}/copyright ${docdir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${LANTERN_DEB_PACKAGE} COMPONENT ${component})
endforeach()
add_custom_target(lantern_package_docs ALL DEPENDS ${lantern_package_docs})

include(CPack)
