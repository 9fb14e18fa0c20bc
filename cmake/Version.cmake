# The version and the installed layout, as one generated header shared by both programs: the
# version comes from project(VERSION), and the guide's place relative to the executables from the
# install folders, so a relocated installation (any prefix) still finds its guide.
include(GNUInstallDirs)

set(VEXLOR_GUIDE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/vexlor/guide)
file(RELATIVE_PATH VEXLOR_GUIDE_FROM_BINDIR ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${VEXLOR_GUIDE_INSTALL_DIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/vexlor_version.h.in
               ${CMAKE_BINARY_DIR}/generated/vexlor_version.h @ONLY)
add_library(vexlor_version INTERFACE)
target_include_directories(vexlor_version INTERFACE ${CMAKE_BINARY_DIR}/generated)
