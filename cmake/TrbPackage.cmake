# Debian packages (make package, CPack): libqeltrbs1 (the libraries and the
# Qt dialog host), libqeltrbs-dev (headers, development links, pkg-config
# and CMake files) and trbdaq (the command-line tool and the machine
# service, with the manual pages and bash completion). Programs are
# stripped; shared-library dependencies come from dpkg-shlibdeps.
set(CPACK_PACKAGE_NAME qeltrbs)
set(CPACK_PACKAGE_VENDOR "TRB driver package")
set(CPACK_PACKAGE_CONTACT "TRB driver package maintainers <trb-driver@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)
set(CPACK_COMPONENTS_ALL runtime dev tools)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    ${CMAKE_BINARY_DIR}/DLL ${CMAKE_BINARY_DIR}/platform/win32)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libqeltrbs1)
# The library package's shlibs and its ldconfig trigger (rather than
# maintainer scripts that call ldconfig).
set(control ${CMAKE_BINARY_DIR}/packaging/control-runtime)
file(MAKE_DIRECTORY ${control})
file(WRITE ${control}/shlibs
     "libqeltrbs ${PROJECT_VERSION_MAJOR} libqeltrbs1 (>= ${PROJECT_VERSION})\n"
     "libtrbwin32 ${PROJECT_VERSION_MAJOR} libqeltrbs1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA "${control}/shlibs;${control}/triggers")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "driver library of the TRB data-acquisition cards\nlibqeltrbs measures, drives and acquires with the TRB cards through their\nkernel devices, which the machine service (package trbdaq) provides.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libqeltrbs-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "driver library of the TRB data-acquisition cards (development files)\nHeaders, pkg-config file (qeltrbs) and CMake package (find_package(qeltrbs),\ntarget qeltrbs::qeltrbs) for programs that use libqeltrbs.")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME trbdaq)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION science)
set(CPACK_COMPONENT_TOOLS_DEPENDS runtime)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "command-line tool and machine service of the TRB data-acquisition cards\ntrbdaq configures, measures and drives the cards; trbsimd, the machine\nservice, holds the simulated cards for every program.")

# Every package carries its copyright and changelog, as Debian's policy asks.
foreach(component runtime dev tools)
  string(TOUPPER ${component} upper)
  set(package ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(doc ${CMAKE_BINARY_DIR}/packaging/${package})
  file(MAKE_DIRECTORY ${doc})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${doc}/copyright COPYONLY)
  add_custom_command(OUTPUT ${doc}/changelog.Debian.gz
    COMMAND sed -e "s/@PACKAGE@/${package}/" -e "s/@VERSION@/${PROJECT_VERSION}-1/"
            ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian > ${doc}/changelog.Debian
    COMMAND gzip -9nf ${doc}/changelog.Debian
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian)
  add_custom_target(changelog_${component} ALL DEPENDS ${doc}/changelog.Debian.gz)
  install(FILES ${doc}/copyright ${doc}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

include(CPack)
