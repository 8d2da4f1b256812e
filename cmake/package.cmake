# "cmake --build build --target package" makes hs12_<version>_<arch>.deb of
# what cmake/install.cmake installs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME hs12)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Seed 20c26e8e maintainers <maintainers@users.noreply.c-seed-20c26e8e.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "BBS door that lets a caller play the next door under a granted alias")
# One line of the control file per line here, as Debian wraps them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Handle Switch runs between a BBS and the next door, typically a game. The"
  "caller picks one of the aliases the sysop granted in names.dat, and the"
  "door writes a copy of the drop file (DOOR.SYS, DOOR32.SYS, DORINFOx.DEF,"
  "CALLINFO.BBS, SFDOORS.DAT, USERINFO.DAT, GTUSER.BBS, TRIBBS.SYS,"
  "PCBOARD.SYS or USERS.SYS) with that name, every other byte as the BBS"
  "wrote it, for the next door to read. It takes the caller's connection on"
  "standard input and output, a socket or a serial line, and lets the sysop"
  "watch a call from any terminal.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The console's terminal library is loaded only when a sysop's terminal is attached.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libncursesw6)
find_program(PORTAL_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(PORTAL_FILE file)
if(PORTAL_DPKG_SHLIBDEPS AND PORTAL_FILE)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress-man.cmake)
include(CPack)
