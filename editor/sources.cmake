target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/EditorArtLease.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VelmoraAudioProcessorEditor.cpp")
