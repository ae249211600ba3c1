# Read by cpack once for each package it makes, with CPACK_GENERATOR the
# one at work. The .deb installs the component debian_package (the lintian
# overrides) as well as everything a plain install takes.
if(CPACK_GENERATOR STREQUAL "DEB")
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 kovelmar_build_dir)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${kovelmar_build_dir}" kovelmar debian_package /)
endif()
