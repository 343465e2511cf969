# `cpack -G DEB` in a build folder configured with -DVARDEX_STATE_DIR=/var/lib/vardex gives
# the package for a Linux PC: programs below /usr/lib/vardex, links in /usr/bin, the udev
# rules, the CAN firmware folder /var/lib/vardex/canmod_fw (root's: an administrator or a
# firmware package fills it) and the tmpfiles.d entry that makes the tools' lock files.
set(CPACK_PACKAGE_NAME vardex)
set(CPACK_PACKAGE_VENDOR "vardex developers")
set(CPACK_PACKAGE_CONTACT "vardex developers <vardex@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Firmware updater for CPR training manikins")
set(CPACK_PACKAGE_DESCRIPTION
  "Finds manikins on their USB serial port, updates the CAN modules inside them and their main board through its USB DFU boot loader, and reports every run. Includes vardexctl (service commands) and vardex-bench (simulated manikins).")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Shared libraries come from dpkg-shlibdeps; these are loaded at run time or used by the rules.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-core, adduser")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udev")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")

# A package whose program folder holds the writable folders would not work for an operator.
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackChecks.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/CPackChecks.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackChecks.cmake)
foreach(script postinst postrm)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/${script}.in ${CMAKE_CURRENT_BINARY_DIR}/debian/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_BINARY_DIR}/debian/postinst ${CMAKE_CURRENT_BINARY_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)
