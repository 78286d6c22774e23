target_sources (velmora_core PRIVATE
    "${CMAKE_CURRENT_LIST_DIR}/GlassFonts.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassLookAndFeel.cpp"
    "${CMAKE_CURRENT_LIST_DIR}/GlassPills.cpp")
