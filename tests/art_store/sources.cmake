target_sources (velmora_tests PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ArtImageProcessingTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtJobsTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtRegenerationTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtStoreTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtUsersTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/KnobFramesTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LruImageCacheTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PatchesTest.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/UntrustedArtTest.cpp")

add_dependencies (velmora_tests velmora_artgen)
target_compile_definitions (velmora_tests PRIVATE
    VELMORA_ARTGEN="$<TARGET_FILE:velmora_artgen>"
    VELMORA_SOURCE_DIR="${VELMORA_ROOT}")
