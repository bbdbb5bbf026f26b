# How Wendrake installs as a desktop program (`cmake --install`), and the Debian package made from
# the same rules (`cpack`, see scripts/package.sh). Included by CMakeLists.txt in a full build.
#
#   <prefix>/bin/wendrake
#   <prefix>/lib/wendrake/page-extension/libwendrake-page.so   loaded by the page's process; found from the binary
#   <prefix>/share/wendrake/gazetteer.sqlite          read by every user; found from the binary
#   <prefix>/share/applications/org.wendrake.Wendrake.desktop
#   <prefix>/share/metainfo/org.wendrake.Wendrake.metainfo.xml
#   <prefix>/share/icons/hicolor/<size>/apps/org.wendrake.Wendrake.{png,svg}
#
# The page and the map files are inside the binary; nothing else is read from disk but the gazetteer
# and the page's module.

set(WENDRAKE_APP_ID org.wendrake.Wendrake)

# The icon: the brand mark, drawn at the sizes desktops ask the hicolor theme for. The window and
# the build tree's program take it from build/icons (src/shell/app.cc).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(WENDRAKE_ICON_SOURCE ${CMAKE_SOURCE_DIR}/web/public/brand/favicon.svg)
set(WENDRAKE_ICONS_DIR ${CMAKE_BINARY_DIR}/icons/hicolor)
set(WENDRAKE_ICON_FILES)
foreach(size 16 22 24 32 48 64 128 256 512)
  set(icon ${WENDRAKE_ICONS_DIR}/${size}x${size}/apps/${WENDRAKE_APP_ID}.png)
  add_custom_command(
    OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${WENDRAKE_ICONS_DIR}/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${icon} ${WENDRAKE_ICON_SOURCE}
    DEPENDS ${WENDRAKE_ICON_SOURCE}
    VERBATIM)
  list(APPEND WENDRAKE_ICON_FILES ${icon})
endforeach()
set(icon ${WENDRAKE_ICONS_DIR}/scalable/apps/${WENDRAKE_APP_ID}.svg)
add_custom_command(
  OUTPUT ${icon}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${WENDRAKE_ICONS_DIR}/scalable/apps
  COMMAND ${CMAKE_COMMAND} -E copy ${WENDRAKE_ICON_SOURCE} ${icon}
  DEPENDS ${WENDRAKE_ICON_SOURCE}
  VERBATIM)
list(APPEND WENDRAKE_ICON_FILES ${icon})
add_custom_target(wendrake_icons ALL DEPENDS ${WENDRAKE_ICON_FILES} COMMENT "Drawing the program's icons")
add_dependencies(wendrake wendrake_icons)

# The desktop entry and the software listing carry the project's version and description.
configure_file(${CMAKE_SOURCE_DIR}/packaging/${WENDRAKE_APP_ID}.desktop.in
  ${CMAKE_BINARY_DIR}/desktop/${WENDRAKE_APP_ID}.desktop @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${WENDRAKE_APP_ID}.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/desktop/${WENDRAKE_APP_ID}.metainfo.xml @ONLY)

install(TARGETS wendrake RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A private module of the program, not a library for others: lib/wendrake whatever the system's
# library folder, so that the binary finds it at the same place under any prefix.
install(TARGETS wendrake_page_extension LIBRARY DESTINATION lib/wendrake/page-extension)
# Written readable by all by its builder; said again here, since the install would otherwise keep
# whatever a hand-made copy had.
install(FILES ${WENDRAKE_GAZETTEER} DESTINATION ${CMAKE_INSTALL_DATADIR}/wendrake
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${WENDRAKE_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/desktop/${WENDRAKE_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${WENDRAKE_ICONS_DIR} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)

# ---------------------------------------------------------------------------
# The Debian package: the same files under /usr, with the libraries the binary links found by
# dpkg-shlibdeps, and the programs it runs named beside them.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME wendrake)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "Wendrake keeps family trees in SQLite databases on your own computer. It imports GEDCOM files, \
reviews a tree for research issues and helps repair them, resolves place names against an offline \
gazetteer and maps them, searches public record services, and writes zip backups.")
set(CPACK_PACKAGE_CONTACT "Wendrake developers")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs it runs itself: bubblewrap (the page's sandbox is tried with it) and the desktop's
# link opener.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "bubblewrap, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
