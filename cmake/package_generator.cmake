# Read by cpack once per generator. The Debian package installs under /usr; the tar.gz holds
# the tree itself under one top folder, to be unpacked anywhere.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX "")
endif()
