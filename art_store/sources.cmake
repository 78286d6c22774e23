target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/ArtContract.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtImageProcessing.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtJobs.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ArtUsers.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/JpegDecoder.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/KnobFrames.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/LruImageCache.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Patches.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PngDecoder.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/Store.cpp")

# Masters are decoded by the system's libpng and libjpeg-turbo through error
# handlers that return, never by JUCE's loaders.
find_package (PNG REQUIRED)
find_package (JPEG REQUIRED)
target_link_libraries (velmora_core PRIVATE PNG::PNG JPEG::JPEG)
