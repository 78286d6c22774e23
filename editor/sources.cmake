target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/EditorActions.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorArtLease.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorControls.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorIntro.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/EditorPainting.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/KeyTrays.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/PrecisionKnob.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VelmoraAudioProcessorEditor.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/VlmLookAndFeel.cpp")
