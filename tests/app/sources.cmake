# Tests that run the built standalone app.
find_package (X11 REQUIRED)

target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/StandaloneAudioTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StandaloneStateTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StandaloneUpdateCheckTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/TopLevelWindows.cpp")

target_link_libraries (velmora_tests PRIVATE X11::X11)
add_dependencies (velmora_tests Velmora_Standalone)
target_compile_definitions (velmora_tests PRIVATE
    VELMORA_STANDALONE_APP="$<TARGET_FILE:Velmora_Standalone>")

# The end-to-end audio test feeds and records the app through a JACK server
# of its own, with JACK clients of its own.
find_package (PkgConfig REQUIRED)
pkg_check_modules (VELMORA_JACK IMPORTED_TARGET jack)
if (VELMORA_JACK_FOUND)
    target_link_libraries (velmora_tests PRIVATE PkgConfig::VELMORA_JACK)
    target_compile_definitions (velmora_tests PRIVATE VELMORA_HAVE_JACK=1)
endif()
