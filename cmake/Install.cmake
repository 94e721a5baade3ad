# The programs find their files in their own folder, so everything goes into one, and bin/ gets links.
include(GNUInstallDirs)
set(program_folder lib/morvask)

install(TARGETS morvask farrowin DESTINATION ${program_folder})
install(FILES ${PROJECT_BINARY_DIR}/FileSetting.txt resources/prog.inf DESTINATION ${program_folder})
install(DIRECTORY docs/guide DESTINATION ${program_folder})
install(FILES resources/morvask.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES resources/icons/morvask.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES resources/icons/morvask.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/192x192/apps)

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/links)
foreach(program morvask farrowin)
    file(CREATE_LINK ../${program_folder}/${program} ${PROJECT_BINARY_DIR}/links/${program} SYMBOLIC)
    install(FILES ${PROJECT_BINARY_DIR}/links/${program} DESTINATION bin)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "The morvask developers" CACHE STRING "The maintainer that the package names")
set(CPACK_PACKAGE_DESCRIPTION "Finds live and deleted files on the NTFS, FAT, exFAT, ext and HFS+ volumes of a VHDX image.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt loads its window-system plugins at run time, where the scan for libraries cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core, xdg-utils")
include(CPack)
