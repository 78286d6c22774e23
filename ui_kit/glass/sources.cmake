target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/CachedBackdrop.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/ColourTransition.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/FlatMeter.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassFonts.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassLookAndFeel.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassPainters.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassPills.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/SegmentSelector.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/StaggeredReveal.cpp")
