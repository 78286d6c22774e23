target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ArtContract.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtImageProcessing.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtJobs.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtUsers.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/KnobFrames.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LruImageCache.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Patches.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PngDecoder.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Store.cpp")

find_package (PNG REQUIRED)
target_link_libraries (velmora_core PRIVATE PNG::PNG)
