# Installing Lumarin (cmake --install) and packaging it as a .deb
# (cmake --build build --target package). Included from the top-level
# CMakeLists.txt so that CPack sees these settings.
include(GNUInstallDirs)

# The PNG sizes of the icon, drawn at build time from the one SVG.
add_executable(lumarin_render_icon ${CMAKE_SOURCE_DIR}/packaging/render_icon.cpp)
target_link_libraries(lumarin_render_icon PRIVATE Qt6::Gui)
set(LUMARIN_ICON_SVG ${CMAKE_SOURCE_DIR}/packaging/icons/lumarin.svg)
set(LUMARIN_ICON_PNGS)
foreach(size 16 24 32 48 64 128 256)
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/lumarin.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
    COMMAND lumarin_render_icon ${LUMARIN_ICON_SVG} ${size} ${png}
    DEPENDS lumarin_render_icon ${LUMARIN_ICON_SVG} VERBATIM)
  list(APPEND LUMARIN_ICON_PNGS ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_target(lumarin_icons ALL DEPENDS ${LUMARIN_ICON_PNGS})

install(TARGETS lumarin lumarin-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lumarin.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/lumarin-marc.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.lumarin.Lumarin.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${LUMARIN_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumarin)
set(CPACK_PACKAGE_VENDOR "Lumarin")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_PACKAGE_CONTACT "Lumarin maintainers <lumarin@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "library acquisitions desk: duplicate checking, on-site purchasing, MARC tools")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The shared libraries come from dpkg-shlibdeps; the Qt platform plugins and
# the CJK font are loaded at run time, so they are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)

# A direct install (not the package's staging, whose own triggers do this)
# refreshes the desktop's MIME and application databases when the tools are
# there, so that the file manager knows MARC files at once.
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "" AND NOT CMAKE_INSTALL_PREFIX MATCHES "_CPack_Packages")
    find_program(LUMARIN_UPDATE_MIME update-mime-database)
    find_program(LUMARIN_UPDATE_DESKTOP update-desktop-database)
    if(LUMARIN_UPDATE_MIME)
      execute_process(COMMAND ${LUMARIN_UPDATE_MIME} "${CMAKE_INSTALL_PREFIX}/share/mime" OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(LUMARIN_UPDATE_DESKTOP)
      execute_process(COMMAND ${LUMARIN_UPDATE_DESKTOP} "${CMAKE_INSTALL_PREFIX}/share/applications"
                      OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
]])

include(CPack)
