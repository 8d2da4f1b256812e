# What "cmake --install" puts under the prefix for the door (component hs12):
# the door, its manual page and its guides with the example node. The kit's
# files are component dev (cmake/kit.cmake); the tests stay in the build.
include(GNUInstallDirs)

set(HS12_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/hs12)

install(TARGETS hs12 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT hs12)
install(FILES docs/hs12.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT hs12)
install(FILES README.md DESTINATION ${HS12_DOCDIR} COMPONENT hs12)
# In a folder of their own, as in the source: docs/README.md would otherwise
# take README.md's place, and the links between the files keep working. The
# kit's guide goes with the kit.
file(GLOB HS12_GUIDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
list(FILTER HS12_GUIDES EXCLUDE REGEX "/portalkit\\.md$")
install(FILES ${HS12_GUIDES} DESTINATION ${HS12_DOCDIR}/docs COMPONENT hs12)
install(DIRECTORY examples/node DESTINATION ${HS12_DOCDIR}/examples COMPONENT hs12)
