# What "cmake --install" puts under the prefix: the door, its manual page and
# its guides with the example node. The libraries and tests stay in the build.
include(GNUInstallDirs)

# The door's name, not the framework's, since the door is all that is installed.
set(HS12_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/hs12)

install(TARGETS hs12 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/hs12.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${HS12_DOCDIR})
# In a folder of their own, as in the source: docs/README.md would otherwise
# take README.md's place, and the links between the files keep working.
file(GLOB HS12_GUIDES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES ${HS12_GUIDES} DESTINATION ${HS12_DOCDIR}/docs)
install(DIRECTORY examples/node DESTINATION ${HS12_DOCDIR}/examples)
