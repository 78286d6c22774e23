find_package (X11 REQUIRED)

target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/AllocationCounter.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DisplayInput.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/DisplayWake.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FolderFlushFailure.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PointerMotion.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ScreenGrab.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/WindowManagerAtoms.cpp")

target_link_libraries (velmora_tests PRIVATE X11::X11 X11::Xtst)

# The local https server of the update check's tests.
find_package (PkgConfig REQUIRED)
pkg_check_modules (VELMORA_GNUTLS REQUIRED IMPORTED_TARGET gnutls)
target_link_libraries (velmora_tests PRIVATE PkgConfig::VELMORA_GNUTLS)
