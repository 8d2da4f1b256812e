# PortalKit as a kit for other doors: one static library of the framework and
# the real platform layer, its headers, a CMake package and a pkg-config file.
# Built apart from the door's libraries, without link-time optimisation, so
# that any compiler can link it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(PORTALKIT_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/PortalKit)
set(PORTALKIT_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/portalkit)

add_library(kit STATIC ${PORTAL_CORE_SOURCES} ${PORTAL_HOST_SOURCES} ${PORTAL_FRAMEWORK_SOURCES})
set_target_properties(kit PROPERTIES
  OUTPUT_NAME portalkit
  EXPORT_NAME portalkit
  ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/kit
  INTERPROCEDURAL_OPTIMIZATION OFF)
target_include_directories(kit PRIVATE ${NCURSESW_INCLUDE_DIR} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(kit PUBLIC cxx_std_20)
target_link_libraries(kit INTERFACE ${CMAKE_DL_LIBS})

# What a door needs to link besides the library, as this build made it: the
# sanitizers it was built with; else the C++ runtime linked in, so that a
# door, like hs12, needs only the C library and starts as fast. A door that
# sets its property PORTALKIT_SHARED_RUNTIME links the runtime shared.
if(PORTAL_SANITIZE)
  set(PORTALKIT_LINK_OPTIONS -fsanitize=address,undefined)
elseif(PORTAL_STATIC_LIBS)
  set(PORTALKIT_LINK_OPTIONS -static-libstdc++ -static-libgcc)
endif()
foreach(option IN LISTS PORTALKIT_LINK_OPTIONS)
  if(PORTAL_SANITIZE)
    target_link_options(kit INTERFACE ${option})
  else()
    target_link_options(kit INTERFACE $<$<NOT:$<BOOL:$<TARGET_PROPERTY:PORTALKIT_SHARED_RUNTIME>>>:${option}>)
  endif()
endforeach()
string(JOIN " " PORTALKIT_PC_LINK_OPTIONS ${PORTALKIT_LINK_OPTIONS} ${CMAKE_DL_LIBS})
if(CMAKE_DL_LIBS)
  string(REPLACE "${CMAKE_DL_LIBS}" "-l${CMAKE_DL_LIBS}" PORTALKIT_PC_LINK_OPTIONS "${PORTALKIT_PC_LINK_OPTIONS}")
endif()

install(TARGETS kit EXPORT PortalKitTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES portalkit.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/portalkit COMPONENT dev)
foreach(header portal/session.h platform/platform.h display/display.h getsys/getsys.h putsys/putsys.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/portalkit/${folder} COMPONENT dev)
endforeach()

install(EXPORT PortalKitTargets NAMESPACE PortalKit:: DESTINATION ${PORTALKIT_CMAKEDIR} COMPONENT dev)
configure_package_config_file(cmake/PortalKitConfig.cmake.in ${CMAKE_BINARY_DIR}/kit/PortalKitConfig.cmake
  INSTALL_DESTINATION ${PORTALKIT_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kit/PortalKitConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kit/PortalKitConfig.cmake ${CMAKE_BINARY_DIR}/kit/PortalKitConfigVersion.cmake
  DESTINATION ${PORTALKIT_CMAKEDIR} COMPONENT dev)

# The prefix comes from where the file lies, so that an install anywhere
# (cmake --install --prefix, DESTDIR, the package) finds its own files.
file(RELATIVE_PATH PORTALKIT_PC_TO_PREFIX ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" PORTALKIT_PC_TO_PREFIX "${PORTALKIT_PC_TO_PREFIX}")
configure_file(cmake/portalkit.pc.in ${CMAKE_BINARY_DIR}/kit/portalkit.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kit/portalkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

install(FILES docs/portalkit.md DESTINATION ${PORTALKIT_DOCDIR} COMPONENT dev)
install(DIRECTORY examples/oneliner examples/hello DESTINATION ${PORTALKIT_DOCDIR}/examples COMPONENT dev)
