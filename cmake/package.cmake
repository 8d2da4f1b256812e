# "cmake --build build --target package" makes two Debian packages of what
# cmake/install.cmake and cmake/kit.cmake install: hs12_<version>_<arch>.deb
# of component hs12 and libportalkit-dev_<version>_<arch>.deb of component dev.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME portalkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Seed 20c26e8e maintainers <maintainers@users.noreply.c-seed-20c26e8e.example>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL hs12 dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SOURCE portalkit)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPACK_PACKAGE_DESCRIPTION_SUMMARY stays unset: CPack would put it before
# each package's own summary, the first line of its description.
# One line of the control file per line here, as Debian wraps them.
set(CPACK_DEBIAN_HS12_PACKAGE_NAME hs12)
set(CPACK_DEBIAN_HS12_PACKAGE_SECTION comm)
string(JOIN "\n" CPACK_DEBIAN_HS12_DESCRIPTION
  "BBS door that lets a caller play the next door under a granted alias"
  "Handle Switch runs between a BBS and the next door, typically a game. The"
  "caller picks one of the aliases the sysop granted in names.dat, and the"
  "door writes a copy of the drop file (DOOR.SYS, DOOR32.SYS, DORINFOx.DEF,"
  "CALLINFO.BBS, SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS, TRIBBS.SYS,"
  "PCBOARD.SYS or USERS.SYS) with that name, every other byte as the BBS"
  "wrote it, for the next door to read. It takes the caller's connection on"
  "standard input and output, a socket or a serial line, and lets the sysop"
  "watch a call from any terminal.")
# The console's terminal library is loaded only when a sysop's terminal is attached.
set(CPACK_DEBIAN_HS12_PACKAGE_RECOMMENDS libncursesw6)
find_program(PORTAL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(PORTAL_FILE file)
if(PORTAL_DPKG_SHLIBDEPS AND PORTAL_FILE)
  set(CPACK_DEBIAN_HS12_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_HS12_PACKAGE_DEPENDS libc6)
endif()

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libportalkit-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
string(JOIN "\n" CPACK_DEBIAN_DEV_DESCRIPTION
  "C++ framework for writing BBS doors (static library and headers)"
  "PortalKit is the framework Handle Switch is built on, for doors written"
  "in C++20. A door built with it reads the drop file its BBS wrote (DOOR.SYS,"
  "DOOR32.SYS, DORINFOx.DEF and the other common kinds) and writes it back at"
  "the end, talks to the caller on standard input and output, a socket or a"
  "serial line, shows ANSI and plain text files, reads keys and hot keys with"
  "a time-out, keeps the time limit and the inactivity time-out, shares data"
  "between nodes under a lock, and gives the sysop a console and a monitor"
  "with a status line and the sysop's keys."
  ""
  "This package holds the static library libportalkit.a, the headers under"
  "include/portalkit, a CMake package (find_package(PortalKit)), a pkg-config"
  "file (portalkit), the kit's guide and example doors. A door linked with"
  "it needs only the C library at run time, and libncursesw6 for a console.")
# A door links against the C library and, unless it sets
# PORTALKIT_SHARED_RUNTIME, the compiler's static C++ runtime (cmake/kit.cmake).
set(PORTALKIT_DEV_DEPENDS "libc6-dev | libc-dev")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REGEX MATCH "^[0-9]+" PORTAL_GCC_MAJOR "${CMAKE_CXX_COMPILER_VERSION}")
  string(APPEND PORTALKIT_DEV_DEPENDS ", libstdc++-${PORTAL_GCC_MAJOR}-dev | libstdc++-dev")
endif()
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${PORTALKIT_DEV_DEPENDS}")
# Its doors load the terminal library for a sysop's console, as hs12 does.
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "g++ | c++-compiler, pkgconf | pkg-config, libncursesw6")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS cmake)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)

# Every Debian package has its copyright and changelog in its own doc folder;
# only the packages get them, not a plain "cmake --install".
set(PORTAL_DEBIAN_DIR ${CMAKE_CURRENT_LIST_DIR}/debian)
file(STRINGS ${PORTAL_DEBIAN_DIR}/changelog PORTAL_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT PORTAL_CHANGELOG_TOP MATCHES "^portalkit \\(${PROJECT_VERSION}\\) ")
  message(WARNING "cmake/debian/changelog has no entry for ${PROJECT_VERSION} at its top")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PORTAL_DEBIAN_DIR}/changelog)
# Without gzip's name and time stamp the package is the same at every build.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/debian)
execute_process(COMMAND gzip -9nc ${PORTAL_DEBIAN_DIR}/changelog
  OUTPUT_FILE ${CMAKE_BINARY_DIR}/debian/changelog.gz RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "gzip -9n cmake/debian/changelog failed")
endif()
foreach(component IN ITEMS hs12 dev)
  string(TOUPPER ${component} upper)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PORTAL_DEBIAN_DIR}/copyright ${CMAKE_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${docdir} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# Stripping leaves an archive alone; the packaged one loses only its debugging
# information, so that doors still link against its symbols.
if(TARGET kit)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment --remove-section=.note
        --enable-deterministic-archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:kit>\"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"strip --strip-debug $<TARGET_FILE_NAME:kit> failed\")
      endif()
    endif()" COMPONENT dev)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-man.cmake)
include(CPack)
